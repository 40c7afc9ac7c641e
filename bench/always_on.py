#!/usr/bin/env python3
"""What the resident service costs at rest and whether one phone can hold up another: the real
bramblink.exe under Wine, inside the system tests' private network namespaces (it beacons), so
it needs root.

    sudo bench/always_on.py [--build-dir build/mingw] [--window 15] [--only rest,stalled_stream]
    sudo make bench-always-on

Sections (all by default):
  rest            context switches per second of all the service's threads and its CPU, over the
                  window after settling: no phone and the stream never asked for; no phone after a
                  phone started the stream and left; one phone reading its snapshots, stream off
  stalled_stream  the service's CPU while the stream is on and its only phone has stopped reading
  stalled_host    16 phones send scripts to a PowerShell host that has stopped reading (the
                  stand-in powershell.exe of the tests, told to stall); a 17th phone's key, from its
                  send to the key's arrival in a window, beside the same key with the host reading
  flood           6 000 connections from 100 addresses, each holding an unfinished 60 KiB line,
                  while 3 phones watch their snapshots: the service's peak Rss, the longest gap in
                  the watchers' snapshots, and a new phone's wait for its first snapshot, once
                  right after the burst of connects (while the system's listen queue is full) and
                  once the burst is in and the flood's connections hold their lines
  moves           pointer moves from send to applied (tests/helpers/move_latency.exe), quiet and
                  with 60 windows open and 20 phones connecting per second; and how many moves a
                  window under the pointer set back, handing Wine an earlier position late
Switches are voluntary + involuntary from /proc/PID/task/*/status; CPU is user + system time from
/proc/PID/stat, in percent of one core. The machine's other work shows in these figures.
"""
import argparse
import os
import re
import resource
import selectors
import socket
import statistics
import subprocess
import sys
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "system"))
sys.path.insert(0, here)
import cmdenv  # noqa: E402
import footprint  # noqa: E402
import psenv  # noqa: E402
import sysenv  # noqa: E402
from service_rates import phones_connected, service_pid  # noqa: E402
from test_stream import PatternWindow, read_frame, stop_stream, stream  # noqa: E402

SECTIONS = ["rest", "stalled_stream", "stalled_host", "flood", "moves"]
TICKS = os.sysconf("SC_CLK_TCK")
FLOOD_ADDRS = ["10.77.0.%d" % (100 + i) for i in range(100)]
WATCHER_ADDRS = ["10.77.0.%d" % (20 + i) for i in range(4)]


def say(text):
    print(text, flush=True)


def switches(pid):
    total = 0
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        total += int(line.split()[1])
        except OSError:
            pass  # a thread that ended meanwhile
    return total


def rest_figures(pid, seconds):
    """(switches per second, percent of one core) over `seconds`."""
    s0, c0, t0 = switches(pid), footprint.cpu_ticks(pid), time.monotonic()
    time.sleep(seconds)
    wall = time.monotonic() - t0
    return (switches(pid) - s0) / wall, (footprint.cpu_ticks(pid) - c0) / TICKS / wall * 100


def rest_section(args, pid):
    time.sleep(5)  # start-up's last work (the first snapshot builds, the catalogue) settles
    say("no phone, stream never asked for: %.1f switches/s, %.2f %% of one core" % rest_figures(pid, args.window))
    with sysenv.Phone() as phone:
        stream(phone, "full")
        for _ in range(10):
            read_frame(phone)
    sysenv.wait_until(lambda: not phones_connected(), "the phone to be let go")
    time.sleep(3)
    say("no phone, after a phone started the stream and left: %.1f switches/s, %.2f %% of one core"
        % rest_figures(pid, args.window))
    with sysenv.Phone() as phone:
        stop_stream(phone)
        stop = threading.Event()
        reader = threading.Thread(target=lambda: [phone.read_line() for _ in iter(stop.is_set, True)])
        reader.start()
        try:
            time.sleep(2)
            say("one phone reading its snapshots, stream off: %.1f switches/s, %.2f %% of one core"
                % rest_figures(pid, args.window))
        finally:
            stop.set()
            reader.join(timeout=60)
    sysenv.wait_until(lambda: not phones_connected(), "the phone to be let go")


def stalled_stream_section(args, pid):
    # A full-screen pattern to capture, only for this section: a topmost window of another process
    # under the pointer would weigh on every pointer move of the sections after it.
    window = PatternWindow().start()
    try:
        window.move_cursor(960, 540)
        with sysenv.Phone(rcvbuf=4096) as phone:
            stream(phone, "full")
            time.sleep(3)  # its receive window and the service's bounded queue fill up
            _, cpu = rest_figures(pid, args.window)
            say("stream on, the only phone stopped reading: %.2f %% of one core" % cpu)
            phone.sock.settimeout(0.5)
            phone.drain()
        with sysenv.Phone() as phone:
            stop_stream(phone)
        sysenv.wait_until(lambda: not phones_connected(), "the phones to be let go")
    finally:
        window.stop()


def key_latency(recorder, phone, count=10):
    """Milliseconds from sending kbd.enter to the window's KEYDOWN 0D, `count` times."""
    times = []
    for _ in range(count):
        before = recorder.lines().count("KEYDOWN 0D")
        sent = time.monotonic()
        phone.send_cmd(action="kbd.enter")
        end = sent + 60
        while recorder.lines().count("KEYDOWN 0D") == before:
            if time.monotonic() > end:
                raise RuntimeError("the key did not arrive within 60 s")
            time.sleep(0.002)
        times.append((time.monotonic() - sent) * 1000)
        time.sleep(0.05)
    return times


def ms_spread(values):
    return "median %.1f ms, max %.1f ms (%d)" % (statistics.median(values), max(values), len(values))


def stalled_host_section(args, pid):
    stall = os.path.join(args.standin.dir, "stall")
    with cmdenv.Recorder() as recorder, sysenv.Phone() as seventeenth:
        say("a key with the host reading: " + ms_spread(key_latency(recorder, seventeenth)))
        open(stall, "w").close()
        phones = [sysenv.Phone() for _ in range(16)]
        try:
            for round_ in range(20):
                for i, phone in enumerate(phones):
                    v = ((round_ * 16 + i) % 97) / 97
                    phone.send_cmd(action="ps.brush_size", value=v)
                    phone.send_cmd(action="sys.brightness", value=v)
                    phone.send_cmd(action="ps.color", text="#%06x" % (round_ * 16 + i))
            time.sleep(3)  # the host's pipe is full and the writers wait on it
            read_while_stalled = sum(len(h["scripts"]) for h in args.standin.hosts())
            say("a key while 16 phones' scripts wait on a stalled host: " + ms_spread(key_latency(recorder, seventeenth)))
        finally:
            os.remove(stall)
            for phone in phones:
                phone.close()
        # What the host reads once it reads again was waiting in its pipe or in a writer.
        time.sleep(3)
        hosts = args.standin.hosts()
        say("   the host had read %d script(s) when it stalled and %d once it read again (%d host(s) started)"
            % (read_while_stalled, sum(len(h["scripts"]) for h in hosts) - read_while_stalled, len(hosts)))


class Watchers:
    """Phones that read their snapshots and note when each arrives."""

    def __init__(self, count):
        self.phones = [sysenv.Phone(source=WATCHER_ADDRS[i]) for i in range(count)]
        self.stamps = [[] for _ in self.phones]
        self.stop = threading.Event()
        self.threads = [threading.Thread(target=self.read, args=(i,)) for i in range(count)]
        for t in self.threads:
            t.start()

    def read(self, i):
        phone = self.phones[i]
        phone.sock.settimeout(1)
        while not self.stop.is_set():
            try:
                line = phone.read_line()
            except socket.timeout:
                continue
            if line is None:
                self.stamps[i].append(None)
                return
            self.stamps[i].append(time.monotonic())

    def longest_gap(self, since):
        gaps = []
        for stamps in self.stamps:
            if None in stamps:
                return None
            inside = [s for s in stamps if s >= since]
            gaps += [b - a for a, b in zip(inside, inside[1:])]
        return max(gaps) if gaps else None

    def close(self):
        self.stop.set()
        for t in self.threads:
            t.join(timeout=60)
        for p in self.phones:
            p.close()


def send_what_fits(sel, line, timeout):
    """Writes on every flood socket that can take more of `line` now; a socket is let go once its
    line is out or it failed (its progress then reads -1)."""
    for key, _ in sel.select(timeout=timeout):
        sent = key.data
        try:
            sent[0] += key.fileobj.send(line[sent[0]:])
        except OSError:
            sent[0] = -1  # never connected, or dropped by the service
        if sent[0] < 0 or sent[0] >= len(line):
            sel.unregister(key.fileobj)


def accept_queue():
    """Connections the PC's TCP stack holds for the service's listener, not yet accepted."""
    out = subprocess.run(sysenv.in_ns(os.environ["BL_PC_NS"], "ss", "-ltnH", "sport", "=", ":%d" % sysenv.TCP_PORT),
                         stdout=subprocess.PIPE, text=True, check=True).stdout.split()
    return int(out[1]) if len(out) > 1 else 0


def flood_section(args, pid):
    resource.setrlimit(resource.RLIMIT_NOFILE, (20000, 20000))
    phone_dev = os.environ["BL_VETH_PC"][:-1] + "b"
    for addr in FLOOD_ADDRS + WATCHER_ADDRS:
        subprocess.run(["ip", "addr", "add", addr + "/24", "dev", phone_dev], stderr=subprocess.DEVNULL)
    watchers = Watchers(3)
    peak = [footprint.memory(pid)["rss"]]
    sampling = threading.Event()

    def sample():
        while not sampling.is_set():
            peak[0] = max(peak[0], footprint.memory(pid)["rss"])
            time.sleep(0.2)

    sampler = threading.Thread(target=sample)
    sampler.start()
    line = b"{" + b"x" * (60 * 1024)  # never finished
    sel = selectors.DefaultSelector()
    flood, progress = [], []
    start = time.monotonic()
    try:
        for n in range(6000):
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.bind((FLOOD_ADDRS[n % len(FLOOD_ADDRS)], 0))
            s.setblocking(False)
            try:
                s.connect_ex((os.environ["BL_PC_ADDR"], sysenv.TCP_PORT))
            except OSError:
                s.close()
                continue
            flood.append(s)
            progress.append([0])
            sel.register(s, selectors.EVENT_WRITE, progress[-1])
            # Write what each socket takes without waiting, so all of them hold their lines at once.
            send_what_fits(sel, line, timeout=0)
        sent_in = time.monotonic() - start
        # A phone comes while the flood's connections still knock and send.
        asked = time.monotonic()
        with sysenv.Phone(source=WATCHER_ADDRS[3]) as phone:
            connected_in = time.monotonic() - asked
            first = phone.read_json()
            waited = time.monotonic() - asked
        end = time.monotonic() + 10
        while sel.get_map() and time.monotonic() < end:
            send_what_fits(sel, line, timeout=0.2)
        # And one more once the burst is in: the flood's connections hold their unfinished lines and
        # the service has taken every connection the TCP stack held for it (until then a phone's
        # first knock finds the listen queue full and the stack drops it, whatever the service does).
        sysenv.wait_until(lambda: accept_queue() == 0, "the listen queue to be taken", limit=60)
        asked = time.monotonic()
        with sysenv.Phone(source=WATCHER_ADDRS[3]) as phone:
            held_connected_in = time.monotonic() - asked
            held_first = phone.read_json()
            held_waited = time.monotonic() - asked
        connected = 0
        for s in flood:
            try:
                s.getpeername()
                connected += 1
            except OSError:
                continue
        whole = sum(1 for sent in progress if sent[0] == len(line))
        time.sleep(3)
        gap = watchers.longest_gap(start)
        say("flood of 6000 connections from 100 addresses, each an unfinished 60 KiB line (asked for in %.1f s; %d "
            "connected, %d sent their whole line within 10 s): peak Rss %s; a new phone during the flood got its first "
            "snapshot after %.2f s, of which %.2f s before its connection was taken by the PC's TCP stack (%s); a new phone once "
            "the burst was in, the flood's connections held their lines and the listen queue was taken: after %.2f s, of which %.2f s before the TCP "
            "stack took it (%s); longest gap between the watching phones' snapshots %s; service alive: %s"
            % (sent_in, connected, whole, footprint.mib(peak[0]), waited, connected_in,
               "ok" if first and first.get("type") == "state" else "none", held_waited, held_connected_in,
               "ok" if held_first and held_first.get("type") == "state" else "none",
               "(a watcher was closed)" if gap is None else "%.2f s" % gap, args.service.alive()))
    finally:
        sampling.set()
        sampler.join(timeout=60)
        for s in flood:
            s.close()
        watchers.close()
    sysenv.wait_until(lambda: not phones_connected(), "the flood to be let go")


MOVE_ROUNDS, MOVES_PER_ROUND = 5, 2000


def move_figures(build_dir):
    """(median, p99) in ms of pointer moves from send to applied, and the moves Wine set back: the
    median over MOVE_ROUNDS runs of MOVES_PER_ROUND moves of tests/helpers/move_latency.exe, as
    one run's p99 rests on its slowest few moves and a single run varies by a third on this 2-core
    machine."""
    exe = os.path.join(build_dir, "tests", "helpers", "move_latency.exe")
    runs = []
    set_back = 0
    for _ in range(MOVE_ROUNDS):
        out = subprocess.run(sysenv.in_ns(os.environ["BL_PC_NS"], "wine", exe, str(MOVES_PER_ROUND)),
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, timeout=600).stdout
        found = re.search(r"latency median ([\d.]+) ms, p99 ([\d.]+) ms.*set back under Wine: (\d+)", out)
        if not found:
            raise RuntimeError("move_latency.exe: " + out)
        runs.append((float(found.group(1)), float(found.group(2))))
        set_back += int(found.group(3))
    return statistics.median(r[0] for r in runs), statistics.median(r[1] for r in runs), set_back


def wine_programs_ticks(comm):
    """CPU ticks of every process whose name begins with `comm`, together."""
    total = 0
    for entry in os.listdir("/proc"):
        try:
            with open("/proc/%s/comm" % entry) as f:
                if f.read().startswith(comm):
                    total += footprint.cpu_ticks(int(entry))
        except (OSError, ValueError):
            pass  # not a process, or one that ended meanwhile
    return total


def wait_programs_idle(comm, limit=120.0):
    """Waits until the programs named `comm` together use under 5 % of a core over a second: a
    Wine program's start-up takes CPU for seconds, and moves measured meanwhile would measure that.
    Returns the seconds waited."""
    start = time.monotonic()
    while time.monotonic() - start < limit:
        before = wine_programs_ticks(comm)
        time.sleep(1)
        if wine_programs_ticks(comm) - before < 0.05 * TICKS:
            break
    return time.monotonic() - start


def moves_section(args, pid):
    build_dir = os.environ["BL_BUILD_DIR"]
    quiet = move_figures(build_dir)
    say("pointer moves, quiet: median %.3f ms, p99 %.3f ms (medians of %d runs of %d moves; %d set back by a "
        "late echo under Wine)" % (quiet[0], quiet[1], MOVE_ROUNDS, MOVES_PER_ROUND, quiet[2]))
    windows = []
    stop = threading.Event()

    def connect_phones():
        while not stop.is_set():
            t0 = time.monotonic()
            try:
                with sysenv.Phone(timeout=20) as phone:
                    phone.read_line()
            except OSError:
                pass
            time.sleep(max(0.0, 0.05 - (time.monotonic() - t0)))

    try:
        for i in range(60):
            windows.append(sysenv.TestWindow("Bench window %d" % i).start())
        say("   the 60 windows settled in %.0f s" % wait_programs_idle("test_window"))
        connecter = threading.Thread(target=connect_phones)
        connecter.start()
        try:
            loaded = move_figures(build_dir)
        finally:
            stop.set()
            connecter.join(timeout=60)
        say("pointer moves, 60 windows open and 20 phones connecting per second: median %.3f ms, p99 %.3f ms "
            "(%.2fx the quiet p99; %d set back by a late echo under Wine)"
            % (loaded[0], loaded[1], loaded[1] / quiet[1], loaded[2]))
    finally:
        for w in windows:
            w.stop()


def run_inside(args):
    only = args.only.split(",") if args.only else SECTIONS
    args.standin = psenv.StandIn()
    args.service = sysenv.Service(env=args.standin.env()).start()
    try:
        pid = service_pid()
        for name in SECTIONS:
            if name in only:
                globals()[name + "_section"](args, pid)
    finally:
        args.service.stop()
        args.standin.remove()
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default="build/mingw")
    parser.add_argument("--window", type=float, default=15, help="seconds of each rate and CPU window")
    parser.add_argument("--only", default="", help="comma-separated sections: " + ",".join(SECTIONS))
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.inside:
        return run_inside(args)
    if os.geteuid() != 0:
        sys.exit("always_on.py creates network namespaces and must run as root")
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
