#!/usr/bin/env python3
"""The rest of the release that `make dist` left in --dist-dir: the setup program (the same bytes
from a second release, a per-user program that asks for no administrator), the winget manifests
(YAML with every field and the setup program's checksum), and signing with a throwaway
certificate made here: osslsigncode accepts the three signed files, the password shows nowhere,
and a wrong password or a missing certificate stops the release with nothing left behind.

  test_release_files.py --dist-dir DIR --version V -- RELEASE-COMMAND...

RELEASE-COMMAND is the dist target's own command without its --out.
"""
import argparse
import hashlib
import os
import subprocess
import sys
import tempfile
import unittest
import zipfile

import yaml

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "dist"))
import winget  # noqa: E402

ARGS = None
PASSWORD = "kurulum-Şifre-7391"
# Deadlines: one release (programs staged, zip, setup program, manifests) and one quick tool call.
RELEASE_LIMIT = 300
QUICK_LIMIT = 60


def setupName(version=None):
    return "Bramblink-%s-windows-x64-setup.exe" % (version or ARGS.version)


def zipName():
    return "Bramblink-%s-windows-x64.zip" % ARGS.version


def release(out, env=None):
    """Runs the release command into `out`; returns (exit status, everything it printed)."""
    run = subprocess.run(ARGS.release + ["--out", out], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                         env=dict(os.environ, **(env or {})), timeout=RELEASE_LIMIT)
    return run.returncode, run.stdout


def readBytes(path):
    with open(path, "rb") as f:
        return f.read()


class SetupProgramTest(unittest.TestCase):
    def test_second_release_gives_the_same_setup_program_and_zip(self):
        with tempfile.TemporaryDirectory() as out:
            rc, said = release(out)
            self.assertEqual(rc, 0, said)
            for name in (setupName(), setupName() + ".sha256", zipName()):
                self.assertTrue(readBytes(os.path.join(out, name)) == readBytes(os.path.join(ARGS.dist_dir, name)),
                                "%s differs from a second release of the same programs" % name)

    def test_setup_program_asks_for_no_administrator(self):
        data = readBytes(os.path.join(ARGS.dist_dir, setupName()))
        self.assertTrue(data.startswith(b"MZ"))
        self.assertIn(b'level="asInvoker"', data)
        self.assertNotIn(b"requireAdministrator", data)


class WingetManifestTest(unittest.TestCase):
    def load(self, name):
        with open(os.path.join(ARGS.dist_dir, "winget", ARGS.version, name), encoding="utf-8") as f:
            return yaml.safe_load(f)

    def test_manifests_hold_every_field_and_the_setup_programs_checksum(self):
        folder = os.path.join(ARGS.dist_dir, "winget", ARGS.version)
        ident = "Bramblink.Bramblink"
        self.assertEqual(sorted(os.listdir(folder)),
                         sorted([ident + ".yaml", ident + ".installer.yaml", ident + ".locale.tr-TR.yaml",
                                 ident + ".locale.en-US.yaml"]))
        head = {"PackageIdentifier": ident, "PackageVersion": ARGS.version, "ManifestVersion": "1.6.0"}
        self.assertEqual(self.load(ident + ".yaml"), dict(head, DefaultLocale="tr-TR", ManifestType="version"))

        installer = self.load(ident + ".installer.yaml")
        digest = hashlib.sha256(readBytes(os.path.join(ARGS.dist_dir, setupName()))).hexdigest().upper()
        url = (os.environ.get("RELEASE_URL") or winget.PLACEHOLDER_URL).rstrip("/") + "/" + setupName()
        self.assertEqual({k: installer[k] for k in head}, head)
        self.assertEqual(installer["ManifestType"], "installer")
        self.assertEqual(installer["InstallerType"], "nullsoft")
        self.assertEqual(installer["Scope"], "user")
        self.assertEqual(installer["InstallerSwitches"]["Silent"], "/S")
        self.assertEqual(installer["InstallerSwitches"]["SilentWithProgress"], "/S")
        self.assertEqual(installer["Installers"], [{"Architecture": "x64", "InstallerUrl": url,
                                                    "InstallerSha256": digest}])

        descriptions = {"tr-TR": "bilgisayar", "en-US": "remote control"}
        for locale, word in descriptions.items():
            with self.subTest(locale=locale):
                doc = self.load("%s.locale.%s.yaml" % (ident, locale))
                self.assertEqual({k: doc[k] for k in head}, head)
                self.assertEqual(doc["ManifestType"], "defaultLocale" if locale == "tr-TR" else "locale")
                self.assertEqual((doc["PackageLocale"], doc["Publisher"], doc["PackageName"]),
                                 (locale, "Bramblink", "Bramblink"))
                self.assertTrue(doc["License"])
                self.assertIn(word, doc["ShortDescription"])


class SigningTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.cert = os.path.join(cls.tmp.name, "cert.pem")
        cls.key = os.path.join(cls.tmp.name, "key.pem")
        cls.pfx = os.path.join(cls.tmp.name, "signer.pfx")
        cls.passFile = os.path.join(cls.tmp.name, "password")
        with open(cls.passFile, "w", encoding="utf-8") as f:
            f.write(PASSWORD + "\n")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", cls.key, "-out",
                        cls.cert, "-days", "2", "-subj", "/CN=Bramblink Test Signer",
                        "-addext", "extendedKeyUsage=codeSigning"], check=True, capture_output=True,
                       timeout=QUICK_LIMIT)
        subprocess.run(["openssl", "pkcs12", "-export", "-inkey", cls.key, "-in", cls.cert, "-out", cls.pfx,
                        "-passout", "file:" + cls.passFile], check=True, capture_output=True,
                       timeout=QUICK_LIMIT)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def verify(self, path):
        run = subprocess.run(["osslsigncode", "verify", "-CAfile", self.cert, "-in", path], stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, text=True, timeout=QUICK_LIMIT)
        return run.returncode, run.stdout

    def test_signed_release_passes_verification_and_never_shows_the_password(self):
        before = readBytes(os.path.join(ARGS.dist_dir, zipName()))
        with tempfile.TemporaryDirectory() as out:
            rc, said = release(out, {"SIGN_PFX": self.pfx, "SIGN_PASS_FILE": self.passFile})
            self.assertEqual(rc, 0, said)
            self.assertNotIn(PASSWORD, said)
            programs = os.path.join(out, "programs")
            os.makedirs(programs)
            with zipfile.ZipFile(os.path.join(out, zipName())) as zf:
                for name in ("bramblink.exe", "phone.exe"):
                    with open(os.path.join(programs, name), "wb") as f:
                        f.write(zf.read("Bramblink/" + name))
            for path in (os.path.join(programs, "bramblink.exe"), os.path.join(programs, "phone.exe"),
                         os.path.join(out, setupName())):
                with self.subTest(file=os.path.basename(path)):
                    rc, said = self.verify(path)
                    self.assertEqual(rc, 0, said)
                    self.assertIn("Bramblink Test Signer", said)
                    self.assertIn("sha256", said.lower())
            # The manifest names the signed setup program.
            with open(os.path.join(out, "winget", ARGS.version, "Bramblink.Bramblink.installer.yaml")) as f:
                digest = yaml.safe_load(f)["Installers"][0]["InstallerSha256"]
            self.assertEqual(digest, hashlib.sha256(readBytes(os.path.join(out, setupName()))).hexdigest().upper())
        # The unsigned release is not touched, nor are unsigned files ever verified as signed.
        self.assertTrue(readBytes(os.path.join(ARGS.dist_dir, zipName())) == before)
        self.assertNotEqual(self.verify(os.path.join(ARGS.dist_dir, setupName()))[0], 0)

    def test_bad_certificate_stops_the_release_and_leaves_nothing(self):
        wrong = os.path.join(self.tmp.name, "wrong-password")
        with open(wrong, "w", encoding="utf-8") as f:
            f.write("not-the-password\n")
        cases = [
            ("wrong password", {"SIGN_PFX": self.pfx, "SIGN_PASS_FILE": wrong}, "signing bramblink.exe failed"),
            ("missing certificate", {"SIGN_PFX": self.pfx + ".missing", "SIGN_PASS_FILE": self.passFile},
             "does not exist"),
            ("no password file", {"SIGN_PFX": self.pfx}, "SIGN_PASS_FILE is not"),
        ]
        for what, env, message in cases:
            with self.subTest(case=what), tempfile.TemporaryDirectory() as out:
                # What an earlier release left under the same names must go too.
                for name in (setupName(), zipName()):
                    with open(os.path.join(out, name), "wb") as f:
                        f.write(b"earlier")
                rc, said = release(out, env)
                self.assertNotEqual(rc, 0)
                self.assertIn(message, said)
                self.assertNotIn(PASSWORD, said)
                self.assertEqual([n for n in os.listdir(out) if not n.startswith(".")], [])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dist-dir", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("release", nargs=argparse.REMAINDER, help="-- and the release command")
    global ARGS
    ARGS = parser.parse_args()
    ARGS.release = [a for a in ARGS.release if a != "--"]
    if not ARGS.release:
        parser.error("the release command is missing")
    unittest.main(argv=[sys.argv[0], "-v"])


if __name__ == "__main__":
    sys.exit(main())
