"""cmake --install puts the manual page and the bash completion where man and bash find
them: `man tavrel-filter` shows every option that --help lists, and the completion offers
options, their values and workbooks."""

import os
import re
import shutil
import subprocess
import unittest

from cli_harness import TempDir, require_cli, run_cli

BUILD_DIR = os.environ.get("TAVREL_BUILD_DIR", "")
CMAKE = os.environ.get("CMAKE_COMMAND", "cmake")


def complete(script, words, cwd):
    """The completions bash offers for the last of `words` after sourcing `script`."""
    words_text = " ".join(f"'{w}'" for w in words)
    program = (f"source '{script}'; COMP_WORDS=({words_text}); COMP_CWORD={len(words) - 1}; "
               f"_tavrel_filter; printf '%s\\n' \"${{COMPREPLY[@]}}\"")
    completed = subprocess.run(["bash", "--norc", "-c", program], cwd=cwd, capture_output=True,
                               timeout=30, check=True)
    return sorted(filter(None, completed.stdout.decode().split("\n")))


class InstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = TempDir("tavrel-install-")
        cls.prefix = cls.temp.join("prefix")
        subprocess.run([CMAKE, "--install", BUILD_DIR, "--prefix", cls.prefix],
                       capture_output=True, timeout=60, check=True)

    @classmethod
    def tearDownClass(cls):
        cls.temp.cleanup()

    def test_man_shows_the_page_with_every_option_of_help(self):
        if shutil.which("man") is None:
            self.fail("man is not installed; scripts/setup.sh installs man-db")
        # installed compressed, as Debian's policy asks (man reads it so)
        page = os.path.join(self.prefix, "share", "man", "man1", "tavrel-filter.1.gz")
        self.assertTrue(os.path.isfile(page))
        env = dict(os.environ, MANPATH=os.path.join(self.prefix, "share", "man"), MANPAGER="cat",
                   PAGER="cat", MANWIDTH="100", LANG="C.UTF-8")
        env.pop("LC_ALL", None)
        shown = subprocess.run(["man", "tavrel-filter"], env=env, capture_output=True,
                               timeout=60)
        self.assertEqual(shown.returncode, 0, shown.stderr)
        # groff may draw a minus or hyphen sign for "-"
        text = re.sub("[\u2010\u2011\u2212]", "-", shown.stdout.decode())
        self.assertIn("tavrel-filter - clean one column", text)
        help_options = set(re.findall(r"--[a-z][a-z-]*", run_cli(["--lang=en", "--help"])
                                      .stdout.decode()))
        self.assertTrue(help_options)
        for option in sorted(help_options):
            self.assertIn(option, text)
        for status in ("64", "130"):
            self.assertIn(status, text)

    def test_a_chinese_page_for_chinese_locales(self):
        # -L stands for a Chinese locale, which a fresh machine may not have generated
        env = dict(os.environ, MANPATH=os.path.join(self.prefix, "share", "man"), MANPAGER="cat",
                   PAGER="cat", LANG="C.UTF-8")
        shown = subprocess.run(["man", "-L", "zh_CN", "tavrel-filter"], env=env,
                               capture_output=True, timeout=60)
        self.assertEqual(shown.returncode, 0, shown.stderr)
        text = re.sub("[\u2010\u2011\u2212]", "-", shown.stdout.decode())
        self.assertIn("按字号清理", text)
        for option in ("--output-dir", "--lang", "--jobs"):
            self.assertIn(option, text)

    def test_bash_completion_offers_options_values_and_workbooks(self):
        script = os.path.join(self.prefix, "share", "bash-completion", "completions",
                              "tavrel-filter")
        self.assertTrue(os.path.isfile(script))
        folder = self.temp.join("files")
        os.makedirs(os.path.join(folder, "reports"), exist_ok=True)
        # lock files and our own copies are never offered, as a folder's walk skips them
        for name in ("a.xlsx", "b.XLSM", "notes.txt", "c.xls", "~$a.xlsx", "a_已过滤.xlsx",
                     "reports/d.xlsx", "reports/~$d.xlsx", "reports/d_已过滤.XLSX"):
            open(os.path.join(folder, name), "w").close()
        cases = [
            (["--o"], ["--output-dir"]),
            (["--lang", ""], ["en", "zh"]),
            (["--lang", "=", "z"], ["zh"]),
            (["--sheet", ""], []),
            ([""], ["a.xlsx", "b.XLSM", "reports"]),
            (["a"], ["a.xlsx"]),
            (["~"], []),
            (["reports/"], ["reports/d.xlsx"]),
            (["--", "--j"], []),
        ]
        for words, expected in cases:
            with self.subTest(words=words):
                self.assertEqual(complete(script, ["tavrel-filter", *words], folder), expected)


if __name__ == "__main__":
    require_cli()
    if not os.path.isdir(BUILD_DIR):
        raise SystemExit(f"TAVREL_BUILD_DIR does not name the build folder: {BUILD_DIR!r}")
    unittest.main()
