#!/usr/bin/env bash
# The validity oracle (tests/validity/README.md): its own tests on deliberately broken copies,
# then every generated feature workbook and every corpus workbook filtered in three modes, each
# copy checked against the ECMA-376 schemas and for what Excel repairs, compared with its source.
# Runs with Debian's python3, for which python3-lxml is installed (a python3 earlier on PATH may
# be another interpreter). Skips where ../shared/schemas is absent.
set -euo pipefail
cd "$(dirname "$0")/../.."
python=/usr/bin/python3
schemas=${TAVREL_SCHEMAS_DIR:-$PWD/../shared/schemas}
corpus=${TAVREL_CORPUS_DIR:-$PWD/../shared/corpus}/files
if [ ! -f "$schemas/sml.xsd" ]; then
  echo "validity: skipped, no schemas in $schemas"
  exit 0
fi

cmake --preset linux >/dev/null  # no-ops after stage 10
cmake --build --preset linux --target tavrel-filter -j "$(nproc)"

echo "--- the oracle's own tests"
TAVREL_SCHEMAS_DIR=$schemas "$python" tests/validity/oracle_test.py

generated=$(mktemp -d)
trap 'rm -rf "$generated"' EXIT
"$python" tests/validity/workbooks.py "$generated" >/dev/null
paths=("$generated")
if [ -d "$corpus" ]; then
  paths+=("$corpus")
else
  echo "validity: no corpus in $corpus, generated workbooks only"
fi

echo "--- copies in every mode against their sources"
"$python" tests/validity/oracle.py --filter build/linux/cli/tavrel-filter --schemas "$schemas" \
  --jobs "$(nproc)" "${paths[@]}"
