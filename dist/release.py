#!/usr/bin/env python3
"""Builds the whole release into OUT: the zip (dist/make_dist.py), the per-user setup program
Bramblink-VERSION-windows-x64-setup.exe (makensis, dist/installer.nsi) with its .sha256, and the
winget manifests in OUT/winget/VERSION/.

With a certificate (SIGN_PFX, the .pfx file; SIGN_PASS_FILE, a file holding its password;
SIGN_TIMESTAMP_URL, optional) bramblink.exe and phone.exe are signed before they are packed, and
the setup program after it is built, all with Authenticode SHA-256 through osslsigncode. The
password is only ever read by osslsigncode from its file. Without a certificate nothing is signed
and the same inputs give the same bytes. A failed signing stops the release and leaves none of its
files behind.

  release.py --version V --source-dir S --out OUT --bramblink EXE --phone EXE --readme T
             --libjpeg-doc D --icon ICO [--release-url URL] [--setup-version V]

--setup-version builds only the setup program, under a different version (the upgrade test's
older release); the zip and the manifests are left out then.
"""
import argparse
import calendar
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import make_dist  # noqa: E402
import winget  # noqa: E402

SIGNED_NAME = "Bramblink"


def fail(message):
    sys.exit("release: " + message)


class Signer:
    """Authenticode signing with one certificate, or nothing when none is given."""

    def __init__(self, pfx, passFile, timestampUrl):
        self.pfx, self.passFile, self.timestampUrl = pfx, passFile, timestampUrl
        if not pfx:
            if passFile:
                fail("SIGN_PASS_FILE is set but SIGN_PFX is not: give both to sign, or neither")
            return
        if not os.path.isfile(pfx):
            fail("the certificate SIGN_PFX=%s does not exist" % pfx)
        if not passFile:
            fail("SIGN_PFX is set but SIGN_PASS_FILE is not: name the file that holds the certificate's password")
        if not os.path.isfile(passFile):
            fail("the password file SIGN_PASS_FILE=%s does not exist" % passFile)
        if not shutil.which("osslsigncode"):
            fail("osslsigncode is missing (Debian package osslsigncode)")

    def active(self):
        return bool(self.pfx)

    def sign(self, path):
        """Signs `path` in place; any failure stops the release."""
        signedPath = path + ".signed"
        cmd = ["osslsigncode", "sign", "-pkcs12", self.pfx, "-readpass", self.passFile, "-h", "sha256",
               "-n", SIGNED_NAME]
        if self.timestampUrl:
            cmd += ["-ts", self.timestampUrl]
        cmd += ["-in", path, "-out", signedPath]
        out = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if out.returncode != 0 or not os.path.isfile(signedPath):
            if os.path.exists(signedPath):
                os.unlink(signedPath)
            fail("signing %s failed: is SIGN_PASS_FILE the password of SIGN_PFX%s?\nosslsigncode said:\n%s" %
                 (os.path.basename(path), " and does SIGN_TIMESTAMP_URL answer" if self.timestampUrl else "",
                  out.stdout.strip()))
        os.replace(signedPath, path)
        print("signed %s" % os.path.basename(path))


def sha256Of(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def writeChecksum(path):
    with open(path + ".sha256", "w", encoding="ascii", newline="\n") as f:
        f.write("%s  %s\n" % (sha256Of(path), os.path.basename(path)))


def setupName(version):
    return "Bramblink-%s-windows-x64-setup.exe" % version


def buildSetup(version, files, icon, outFile, epoch):
    """Runs makensis on dist/installer.nsi; the setup program carries the release date."""
    if not shutil.which("makensis"):
        fail("makensis is missing (Debian package nsis)")
    env = dict(os.environ, SOURCE_DATE_EPOCH=str(epoch))
    cmd = ["makensis", "-V2", "-DVERSION=" + version, "-DFILES=" + files, "-DICON=" + icon, "-DOUTFILE=" + outFile,
           os.path.join(HERE, "installer.nsi")]
    out = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env)
    if out.returncode != 0:
        fail("makensis failed:\n" + out.stdout)


def releaseEpoch(sourceDir):
    date, _ = make_dist.releaseDate(sourceDir)
    return calendar.timegm(date + (0, 0, 0))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--version", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--bramblink", required=True)
    parser.add_argument("--phone", required=True)
    parser.add_argument("--readme", required=True)
    parser.add_argument("--libjpeg-doc", required=True)
    parser.add_argument("--icon", required=True)
    parser.add_argument("--release-url", default=os.environ.get("RELEASE_URL") or "")
    parser.add_argument("--setup-version", help="build only the setup program, under this version")
    args = parser.parse_args()

    version = args.setup_version or args.version
    epoch = releaseEpoch(args.source_dir)
    os.makedirs(args.out, exist_ok=True)
    zipName = "Bramblink-%s-windows-x64.zip" % args.version
    outputs = [setupName(version), setupName(version) + ".sha256"]
    if not args.setup_version:
        outputs += [zipName, zipName + ".sha256"]
    # What this run makes goes first: a release that fails halfway leaves none of it behind.
    for name in outputs:
        if os.path.exists(os.path.join(args.out, name)):
            os.unlink(os.path.join(args.out, name))
    signer = Signer(os.environ.get("SIGN_PFX") or "", os.environ.get("SIGN_PASS_FILE") or "",
                    os.environ.get("SIGN_TIMESTAMP_URL") or "")

    with tempfile.TemporaryDirectory(dir=args.out, prefix=".release-") as work:
        files = os.path.join(work, "files")
        os.makedirs(files)
        shutil.copyfile(args.bramblink, os.path.join(files, "bramblink.exe"))
        shutil.copyfile(args.phone, os.path.join(files, "phone.exe"))
        if signer.active():
            signer.sign(os.path.join(files, "bramblink.exe"))
            signer.sign(os.path.join(files, "phone.exe"))

        # The zip, packed from the programs that also go into the setup program; its texts go
        # into the setup program as they are in the zip.
        packed = os.path.join(work, "zip")
        subprocess.run([sys.executable, os.path.join(HERE, "make_dist.py"), "--version", args.version,
                        "--source-dir", args.source_dir, "--out", packed, "--bramblink",
                        os.path.join(files, "bramblink.exe"), "--phone", os.path.join(files, "phone.exe"),
                        "--readme", args.readme, "--libjpeg-doc", args.libjpeg_doc], check=True)
        with zipfile.ZipFile(os.path.join(packed, zipName)) as zf:
            for name in ("README.txt", "THIRD-PARTY-NOTICES.txt"):
                with open(os.path.join(files, name), "wb") as f:
                    f.write(zf.read(make_dist.FOLDER + name))

        setup = os.path.join(work, setupName(version))
        buildSetup(version, files, args.icon, setup, epoch)
        if signer.active():
            signer.sign(setup)
        writeChecksum(setup)

        # Into place only now that everything is made (and signed).
        if not args.setup_version:
            # Set-up programs of earlier versions go, as make_dist.py does with their zips.
            for old in os.listdir(args.out):
                if old.startswith("Bramblink-") and "-windows-x64-setup.exe" in old and \
                        old not in (setupName(version), setupName(version) + ".sha256"):
                    os.unlink(os.path.join(args.out, old))
            for name in (zipName, zipName + ".sha256"):
                os.replace(os.path.join(packed, name), os.path.join(args.out, name))
        for name in (setupName(version), setupName(version) + ".sha256"):
            os.replace(os.path.join(work, name), os.path.join(args.out, name))
    setupPath = os.path.join(args.out, setupName(version))
    print("%s: %d bytes%s" % (setupPath, os.path.getsize(setupPath), ", signed" if signer.active() else ""))

    if not args.setup_version:
        url = args.release_url or winget.PLACEHOLDER_URL
        if not args.release_url:
            print("note: RELEASE_URL is not set; the winget manifest names %s" % url)
        folder = winget.writeManifests(os.path.join(args.out, "winget"), version, setupName(version),
                                       sha256Of(setupPath), url)
        print("winget manifests: %s" % folder)
    return 0


if __name__ == "__main__":
    sys.exit(main())
