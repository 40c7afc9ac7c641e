#!/usr/bin/env python3
"""Starts bramblink.exe under Wine and prints the address phones connect to.

With BRAMBLINK_NETNS=1 the service runs inside a private pc/phone network namespace pair (the
one the system tests use), so that its discovery beacon never reaches a real network: the way
to run it on shared build machines. Ctrl-C stops it and takes everything down.
"""
import os
import re
import signal
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "system"))
import sysenv  # noqa: E402


def default_route_address():
    out = subprocess.run(["ip", "-4", "route", "get", "8.8.8.8"], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True).stdout
    m = re.search(r"\bsrc (\S+)", out)
    return m.group(1) if m else "127.0.0.1"


def run_plain(build_dir):
    prefix = os.path.join(build_dir, "wineprefix")
    sysenv.ensure_wine_prefix(prefix)
    display = os.environ.get("DISPLAY", "")
    xvfb = None
    if not display:
        read_fd, write_fd = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1920x1080x24", "-nolisten",
                                 "tcp"], pass_fds=(write_fd,), stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            display = ":" + f.readline().strip()
    print("Bramblink is running. Phones connect to %s:%d (discovery on UDP %d). Ctrl-C stops it."
          % (default_route_address(), sysenv.TCP_PORT, sysenv.UDP_PORT), flush=True)
    try:
        subprocess.run(["wine", os.path.join(build_dir, "bramblink.exe")], env=sysenv.wine_env(prefix, display))
    except KeyboardInterrupt:
        pass
    finally:
        subprocess.run(["wineserver", "-k"], env=sysenv.wine_env(prefix, display), stderr=subprocess.DEVNULL)
        if xvfb:
            xvfb.terminate()


def run_in_namespaces(build_dir):
    if os.geteuid() != 0:
        sys.exit("BRAMBLINK_NETNS=1 creates network namespaces and must run as root")
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    world = sysenv.World(build_dir)
    try:
        world.up()
        os.environ.update(world.env())
        service = sysenv.Service().start()
        print("Bramblink is running in network namespace %s at %s:%d.\n"
              "Talk to it from the phone namespace, for example:\n"
              "  ip netns exec %s build/native/tools/phone/phone watch %s\n"
              "  ip netns exec %s build/native/tools/phone/phone discover\n"
              "Ctrl-C stops it." % (world.pc_ns, sysenv.PC_ADDR, sysenv.TCP_PORT, world.phone_ns, sysenv.PC_ADDR,
                                    world.phone_ns), flush=True)
        try:
            service.proc.wait()
        except KeyboardInterrupt:
            pass
    finally:
        world.down()


def main():
    build_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/mingw")
    if os.environ.get("BRAMBLINK_NETNS") == "1":
        run_in_namespaces(build_dir)
    else:
        run_plain(build_dir)


if __name__ == "__main__":
    main()
