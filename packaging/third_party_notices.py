#!/usr/bin/env python3
"""Writes THIRD-PARTY-NOTICES.txt from the copyright files Debian ships for what is linked into
Tavrel's binaries, so that the notices follow the libraries actually built against.

    third_party_notices.py OUTPUT [--deps-dir DIR] [--doc-dir DIR] [COMPONENT...]

COMPONENT is one of: pugixml, libdeflate, nettle (their Debian source packages, unpacked in DIR by
scripts/setup.sh), gcc-runtime (libstdc++ and libgcc from the MinGW-w64 GCC), mingw-w64 (the
MinGW-w64 C runtime and winpthreads). A copyright file that is missing, or no longer has the
shape read here, stops the build rather than leaving a notice out.
"""
import argparse
import glob
import os
import sys

RULE = "=" * 78


class NoticeError(Exception):
    pass


def read_text(path):
    try:
        with open(path, encoding="utf-8") as file:
            return file.read()
    except OSError as error:
        raise NoticeError("cannot read %s: %s" % (path, error.strerror)) from None


def paragraphs(text):
    """The paragraphs of a machine-readable copyright file, each as {field: value lines}."""
    result = []
    for block in text.replace("\r\n", "\n").split("\n\n"):
        fields = {}
        name = None
        for line in block.split("\n"):
            if not line.strip():
                continue
            if line[0] in " \t" and name:
                fields[name].append(line)
            elif ":" in line:
                name, value = line.split(":", 1)
                fields[name] = [value.strip()] if value.strip() else []
            else:
                raise NoticeError("unexpected line in copyright file: %r" % line)
        if fields:
            result.append(fields)
    return result


def licence_names(short_name):
    names = short_name.replace(" or ", " and ").split(" and ")
    return [name.strip().lower() for name in names if name.strip()]


def render_body(lines):
    """Continuation lines as plain text: one leading space dropped, ' .' as an empty line."""
    out = []
    for line in lines:
        line = line[1:] if line[:1] in " \t" else line
        out.append("" if line.strip() == "." else line.rstrip())
    return out


def dep5_notice(text, applies):
    """The Files paragraphs whose patterns applies() accepts, each followed by the text of every
    licence it names (from its own paragraph or from a stand-alone License paragraph)."""
    paras = paragraphs(text)
    if not paras or not paras[0].get("Format"):
        raise NoticeError("not a machine-readable copyright file")
    standalone = {}
    for para in paras:
        if "License" in para and "Files" not in para and para["License"]:
            standalone[para["License"][0].lower()] = para["License"]

    out = []
    named = []
    for para in paras:
        if "Files" not in para:
            continue
        patterns = " ".join(para["Files"]).split()
        if not any(applies(pattern) for pattern in patterns):
            continue
        licence = para.get("License") or [""]
        out.append("Files: " + "\n       ".join(patterns))
        out.append("Copyright: " + "\n           ".join(l.strip() for l in para.get("Copyright", [])))
        out.append("License: " + licence[0])
        if len(licence) > 1:
            out.extend(render_body(licence[1:]))
        else:
            named.extend(n for n in licence_names(licence[0]) if n not in named)
        out.append("")
    if not out:
        raise NoticeError("no paragraph of the copyright file applies")
    for name in named:
        if name not in standalone:
            raise NoticeError("licence %r is named but its text is not in the file" % name)
        out.append("License: " + standalone[name][0])
        out.extend(render_body(standalone[name][1:]))
        out.append("")
    return out


def between(text, start, end):
    """The lines of text from the line beginning with start up to the one beginning with end."""
    lines = text.split("\n")
    first = next((i for i, line in enumerate(lines) if line.startswith(start)), None)
    if first is None:
        raise NoticeError("marker %r not found" % start)
    last = next((i for i in range(first + 1, len(lines)) if lines[i].startswith(end)), None)
    if last is None:
        raise NoticeError("marker %r not found after %r" % (end, start))
    return [line.rstrip() for line in lines[first:last]]


def source_package_dir(deps_dir, name):
    dirs = sorted(d for d in glob.glob(os.path.join(deps_dir, name + "-*")) if os.path.isdir(d))
    if not dirs:
        raise NoticeError("no unpacked source of %s in %s (run scripts/setup.sh)" % (name, deps_dir))
    return dirs[0]


def not_packaging(pattern):
    # Debian's own packaging files are not part of the library that is linked in
    return not pattern.startswith("debian/")


# The parts of MinGW-w64 that reach an executable: the C runtime and winpthreads (its tests
# and the profiling start-up, linked only with -pg, do not).
MINGW_LINKED = ("mingw-w64-crt/", "mingw-w64-libraries/winpthreads/")
MINGW_NOT_LINKED = ("mingw-w64-crt/profile/", "mingw-w64-libraries/winpthreads/tests_pthread/")


def mingw_linked(pattern):
    if pattern == "*":
        return True
    if pattern.startswith(MINGW_NOT_LINKED):
        return False
    return pattern.startswith(MINGW_LINKED)


def source_package_component(name, summary):
    def build(args):
        folder = source_package_dir(args.deps_dir, name)
        path = os.path.join(folder, "debian", "copyright")
        version = os.path.basename(folder)[len(name) + 1:]
        title = "%s %s: %s" % (name, version, summary)
        origin = "debian/copyright of Debian's source package %s %s" % (name, version)
        return title, origin, dep5_notice(read_text(path), not_packaging)
    return build


def gcc_runtime(args):
    path = os.path.join(args.doc_dir, "gcc-mingw-w64-base", "copyright")
    text = read_text(path)
    body = between(text, "GCC is Copyright", "The libbacktrace library")
    body += between(text, "GCC RUNTIME LIBRARY EXCEPTION", "libquadmath/")
    return ("GCC runtime (libstdc++, libgcc), linked in by the MinGW-w64 GCC", path, body)


def mingw_runtime(args):
    path = os.path.join(args.doc_dir, "mingw-w64-common", "copyright")
    return ("MinGW-w64 runtime (C runtime start-up and helpers, winpthreads)", path,
            dep5_notice(read_text(path), mingw_linked))


COMPONENTS = {
    "pugixml": source_package_component("pugixml", "XML parser"),
    "libdeflate": source_package_component("libdeflate", "Deflate compression and CRC-32"),
    "nettle": source_package_component("nettle", "ciphers and hashes of encrypted workbooks"),
    "gcc-runtime": gcc_runtime,
    "mingw-w64": mingw_runtime,
}


def notices(args):
    out = ["Third-party software in this release of Tavrel", "",
           "Tavrel itself is under the MIT licence (LICENSE)."]
    if not args.components:
        out += ["This build has no third-party code built into its programs: the libraries",
                "it uses are installed on their own, each with its notices."]
    else:
        out += ["The programs also contain the software below, built into them; its copyright",
                "notices and licences follow as Debian distributes them (the file each one is",
                "taken from is named).", ""]
    for name in args.components:
        try:
            title, origin, body = COMPONENTS[name](args)
        except NoticeError as error:
            raise NoticeError("%s: %s" % (name, error)) from None
        out += [RULE, title, "(from " + origin + ")", RULE, ""] + body
    while out[-1] == "":
        out.pop()
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("output")
    parser.add_argument("components", nargs="*", help=", ".join(sorted(COMPONENTS)))
    parser.add_argument("--deps-dir", default="/opt/tavrel-deps/src")
    parser.add_argument("--doc-dir", default="/usr/share/doc")
    args = parser.parse_args()
    unknown = [name for name in args.components if name not in COMPONENTS]
    if unknown:
        parser.error("unknown component %s" % ", ".join(unknown))
    try:
        text = notices(args)
    except NoticeError as error:
        print("third_party_notices: " + str(error), file=sys.stderr)
        return 1
    with open(args.output, "w", encoding="utf-8", newline="\n") as file:
        file.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
