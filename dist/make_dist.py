#!/usr/bin/env python3
"""Packs the release: OUT/Bramblink-VERSION-windows-x64.zip and beside it the .sha256 line that
`sha256sum` prints for it.

The zip holds one folder, Bramblink/, with the two programs, README.txt (rendered from
dist/README.txt.in) and THIRD-PARTY-NOTICES.txt (gathered from the licence files of the packages
the programs are built from). The same inputs give the same bytes: entries in a fixed order, with
fixed permissions and one fixed date, SOURCE_DATE_EPOCH when set, else the time of the last commit.

  make_dist.py --version 1.0.0 --source-dir . --out build/dist --bramblink bramblink.exe
               --phone phone.exe --libjpeg-doc PREFIX/share/doc/libjpeg-turbo
"""
import argparse
import hashlib
import os
import re
import subprocess
import sys
import tempfile
import time
import zipfile

FOLDER = "Bramblink/"
# Notepad takes a UTF-8 file for what it is when it starts with the byte order mark.
BOM = "\ufeff"

# The code linked into the programs, and the files that hold its licence texts, quoted whole in
# THIRD-PARTY-NOTICES.txt: (path, what the file is). In paths and versions, {libjpeg} is the
# licence folder that scripts/build-libjpeg-turbo-mingw.sh keeps beside the library it built,
# {libjpeg-version} the version of the source package it built, and {dpkg:NAME} the installed
# version of the Debian package NAME.
NOTICES = [
    {
        "name": "libjpeg-turbo",
        "use": "JPEG encoding of the screen frames, linked into bramblink.exe (phone.exe has none of it)",
        "version": "Debian source package libjpeg-turbo {libjpeg-version}, built for Windows",
        "texts": [
            ("{libjpeg}/LICENSE.md", "LICENSE.md of that source package: the three licences, the Modified BSD text"),
            ("{libjpeg}/README.ijg", "README.ijg of that source package: the IJG licence, under LEGAL ISSUES"),
            ("{libjpeg}/copyright",
             "debian/copyright of that source package: every holder, the zlib licence of the SIMD code"),
        ],
    },
    {
        "name": "Asio",
        "use": "sockets, header-only, compiled into both programs",
        "version": "Debian package libasio-dev {dpkg:libasio-dev}",
        "texts": [("/usr/share/doc/libasio-dev/copyright", "the Boost Software License 1.0")],
    },
    {
        "name": "mingw-w64 runtime and winpthreads",
        "use": "the C runtime start-up code, its helpers and the POSIX threads library, linked statically",
        "version": "Debian package mingw-w64-x86-64-dev {dpkg:mingw-w64-x86-64-dev}",
        "texts": [("/usr/share/doc/mingw-w64-x86-64-dev/copyright",
                   "ZPL 2.1, public-domain and other notices; winpthreads under the MIT (expat) licence")],
    },
    {
        "name": "GCC runtime libraries: libstdc++, libgcc",
        "use": "the C++ standard library and compiler support, linked statically",
        "version": "Debian packages g++-mingw-w64-x86-64-posix {dpkg:g++-mingw-w64-x86-64-posix} "
                   "and gcc-mingw-w64-x86-64-posix {dpkg:gcc-mingw-w64-x86-64-posix}",
        "texts": [
            ("/usr/share/doc/gcc-mingw-w64-base/copyright", "GPL version 3 with the GCC Runtime Library Exception 3.1"),
            ("/usr/share/common-licenses/GPL-3", "the GNU General Public License version 3 the exception refers to"),
        ],
    },
]

ZIP_DATE_FLOOR = (1980, 1, 1, 0, 0, 0)  # the earliest date a zip entry can hold


def releaseDate(sourceDir):
    """The date every zip entry carries: SOURCE_DATE_EPOCH, else the last commit's time, else the
    earliest zip date (a checkout without git). Returns (date tuple, where it came from)."""
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    origin = "SOURCE_DATE_EPOCH"
    if epoch is None:
        try:
            epoch = subprocess.run(["git", "-C", sourceDir, "log", "-1", "--format=%ct"], stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, text=True, check=True).stdout.strip()
            origin = "the last commit"
        except (OSError, subprocess.CalledProcessError):
            epoch = None
    if not epoch:
        return ZIP_DATE_FLOOR, "no commit found"
    date = tuple(time.gmtime(int(epoch))[:6])
    return max(date, ZIP_DATE_FLOOR), origin


def dpkgVersion(package):
    """The installed version of a Debian package, or "(not installed)"."""
    out = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True)
    return out.stdout.strip() if out.returncode == 0 and out.stdout.strip() else "(not installed)"


def readText(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def windowsText(text):
    """A text as Windows' own editors read it best: byte order mark, CRLF line ends, UTF-8."""
    text = text.replace("\r\n", "\n")
    if not text.endswith("\n"):
        text += "\n"
    return (BOM + text.replace("\n", "\r\n")).encode("utf-8")


def renderReadme(template, version):
    """README.txt from its template: @VERSION@ becomes the version; any other @NAME@ left is a
    mistake in the template and stops the release."""
    text = readText(template).replace("@VERSION@", version)
    left = re.findall(r"@[A-Z_]+@", text)
    if left:
        sys.exit("make_dist: %s holds unknown placeholders: %s" % (template, ", ".join(sorted(set(left)))))
    return windowsText(text)


def renderNotices(version, libjpegDoc):
    """THIRD-PARTY-NOTICES.txt: for each component what it is and where it came from, then the
    text of every licence file named for it, whole and unchanged but for the line ends."""
    values = {"libjpeg": libjpegDoc, "libjpeg-version": readText(os.path.join(libjpegDoc, "version")).strip()}

    def value(name):
        return dpkgVersion(name[len("dpkg:"):]) if name.startswith("dpkg:") else values[name]

    def fill(text):
        return re.sub(r"\{([a-z0-9:+.-]+)\}", lambda m: value(m.group(1)), text)

    rule = "=" * 78
    out = [
        "Bramblink %s for Windows: third-party notices" % version,
        "",
        "bramblink.exe and phone.exe contain code of the projects below, linked into the programs.",
        "The licence texts follow in full, each under the name of the file it was taken from; the",
        "files come with the Debian packages the release was built from.",
        "",
        "This software is based in part on the work of the Independent JPEG Group.",
        "",
    ]
    for number, notice in enumerate(NOTICES, 1):
        out.append("  %d. %s" % (number, notice["name"]))
    for number, notice in enumerate(NOTICES, 1):
        out += ["", "", rule, "%d. %s" % (number, notice["name"]), rule, "",
                "What:    " + notice["use"], "Version: " + fill(notice["version"])]
        for path, about in notice["texts"]:
            path = fill(path)
            shown = path if path.startswith("/usr/") else os.path.basename(path)
            out += ["", "-" * 78, "File: %s" % shown, "      (%s)" % about, "-" * 78, ""]
            out.append(readText(path).rstrip("\n"))
    return windowsText("\n".join(out))


def zipEntry(name, date, mode):
    info = zipfile.ZipInfo(FOLDER + name, date_time=date)
    info.create_system = 3  # Unix, so that the permission bits below are read
    info.external_attr = mode << 16
    if name == "":
        info.external_attr |= 0x10  # MS-DOS directory flag
    else:
        info.compress_type = zipfile.ZIP_DEFLATED
    return info


def writeZip(path, files, date):
    """Writes the zip to a temporary file beside `path` and renames it into place, so that an
    interrupted run never leaves half a zip under the release's name. `files` is a list of
    (name, bytes, mode) in the order of the zip."""
    fd, tmp = tempfile.mkstemp(dir=os.path.dirname(path), prefix=".dist-")
    try:
        with os.fdopen(fd, "wb") as raw, zipfile.ZipFile(raw, "w") as zf:
            zf.writestr(zipEntry("", date, 0o40755), b"")
            for name, data, mode in files:
                zf.writestr(zipEntry(name, date, mode), data, compresslevel=9)
        os.chmod(tmp, 0o644)
        os.replace(tmp, path)
    except BaseException:
        os.unlink(tmp)
        raise


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--version", required=True)
    parser.add_argument("--source-dir", required=True, help="the checkout, for the last commit's time")
    parser.add_argument("--out", required=True, help="folder that receives the zip and its .sha256")
    parser.add_argument("--bramblink", required=True, help="the built bramblink.exe")
    parser.add_argument("--phone", required=True, help="the built phone.exe")
    parser.add_argument("--readme", required=True, help="the README.txt template")
    parser.add_argument("--libjpeg-doc", required=True, help="licence folder of the libjpeg-turbo build")
    args = parser.parse_args()

    date, origin = releaseDate(args.source_dir)
    with open(args.bramblink, "rb") as f:
        service = f.read()
    with open(args.phone, "rb") as f:
        phone = f.read()
    files = [
        ("bramblink.exe", service, 0o100755),
        ("phone.exe", phone, 0o100755),
        ("README.txt", renderReadme(args.readme, args.version), 0o100644),
        ("THIRD-PARTY-NOTICES.txt", renderNotices(args.version, args.libjpeg_doc), 0o100644),
    ]

    os.makedirs(args.out, exist_ok=True)
    zipName = "Bramblink-%s-windows-x64.zip" % args.version
    zipPath = os.path.join(args.out, zipName)
    # The folder holds the current release only: zips of earlier versions go.
    for old in os.listdir(args.out):
        release = re.fullmatch(r"Bramblink-.+-windows-x64\.zip(\.sha256)?", old)
        if release and old not in (zipName, zipName + ".sha256"):
            os.unlink(os.path.join(args.out, old))
    writeZip(zipPath, files, date)
    with open(zipPath, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    with open(zipPath + ".sha256", "w", encoding="ascii", newline="\n") as f:
        f.write("%s  %s\n" % (digest, zipName))
    print("%s: %d bytes, dated %04d-%02d-%02d %02d:%02d:%02d UTC (%s)" % ((zipPath, os.path.getsize(zipPath)) + date +
                                                                          (origin,)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
