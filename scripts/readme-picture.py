#!/usr/bin/env python3
"""Takes the README's picture of the control window and its command-line phone session.

bramblink.exe runs under Wine on a private Xvfb display inside the system tests' pc/phone
network namespace pair (its beacon never leaves them). One phone connects, the control window is
opened from its tray command, and its screen pixels become docs/control-window.png. Then the
command-line phone (build/native/tools/phone/phone) runs a short session from the phone
namespace, which replaces the text between the session markers in README.md.

Usage (as root, after make build-mingw build-native): scripts/readme-picture.py [MINGW_BUILD NATIVE_BUILD]
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "system"))
import sysenv  # noqa: E402

PICTURE = os.path.join(ROOT, "docs", "control-window.png")
README = os.path.join(ROOT, "README.md")
BEGIN, END = "<!-- phone-session: begin -->", "<!-- phone-session: end -->"


def png_from_bmp(bmp):
    """A 24-bit bottom-up BMP file as PNG bytes (RGB, 8 bits)."""
    offset, = struct.unpack_from("<I", bmp, 10)
    width, height, _, bits = struct.unpack_from("<iiHH", bmp, 18)
    if bits != 24 or height <= 0:
        raise ValueError("not a 24-bit bottom-up bitmap")
    stride = (width * 3 + 3) // 4 * 4
    raw = bytearray()
    for y in range(height - 1, -1, -1):
        row = bmp[offset + y * stride: offset + y * stride + width * 3]
        raw.append(0)
        for x in range(0, width * 3, 3):
            raw += bytes((row[x + 2], row[x + 1], row[x]))

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def inside(native_build):
    """Runs in the phone namespace with the world's environment."""
    import shellprobe
    from sysenv import PC_ADDR, Phone, Service, wait_until

    with Service():
        with Phone() as phone:
            phone.read_line()
            wait_until(lambda: shellprobe.window() is not None and
                       "(1 Cihaz)" in shellprobe.window()["children"][2]["text"], "the connected status")
            shellprobe.command(1004)  # the tray menu's open command
            wait_until(lambda: shellprobe.window()["visible"] and shellprobe.window()["foreground"],
                       "the window in front")
            # A few more snapshots: time for the window's paint and the next refresh to land.
            for _ in range(3):
                phone.read_line()
            with tempfile.TemporaryDirectory(dir=os.environ["BL_BUILD_DIR"]) as tmp:
                bmp = os.path.join(tmp, "window.bmp")
                rc, _ = shellprobe.probe("screenshot", shellprobe.CLASS.encode().hex(), shellprobe.windows_path(bmp))
                if rc != 0:
                    sys.exit("the screenshot failed")
                with open(bmp, "rb") as f:
                    png = png_from_bmp(f.read())
            os.makedirs(os.path.dirname(PICTURE), exist_ok=True)
            with open(PICTURE, "wb") as f:
                f.write(png)

        # The session a reader would type, run for real; "phone" is the native build's program.
        phone_dir = os.path.join(native_build, "tools", "phone")
        env = dict(os.environ, PATH=phone_dir + os.pathsep + os.environ["PATH"])
        session = []
        for cmd in ("phone discover --seconds 2",
                    "phone watch %s --once | head -n 8" % PC_ADDR,
                    "phone send %s media.play_pause" % PC_ADDR):
            out = subprocess.run(["bash", "-c", cmd], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                 text=True, timeout=60).stdout
            session.append("$ " + cmd + "\n" + out)
    text = "".join(session).rstrip("\n")
    with open(README, encoding="utf-8") as f:
        readme = f.read()
    before, rest = readme.split(BEGIN, 1)
    _, after = rest.split(END, 1)
    with open(README, "w", encoding="utf-8") as f:
        f.write(before + BEGIN + "\n```console\n" + text + "\n```\n" + END + after)


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--inside":
        inside(sys.argv[2])
        return 0
    if os.geteuid() != 0:
        sys.exit("the picture is taken inside network namespaces and must run as root")
    mingw = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "mingw"))
    native = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, "build", "native"))
    world = sysenv.World(mingw)
    try:
        world.up()
        cmd = sysenv.in_ns(world.phone_ns, sys.executable, os.path.abspath(__file__), "--inside", native)
        return subprocess.run(cmd, env=world.env()).returncode
    finally:
        world.down()


if __name__ == "__main__":
    sys.exit(main())
