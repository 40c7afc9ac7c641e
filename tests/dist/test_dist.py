#!/usr/bin/env python3
"""The release zip that `make dist` left in --dist-dir: its exact contents, its checksum line,
the same bytes from a second pack of the same programs, no build folder inside the programs, and
the version in both programs' version resources.

  test_dist.py --dist-dir DIR --version V --build-path P [--build-path P ...] -- PACK-COMMAND...

PACK-COMMAND is the dist target's own command without its --out, run again here into a
temporary folder.
"""
import argparse
import hashlib
import os
import subprocess
import sys
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pe_version import readVersion  # noqa: E402

ARGS = None

FILES = ["Bramblink/", "Bramblink/bramblink.exe", "Bramblink/phone.exe", "Bramblink/README.txt",
         "Bramblink/THIRD-PARTY-NOTICES.txt"]
MODES = {"Bramblink/": 0o40755, "Bramblink/bramblink.exe": 0o100755, "Bramblink/phone.exe": 0o100755,
         "Bramblink/README.txt": 0o100644, "Bramblink/THIRD-PARTY-NOTICES.txt": 0o100644}

# The texts each program's version resource must carry, beside ProductVersion and FileVersion.
VERSION_TEXTS = {
    "Bramblink/bramblink.exe": {"ProductName": "Bramblink", "CompanyName": "Bramblink",
                                "FileDescription": "Bramblink", "OriginalFilename": "bramblink.exe"},
    "Bramblink/phone.exe": {"ProductName": "Bramblink", "CompanyName": "Bramblink",
                            "FileDescription": "Bramblink phone", "OriginalFilename": "phone.exe"},
}

# Folders that must not appear in a shipped program: where it was built, and the usual homes of
# checkouts on build machines.
COMMON_BUILD_PATHS = ["/work/", "/root/", "/home/"]

# One phrase of every licence text the notices must quote; a missing or empty licence file shows
# as a missing phrase.
LICENCE_PHRASES = [
    "The Modified (3-clause) BSD License",                          # libjpeg-turbo LICENSE.md
    "This software is copyright (C) 1991-2020, Thomas G. Lane, Guido Vollbeding.",  # README.ijg: IJG
    "This software is provided 'as-is', without any express or implied",  # zlib, libjpeg-turbo SIMD
    "Boost Software License - Version 1.0",                         # Asio
    "License: ZPL-2.1",                                             # mingw-w64 runtime
    "Files: mingw-w64-libraries/winpthreads/*",                     # winpthreads
    "GCC RUNTIME LIBRARY EXCEPTION",                                # libstdc++, libgcc
    "GNU GENERAL PUBLIC LICENSE\n                       Version 3",  # GPL-3 the exception refers to
]


def zipName():
    return "Bramblink-%s-windows-x64.zip" % ARGS.version


def readZip(path):
    with zipfile.ZipFile(path) as zf:
        return zf.infolist(), {info.filename: zf.read(info) for info in zf.infolist()}


class ReleaseZipTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.zipPath = os.path.join(ARGS.dist_dir, zipName())
        if not os.path.exists(cls.zipPath):
            raise AssertionError("%s is missing: run `make dist` first" % cls.zipPath)
        with open(cls.zipPath, "rb") as f:
            cls.zipBytes = f.read()
        cls.infos, cls.contents = readZip(cls.zipPath)

    def test_holds_one_folder_with_exactly_the_release_files(self):
        self.assertEqual([info.filename for info in self.infos], FILES)
        self.assertEqual({info.filename: info.external_attr >> 16 for info in self.infos}, MODES)
        self.assertEqual(len({info.date_time for info in self.infos}), 1, "every entry carries the one release date")
        for info in self.infos[1:]:
            self.assertEqual(info.compress_type, zipfile.ZIP_DEFLATED, info.filename)

    def test_checksum_file_is_the_line_sha256sum_prints(self):
        with open(self.zipPath + ".sha256", "rb") as f:
            line = f.read()
        expected = "%s  %s\n" % (hashlib.sha256(self.zipBytes).hexdigest(), zipName())
        self.assertEqual(line, expected.encode("ascii"))

    def test_second_pack_of_the_same_programs_gives_the_same_bytes(self):
        with tempfile.TemporaryDirectory() as out:
            subprocess.run(ARGS.pack + ["--out", out], check=True, stdout=subprocess.DEVNULL, timeout=600)
            for name in (zipName(), zipName() + ".sha256"):
                with open(os.path.join(out, name), "rb") as f:
                    again = f.read()
                with open(os.path.join(ARGS.dist_dir, name), "rb") as f:
                    first = f.read()
                # assertTrue: a diff of two megabytes of zip would say nothing.
                self.assertTrue(again == first, "%s differs from a second pack of the same programs "
                                                "(were the programs rebuilt after `make dist`?)" % name)

    def test_programs_hold_no_build_path(self):
        paths = [p.rstrip("/") + "/" for p in ARGS.build_path] + COMMON_BUILD_PATHS
        for name in VERSION_TEXTS:
            data = self.contents[name]
            for path in paths:
                for encoding in ("utf-8", "utf-16-le"):
                    with self.subTest(program=name, path=path, encoding=encoding):
                        self.assertEqual(data.find(path.encode(encoding)), -1)

    def test_version_resources_carry_the_release_version(self):
        numbers = tuple(int(part) for part in ARGS.version.split(".")) + (0,)
        with tempfile.TemporaryDirectory() as tmp:
            for name, texts in VERSION_TEXTS.items():
                path = os.path.join(tmp, os.path.basename(name))
                with open(path, "wb") as f:
                    f.write(self.contents[name])
                fileVersion, productVersion, found = readVersion(path)
                with self.subTest(program=name):
                    self.assertEqual((fileVersion, productVersion), (numbers, numbers))
                    expected = dict(texts, ProductVersion=ARGS.version, FileVersion=ARGS.version)
                    self.assertEqual({key: found.get(key) for key in expected}, expected)

    def test_texts_open_cleanly_in_notepad_and_carry_the_version_and_licences(self):
        for name in ("Bramblink/README.txt", "Bramblink/THIRD-PARTY-NOTICES.txt"):
            data = self.contents[name]
            with self.subTest(file=name):
                self.assertTrue(data.startswith(b"\xef\xbb\xbf"), "UTF-8 byte order mark")
                self.assertEqual(data.count(b"\n"), data.count(b"\r\n"), "CRLF line ends only")
                self.assertIn(("Bramblink %s" % ARGS.version).encode(), data)
                self.assertNotIn(b"@VERSION@", data)
        notices = self.contents["Bramblink/THIRD-PARTY-NOTICES.txt"].decode("utf-8").replace("\r\n", "\n")
        for phrase in LICENCE_PHRASES:
            self.assertIn(phrase, notices)
        self.assertNotIn("(not installed)", notices)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dist-dir", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--build-path", action="append", default=[], help="a folder the programs must not name")
    parser.add_argument("pack", nargs=argparse.REMAINDER, help="-- and the pack command")
    global ARGS
    ARGS = parser.parse_args()
    if ARGS.pack[:1] == ["--"]:
        ARGS.pack = ARGS.pack[1:]
    if not ARGS.pack:
        parser.error("the pack command is missing")
    unittest.main(argv=[sys.argv[0], "-v"])


if __name__ == "__main__":
    main()
