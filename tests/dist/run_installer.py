#!/usr/bin/env python3
"""Runs tests/dist/test_installer.py: the real setup program under Wine, in a world of its own
(a fresh Wine prefix under FOLDER, its own Xvfb and wineserver inside a private pc namespace, the
test driver in the phone namespace), torn down at the end, also on failure or interrupt.

Before the world is up it builds the older setup program the upgrade starts from (the same
programs under --old-version) and mounts a small tmpfs that the prefix sees as drive T:, where an
upgrade meets a full disk.

  run_installer.py --folder F --dist-dir D --version V --old-version V -- RELEASE-COMMAND...
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "system"))
import sysenv  # noqa: E402

# Room for one install (the programs, the texts and the uninstaller, about 4 MB) but not for the
# new files staged beside it.
SMALL_DISK = "6m"
# Deadlines, so that a hang fails the run in minutes rather than at ctest's limit (900 s): a mount,
# a release build of the older setup program, and the installer tests themselves.
QUICK_LIMIT = 60
RELEASE_LIMIT = 300
TESTS_LIMIT = 700


class InstallerWorld(sysenv.World):
    def env(self):
        env = super().env()
        # No Linux menu entries for the shortcuts the setup program makes.
        env["WINEDLLOVERRIDES"] = "mscoree,mshtml=;winemenubuilder.exe=d"
        env["LANG"] = "C.UTF-8"
        return env


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--folder", required=True, help="the test's own folder in the build tree")
    parser.add_argument("--dist-dir", required=True, help="where `make dist` left the setup program")
    parser.add_argument("--version", required=True)
    parser.add_argument("--old-version", required=True)
    parser.add_argument("release", nargs=argparse.REMAINDER, help="-- and the release command without --out")
    args = parser.parse_args()
    release = [a for a in args.release if a != "--"]

    if os.geteuid() != 0:
        sys.exit("the installer test creates network namespaces and mounts a small disk: run it as root")
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    signal.signal(signal.SIGHUP, lambda *_: sys.exit(129))

    folder = os.path.abspath(args.folder)
    old = os.path.join(folder, "old")
    small = os.path.join(folder, "small-disk")
    # A fresh prefix every run: what an earlier run installed must not decide this one.
    subprocess.run(["umount", small], stderr=subprocess.DEVNULL, timeout=QUICK_LIMIT)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(small)
    subprocess.run(release + ["--out", old, "--setup-version", args.old_version], check=True,
                   stdout=subprocess.DEVNULL, timeout=RELEASE_LIMIT)

    world = InstallerWorld(folder)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=" + SMALL_DISK, "tmpfs", small], check=True, timeout=QUICK_LIMIT)
    try:
        sysenv.ensure_wine_prefix(world.prefix)
        os.symlink(small, os.path.join(world.prefix, "dosdevices", "t:"))
        world.up()
        env = world.env()
        env.update(BL_SETUP=os.path.join(os.path.abspath(args.dist_dir),
                                         "Bramblink-%s-windows-x64-setup.exe" % args.version),
                   BL_OLD_SETUP=os.path.join(old, "Bramblink-%s-windows-x64-setup.exe" % args.old_version),
                   BL_VERSION=args.version, BL_OLD_VERSION=args.old_version, BL_SMALL_DISK=small)
        cmd = sysenv.in_ns(world.phone_ns, sys.executable, "-m", "unittest", "-v", "test_installer")
        return subprocess.run(cmd, env=env, cwd=HERE, timeout=TESTS_LIMIT).returncode
    finally:
        world.down()
        subprocess.run(["umount", small], stderr=subprocess.DEVNULL, timeout=QUICK_LIMIT)


if __name__ == "__main__":
    sys.exit(main())
