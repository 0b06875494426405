"""tavrel-filter on the corpus's password-encrypted workbooks. Each copy must open with the same
password in an independent decryptor (the npm package officecrypto-tool) and in LibreOffice
(through Python-UNO, the password given as a load property), hold the same parts as the filter
of the source decrypted by that independent decryptor, and be encrypted as the source was.
A wrong password, a damaged file and a password on the command line are refused, with nothing
written."""

import json
import os
import pty
import shutil
import subprocess
import sys
import unittest
import zipfile

from cli_harness import CLI, SKIPPED, LibreOffice, TempDir, filtered, json_lines, require_cli, run_cli

CORPUS = os.environ.get("TAVREL_CORPUS_DIR", "")
NODE_MODULES = os.environ.get("TAVREL_NODE_MODULES", "/opt/tavrel-deps/npm/node_modules")
HERE = os.path.dirname(os.path.abspath(__file__))

# as their names, the manifest's notes or the test suites they come from say
PASSWORDS = {
    "xlnt__5_encrypted_agile.xlsx": "secret",
    "xlnt__6_encrypted_libre.xlsx": "пароль",
    "xlnt__7_encrypted_standard.xlsx": "password",
    "xlnt__8_encrypted_numbers.xlsx": "secret",
    "edr__agile_AES256_SHA512_CBC_pwd_password.xlsx": "password",
    "edr__standard_AES128_SHA1_ECB_pwd_password.xlsx": "password",
    "edr__agile_RC2_SHA1_CBC_pwd_password.xlsx": "password",
    "poi__protected_passtika.xlsx": "tika",
}

# decrypts FILE with the password in TAVREL_TEST_PASSWORD into OUT; prints the encryption's
# description (the EncryptionInfo stream's XML, or "standard")
NODE_DECRYPT = r"""
const fs = require('fs');
const cfb = require('cfb');
const officeCrypto = require('officecrypto-tool');
const [file, out] = process.argv.slice(1);
(async () => {
  const input = fs.readFileSync(file);
  const plain = await officeCrypto.decrypt(input, {password: process.env.TAVREL_TEST_PASSWORD});
  fs.writeFileSync(out, plain);
  const info = cfb.find(cfb.read(input, {type: 'buffer'}), 'EncryptionInfo').content;
  const version = info[0] + '.' + info[2];
  process.stdout.write(version === '4.4' ? Buffer.from(info.slice(8)).toString('utf8') : 'standard');
})().catch(e => { console.error(String(e)); process.exit(3); });
"""


def node_available():
    return shutil.which("node") and os.path.isdir(os.path.join(NODE_MODULES, "officecrypto-tool"))


def node_decrypt(path, password, out):
    """The independent decryptor: returns the description of the encryption, or None."""
    env = dict(os.environ, NODE_PATH=NODE_MODULES, TAVREL_TEST_PASSWORD=password)
    done = subprocess.run(["node", "-e", NODE_DECRYPT, path, out], env=env, capture_output=True,
                          timeout=120)
    return done.stdout.decode("utf-8") if done.returncode == 0 else None


def algorithms(description):
    """What an encryption uses, without its salts and keys."""
    if description == "standard":
        return description
    import re
    return sorted(re.sub(r'(saltValue|encrypted\w+)="[^"]*"', "", tag)
                  for tag in re.findall(r"<(?:\w+:)?(?:keyData|encryptedKey)\b[^>]*>", description))


def parts(path):
    with zipfile.ZipFile(path) as archive:
        return {info.filename: archive.read(info) for info in archive.infolist()}


class EncryptedWorkbooksTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = TempDir("tavrel-encrypted-")
        cls.books = {}
        for name, password in PASSWORDS.items():
            source = os.path.join(CORPUS, "files", name)
            target = cls.temp.join(name)
            shutil.copyfile(source, target)  # the copy is written beside its source
            cls.books[target] = password

    @classmethod
    def tearDownClass(cls):
        cls.temp.cleanup()

    def filter_with(self, book, password):
        password_file = self.temp.join("password.txt")
        with open(password_file, "w", encoding="utf-8") as f:
            f.write(password + "\n")
        done = run_cli(["--json", "--password-file", password_file, book])
        return json_lines(done)[0]

    def test_copies_open_elsewhere_and_hold_the_plain_filter_parts(self):
        if not node_available():
            self.skipTest("node or officecrypto-tool is not installed")
        checked = 0
        for book, password in self.books.items():
            with self.subTest(book=os.path.basename(book)):
                plain_source = self.temp.join("plain_" + os.path.basename(book))
                source_kind = node_decrypt(book, password, plain_source)
                if source_kind is None:
                    continue  # a cipher it does not read (RC2): no oracle for this one
                line = self.filter_with(book, password)
                self.assertEqual(line["result_name"], "FilterOk", line)
                copy = line["output"]
                with open(copy, "rb") as f:
                    self.assertEqual(f.read(4), b"\xD0\xCF\x11\xE0")  # encrypted, not a ZIP
                # the copy decrypted by the other decryptor
                plain_copy = self.temp.join("opened_" + os.path.basename(book))
                copy_kind = node_decrypt(copy, password, plain_copy)
                self.assertIsNotNone(copy_kind, "the copy does not open in officecrypto-tool")
                self.assertEqual(algorithms(copy_kind), algorithms(source_kind))
                plain = run_cli(["--json", plain_source])
                self.assertEqual(json_lines(plain)[0]["result_name"], "FilterOk")
                self.assertEqual(parts(plain_copy), parts(filtered(plain_source)))
                checked += 1
        self.assertGreaterEqual(checked, 7)

    def test_copies_open_in_libreoffice_with_the_password(self):
        lo = LibreOffice(self.temp.join("profile"))
        python = "/usr/bin/python3"
        if not lo.available() or subprocess.run([python, "-c", "import uno"],
                                                capture_output=True).returncode != 0:
            self.skipTest("LibreOffice or python3-uno is not installed")
        # each source and its copy: the copy must open wherever its source does (LibreOffice
        # reads AES but not RC2)
        books, passwords = [], []
        for book, password in self.books.items():
            line = self.filter_with(book, password)
            self.assertEqual(line["result_name"], "FilterOk", line)
            books += [book, line["output"]]
            passwords += [password, password]
        password_file = self.temp.join("passwords.txt")
        with open(password_file, "w", encoding="utf-8") as f:
            f.write("\n".join(passwords))
        done = subprocess.run([python, os.path.join(HERE, "uno_open_encrypted.py"),
                               self.temp.join("uno-profile"), password_file, *books],
                              capture_output=True, timeout=600)
        results = [json.loads(line) for line in done.stdout.decode("utf-8").splitlines()]
        self.assertEqual(len(results), len(books), done.stderr.decode("utf-8", "replace"))
        opened = 0
        for source, copy in zip(results[0::2], results[1::2]):
            with self.subTest(book=os.path.basename(source["book"])):
                self.assertEqual(copy["opened"], source["opened"], copy)
                opened += copy["opened"]
        self.assertGreaterEqual(opened, 7)

    def test_the_prompt_asks_without_echo(self):
        book = self.temp.join("prompted.xlsx")
        shutil.copyfile(os.path.join(CORPUS, "files", "xlnt__5_encrypted_agile.xlsx"), book)
        env = {k: v for k, v in os.environ.items() if k != "TAVREL_PASSWORD"}
        pid, terminal = pty.fork()
        if pid == 0:  # the child, on a terminal of its own
            os.execve(CLI, [CLI, "--lang", "en", book], env)
        drawn = b""
        answered = False
        while True:
            try:
                chunk = os.read(terminal, 4096)
            except OSError:  # the child closed the terminal
                break
            if not chunk:
                break
            drawn += chunk
            if not answered and b"Password: " in drawn:
                os.write(terminal, b"secret\n")
                answered = True
        os.close(terminal)
        _, status = os.waitpid(pid, 0)
        self.assertTrue(answered, drawn)
        self.assertEqual(os.waitstatus_to_exitcode(status), 0, drawn)
        self.assertNotIn(b"secret", drawn)  # not echoed
        self.assertTrue(os.path.exists(filtered(book)))

    def test_refusals_write_nothing(self):
        book = self.temp.join("refused.xlsx")
        shutil.copyfile(os.path.join(CORPUS, "files", "xlnt__5_encrypted_agile.xlsx"), book)
        line = self.filter_with(book, "not the password")
        self.assertEqual((line["result_name"], line["reason"]), ("FilterOpenFailed",
                                                                 "wrong_password"))
        with open(book, "rb") as f:
            data = bytearray(f.read())
        data[len(data) // 2] ^= 0xFF  # inside the encrypted package
        damaged = self.temp.join("damaged.xlsx")
        with open(damaged, "wb") as f:
            f.write(data)
        line = self.filter_with(damaged, "secret")
        self.assertEqual(line["reason"], "damaged_encryption", line)
        self.assertFalse(os.path.exists(filtered(book)))
        self.assertFalse(os.path.exists(filtered(damaged)))
        # the password never appears in what is printed
        done = run_cli(["--password-file", self.temp.join("password.txt"), "--lang", "en", book])
        self.assertNotIn(b"secret", done.stdout + done.stderr)
        done = run_cli(["--password", "secret", book])
        self.assertEqual(done.returncode, 64)


if __name__ == "__main__":
    require_cli()
    if not CORPUS or not os.path.isdir(os.path.join(CORPUS, "files")):
        print("the corpus folder is absent")
        sys.exit(SKIPPED)
    unittest.main()
