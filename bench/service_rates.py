#!/usr/bin/env python3
"""Rates, periods and reaction times of the real bramblink.exe under Wine, and what streaming and a
stalled phone cost it: the figures the system tests leave out, since a test must not fail because
a machine is slow.

    sudo bench/service_rates.py [--build-dir build/mingw] [--window 10] [--only stream,stalled]
    sudo make bench-rates

Runs inside the system tests' private network namespaces (the service beacons), so it needs root.
Sections (all by default):
  snapshots  the period of the periodic snapshots as one phone reads them
  beacons    the period of the discovery beacon, from the kernel's arrival stamps
  stream     frames and snapshots per second in the full and zoom views, and the service's CPU
             while streaming, while switched on with no phone connected, and while off
  stalled    the service's memory while a phone that never reads sits beside one that does: over
             40 snapshots, and over 400 screen frames
  telemetry  how soon the snapshots' CPU figure shows a load the bench makes, and how soon it falls
             once the load is gone (on a machine busy with other work it may not fall)
  poller     the Photoshop tool poller's period, and the time from a tool command to the next query
CPU is user + system time from /proc/PID/stat over the window, in percent of one core; memory is
Rss from /proc/PID/smaps_rollup. The machine's other work shows in these figures: compare runs made
on a quiet machine.
"""
import argparse
import os
import socket
import statistics
import struct
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "system"))
sys.path.insert(0, here)
import footprint  # noqa: E402
import psenv  # noqa: E402
import sysenv  # noqa: E402
from test_stream import PatternWindow, read_frame, stop_stream, stream  # noqa: E402

SECTIONS = ["snapshots", "beacons", "stream", "stalled", "telemetry", "poller"]
TICKS = os.sysconf("SC_CLK_TCK")
SO_TIMESTAMPNS = 35
FRAME = b'{"type":"screen_frame"'
PHOTOSHOP = ("poster.psd @ 50% (Layer 1, RGB/8)", "Photoshop", "photoshop.exe")


def say(text):
    print(text, flush=True)


def service_pid():
    """The bramblink.exe process in the pc namespace (other runs may have their own elsewhere)."""
    want = os.stat("/run/netns/" + os.environ["BL_PC_NS"]).st_ino
    for pid in os.listdir("/proc"):
        try:
            with open("/proc/%s/comm" % pid) as f:
                if f.read().strip() != "bramblink.exe":
                    continue
            if os.stat("/proc/%s/ns/net" % pid).st_ino == want:
                return int(pid)
        except OSError:
            continue
    raise RuntimeError("bramblink.exe not found")


def spread(values, unit="s", scale=1.0):
    values = [v * scale for v in values]
    return "mean %.3f %s, min %.3f, max %.3f (%d)" % (statistics.mean(values), unit, min(values), max(values),
                                                     len(values))


class CpuWindow:
    """CPU of the service and of the wineserver over a stretch of wall time."""

    def __init__(self, pid, wineserver):
        self.pid, self.wineserver = pid, wineserver
        self.t0, self.c0 = time.monotonic(), footprint.cpu_ticks(pid)
        self.w0 = footprint.cpu_ticks(wineserver) if wineserver else 0

    def percent(self):
        wall = time.monotonic() - self.t0
        service = (footprint.cpu_ticks(self.pid) - self.c0) / TICKS / wall * 100
        server = (footprint.cpu_ticks(self.wineserver) - self.w0) / TICKS / wall * 100 if self.wineserver else 0
        return "service %.1f %%, wineserver %.1f %% of one core" % (service, server)


def count_lines(phone, seconds):
    """(frames, snapshots) that arrive within `seconds`, counted from a moment with nothing unread."""
    phone.drain()
    frames = snapshots = 0
    end = time.monotonic() + seconds
    phone.sock.settimeout(0.2)
    try:
        while time.monotonic() < end:
            try:
                line = phone.read_line()
            except socket.timeout:
                continue
            if line is None:
                raise RuntimeError("the service closed the connection")
            if line.startswith(FRAME):
                frames += 1
            else:
                snapshots += 1
    finally:
        phone.sock.settimeout(20.0)
    return frames, snapshots


def snapshots_section(args, pid, wpid):
    with sysenv.Phone() as phone:
        phone.read_line()
        phone.drain()
        stamps = [time.monotonic()]
        for _ in range(20):
            phone.read_line()
            stamps.append(time.monotonic())
    intervals = [b - a for a, b in zip(stamps[1:], stamps[2:])]
    say("snapshot period, one phone: " + spread(intervals))


def beacons_section(args, pid, wpid):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPNS, 1)
    s.bind(("0.0.0.0", sysenv.UDP_PORT))
    s.settimeout(20)
    arrivals = []
    with s:
        # A turn sends two datagrams on the link (its broadcast and 255.255.255.255): a turn's
        # time is its first datagram's.
        while len(arrivals) < 6:
            _, ancillary, _, sender = s.recvmsg(2048, socket.CMSG_SPACE(16))
            if sender[0] == sysenv.PC_ADDR:
                sec, nsec = struct.unpack("qq", ancillary[0][2][:16])
                at = sec + nsec / 1e9
                if not arrivals or at - arrivals[-1] > 0.5:
                    arrivals.append(at)
    say("beacon period: " + spread([b - a for a, b in zip(arrivals, arrivals[1:])]))


def stream_section(args, pid, wpid):
    with sysenv.Phone() as phone:
        for mode, cursor in (("full", (960, 540)), ("zoom", (700, 600))):
            args.window_proc.move_cursor(*cursor)
            stream(phone, mode)
            read_frame(phone)
            cpu = CpuWindow(pid, wpid)
            frames, snapshots = count_lines(phone, args.window)
            say("streaming %s, one phone: %.1f frames/s, %.2f snapshots/s; %s"
                % (mode, frames / args.window, snapshots / args.window, cpu.percent()))
    # The switch stays on with nobody connected.
    sysenv.wait_until(lambda: not phones_connected(), "the phone to be let go")
    cpu = CpuWindow(pid, wpid)
    time.sleep(args.window)
    say("stream switched on, no phone connected: " + cpu.percent())
    with sysenv.Phone() as phone:
        stop_stream(phone)
    sysenv.wait_until(lambda: not phones_connected(), "the phone to be let go")
    cpu = CpuWindow(pid, wpid)
    time.sleep(args.window)
    say("stream off, no phone connected: " + cpu.percent())


def phones_connected():
    out = subprocess.run(sysenv.in_ns(os.environ["BL_PC_NS"], "ss", "-tnH", "state", "established",
                                      "( sport = :8765 )"), stdout=subprocess.PIPE, text=True, check=True).stdout
    return [line for line in out.splitlines() if line.strip()]


def send_queues():
    out = subprocess.run(sysenv.in_ns(os.environ["BL_PC_NS"], "ss", "-tnH", "state", "established",
                                      "( sport = :8765 )"), stdout=subprocess.PIPE, text=True, check=True).stdout
    return max([int(line.split()[1]) for line in out.splitlines() if line.strip()] or [0])


def stalled_section(args, pid, wpid):
    with sysenv.Phone(rcvbuf=1), sysenv.Phone() as reader:
        reader.read_line()
        received = 0
        for turn in range(40):
            received += len(reader.read_line()) + 1
            if turn == 5:
                before = footprint.memory(pid)["rss"]
        growth = footprint.memory(pid)["rss"] - before
        say("stalled phone beside a reader, 40 snapshots: Rss grew %d KiB while %d KiB went to the reader; "
            "stalled send queue %d bytes" % (growth, received // 1024, send_queues()))
    args.window_proc.move_cursor(960, 540)
    with sysenv.Phone(rcvbuf=4096), sysenv.Phone() as reader:
        stream(reader)
        for _ in range(20):
            read_frame(reader)
        before = footprint.memory(pid)["rss"]
        start = time.monotonic()
        received = 0
        for _ in range(400):
            received += len(read_frame(reader)) + 1
        wall = time.monotonic() - start
        growth = footprint.memory(pid)["rss"] - before
        say("stalled phone beside a streaming reader, 400 frames in %.1f s: Rss grew %d KiB while %d KiB of frames "
            "went to the reader" % (wall, growth, received // 1024))
        stop_stream(reader)


def machine_cpu_times():
    with open("/proc/stat") as f:
        user, nice, system, idle = (int(v) for v in f.readline().split()[1:5])
    return user + nice + system, user + nice + system + idle


def telemetry_section(args, pid, wpid):
    """The CPU figure against the load measured beside it over each snapshot's half second, with
    one busy loop on each core this run may use and after them, and how soon it follows both."""
    cores = len(os.sched_getaffinity(0))
    with sysenv.Phone() as phone:
        phone.read_line()
        phone.drain()
        last = [machine_cpu_times()]

        def next_pair():
            figure = phone.read_json()["cpuUsage"]
            now = machine_cpu_times()
            (active0, total0), (active1, total1) = last[0], now
            last[0] = now
            return figure, 100 * (active1 - active0) / max(total1 - total0, 1)

        def follow(snapshots):
            pairs, start, followed = [], time.monotonic(), None
            for _ in range(snapshots):
                pairs.append(next_pair())
                if followed is None and abs(pairs[-1][0] - pairs[-1][1]) <= 10:
                    followed = time.monotonic() - start
            return pairs, followed

        busy = [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(cores)]
        try:
            loaded, shown = follow(12)
        finally:
            for p in busy:
                p.kill()
                sysenv.wait_process(p, "a busy loop")
        idle, fell = follow(12)
    off = [abs(f - m) for f, m in loaded[2:] + idle[2:]]

    def when(t):
        return "never" if t is None else "%.2f s" % t
    say("CPU figure, %d busy loops (the run's cores): within 10 points of the measured load after %s, again after "
        "the loops end after %s; loaded %.0f %% against %.0f %% measured; figure minus measured over %d snapshots: "
        "mean %.1f, largest %.1f points"
        % (cores, when(shown), when(fell), sum(f for f, _ in loaded[2:]) / 10, sum(m for _, m in loaded[2:]) / 10,
           len(off), sum(off) / len(off), max(off)))


def poller_section(args, pid, wpid):
    standin = args.standin
    standin.answer_tool("typeTool")
    with sysenv.TestWindow(*PHOTOSHOP), sysenv.Phone() as phone:
        sysenv.wait_for_snapshot(phone, lambda s: s["contextMode"] == "photoshop_text", "the text page")
        starts = query_starts(standin, 8)
        say("tool poller period (query start to query start): " + spread([b - a for a, b in zip(starts, starts[1:])]))
        quiet = []
        for _ in range(5):
            # Just after a query has started, as a user may act at any moment.
            query_starts(standin, 1)
            sent = time.monotonic()
            phone.send_cmd(action="ps.tool.shape")
            quiet.append(query_starts(standin, 1)[0] - sent)
        say("tool command to the next query: " + spread(quiet))


def query_starts(standin, count, limit=60.0):
    """The moments the next `count` tool queries were first seen (polled every 10 ms). A query's
    Wine process may fork a short-lived one beside it: a new process while one of the query is
    still alive is no new query."""
    known = standin.query_pids()
    seen = []
    end = time.monotonic() + limit
    while len(seen) < count:
        if time.monotonic() > end:
            raise RuntimeError("too few tool queries within %d s" % limit)
        now = standin.query_pids()
        if now - known and not now & known:
            seen.append(time.monotonic())
        known = now
        time.sleep(0.01)
    return seen


def run_inside(args):
    only = args.only.split(",") if args.only else SECTIONS
    args.standin = psenv.StandIn()
    args.window_proc = PatternWindow().start()
    service = sysenv.Service(env=args.standin.env()).start()
    try:
        pid = service_pid()
        wpid = footprint.wineserver_pid(os.environ["BL_PC_NS"])
        for name in SECTIONS:
            if name in only:
                globals()[name + "_section"](args, pid, wpid)
    finally:
        service.stop()
        args.window_proc.stop()
        args.standin.remove()
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default="build/mingw")
    parser.add_argument("--window", type=float, default=10, help="seconds of each rate and CPU window")
    parser.add_argument("--only", default="", help="comma-separated sections: " + ",".join(SECTIONS))
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.inside:
        return run_inside(args)
    if os.geteuid() != 0:
        sys.exit("service_rates.py creates network namespaces and must run as root")
    world = sysenv.World(args.build_dir)
    try:
        world.up()
        cmd = sysenv.in_ns(world.phone_ns, sys.executable, os.path.abspath(__file__), "--inside",
                           "--window", str(args.window), "--only", args.only)
        return subprocess.run(cmd, env=world.env()).returncode
    finally:
        world.down()


if __name__ == "__main__":
    sys.exit(main())
