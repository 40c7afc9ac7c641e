"""The system-test world: a pc namespace where bramblink.exe runs under Wine on its own Xvfb
display, joined by a veth pair to a phone namespace where the test driver runs.

run.py builds the world once per run (World.up) and tears it down at the end (World.down);
the tests, running inside the phone namespace, reach it through the BL_* environment
variables and the helpers at the bottom of this file.
"""
import itertools
import json
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import time
import unittest

PC_ADDR = "10.77.0.1"
PHONE_ADDR = "10.77.0.2"
PREFIX_LEN = 24
TCP_PORT = 8765
UDP_PORT = 8766


# How long a program the tests start (Wine's tools, ip, ss, a helper) may take before it counts as hung.
PROGRAM_LIMIT = 60.0


def run(args, limit=PROGRAM_LIMIT, **kw):
    """subprocess.run with a deadline: a program still running after `limit` s is killed and
    fails the test with its command line, instead of hanging the run."""
    try:
        return subprocess.run(list(args), timeout=limit, **kw)
    except subprocess.TimeoutExpired:
        raise AssertionError("%s did not end within %d s" % (" ".join(map(str, args)), limit)) from None


def wait_process(proc, what, limit=PROGRAM_LIMIT):
    """proc.wait() with a deadline; the exit code."""
    try:
        return proc.wait(timeout=limit)
    except subprocess.TimeoutExpired:
        raise AssertionError("%s did not end within %d s" % (what, limit)) from None


def sh(*args, check=True, **kw):
    return run(args, check=check, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kw)


def in_ns(ns, *args):
    return ["ip", "netns", "exec", ns, *args]


def wine_env(prefix, display):
    env = dict(os.environ)
    env.update(WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=", DISPLAY=display,
               WINEARCH="win64")
    return env


def ensure_wine_prefix(prefix):
    """Creates the Wine prefix once (about 10 s); later runs reuse it."""
    if os.path.exists(os.path.join(prefix, "system.reg")):
        return
    print("Preparing the Wine prefix %s (first run only, about 10 to 30 s)..." % prefix, file=sys.stderr, flush=True)
    os.makedirs(prefix, exist_ok=True)
    env = wine_env(prefix, "")
    env.pop("DISPLAY")
    run(["wineboot", "-i"], limit=600, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    run(["wineserver", "-w"], limit=120, env=env, check=True)


class World:
    """Namespaces, display and wineserver of one test run."""

    def __init__(self, build_dir):
        self.build_dir = os.path.abspath(build_dir)
        tag = "bl%d" % os.getpid()
        self.pc_ns, self.phone_ns = tag + "pc", tag + "ph"
        self.veth_pc, self.veth_phone = tag + "a", tag + "b"
        self.prefix = os.path.join(self.build_dir, "wineprefix")
        self.xvfb = None
        self.display = None
        self.wineserver_up = False

    # -- building and tearing down --------------------------------------------------------

    def up(self):
        remove_stale_namespaces()
        ensure_wine_prefix(self.prefix)
        for ns in (self.pc_ns, self.phone_ns):
            sh("ip", "netns", "add", ns)
            sh(*in_ns(ns, "ip", "link", "set", "lo", "up"))
        sh("ip", "link", "add", self.veth_pc, "type", "veth", "peer", "name", self.veth_phone)
        sh("ip", "link", "set", self.veth_pc, "netns", self.pc_ns)
        sh("ip", "link", "set", self.veth_phone, "netns", self.phone_ns)
        for ns, dev, addr, peer in ((self.pc_ns, self.veth_pc, PC_ADDR, PHONE_ADDR),
                                    (self.phone_ns, self.veth_phone, PHONE_ADDR, PC_ADDR)):
            sh(*in_ns(ns, "ip", "addr", "add", "%s/%d" % (addr, PREFIX_LEN), "brd", "+", "dev", dev))
            sh(*in_ns(ns, "ip", "link", "set", dev, "up"))
            sh(*in_ns(ns, "ip", "route", "add", "default", "via", peer))
        self.start_display()
        self.start_wineserver()

    def start_display(self):
        # Xvfb picks a free display number and writes it to the pipe. It runs in the pc namespace,
        # next to Wine, so the abstract X socket is reachable too.
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(
            in_ns(self.pc_ns, "Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                  "-noreset"),
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(write_fd)
        with os.fdopen(read_fd, "rb", buffering=0) as f:
            try:
                number = PipeLines(f).read_line(limit=PROGRAM_LIMIT).decode().strip()
            except AssertionError:
                number = ""
        if not number:
            raise RuntimeError("Xvfb did not start within %d s" % PROGRAM_LIMIT)
        self.display = ":" + number

    def start_wineserver(self):
        # Wine creates sockets in the wineserver, so it must live in the pc namespace.
        run(in_ns(self.pc_ns, "wineserver", "-p"), env=self.env(), check=True)
        self.wineserver_up = True

    def stop_wineserver(self):
        if self.wineserver_up:
            try:
                run(in_ns(self.pc_ns, "wineserver", "-k"), env=self.env(), check=False,
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                run(["wineserver", "-w"], env=self.env(), check=False)
            except AssertionError as e:
                # Taking the world down goes on: the namespace's processes are killed next.
                print("note: %s" % e, file=sys.stderr, flush=True)
            self.wineserver_up = False

    def down(self):
        self.stop_wineserver()
        if self.xvfb:
            try:
                os.killpg(self.xvfb.pid, signal.SIGTERM)
                self.xvfb.wait(timeout=10)
            except (ProcessLookupError, subprocess.TimeoutExpired):
                pass
            self.xvfb = None
        for ns in (self.pc_ns, self.phone_ns):
            kill_namespace(ns)

    def env(self):
        env = wine_env(self.prefix, self.display or "")
        env.update(BL_PC_NS=self.pc_ns, BL_PHONE_NS=self.phone_ns, BL_PC_ADDR=PC_ADDR, BL_PHONE_ADDR=PHONE_ADDR,
                   BL_BUILD_DIR=self.build_dir, BL_VETH_PC=self.veth_pc)
        return env


def kill_namespace(ns):
    """Ends every process left in the namespace and removes it (the veth pair goes with it)."""
    pids = sh("ip", "netns", "pids", ns, check=False).stdout.split()
    for pid in pids:
        try:
            os.kill(int(pid), signal.SIGKILL)
        except (ProcessLookupError, ValueError):
            pass
    sh("ip", "netns", "del", ns, check=False)


# The namespaces a run makes, each named by its tag ("bl" and the driver's pid): the pc and phone
# namespaces (World), and the second LAN's phone (twolan.SecondLan).
RUN_NAMESPACE = re.compile(r"bl(\d+)(?:pc|ph|lan2)")


def remove_stale_namespaces():
    """Namespaces left by an earlier run that was killed outright (SIGKILL cannot be caught): only
    the ones a run makes, and only of a run whose process is gone."""
    listing = sh("ip", "netns", "list", check=False).stdout.split("\n")
    for line in listing:
        name = line.split(" ")[0]
        m = RUN_NAMESPACE.fullmatch(name)
        if m and not os.path.exists("/proc/" + m.group(1)):
            kill_namespace(name)


# -- helpers for the tests (they run inside the phone namespace) ------------------------------

def env_of_world():
    return dict(os.environ)


def exe_path(name="bramblink.exe"):
    return os.path.join(os.environ["BL_BUILD_DIR"], name)


class PipeLines:
    """The lines a helper program writes to an unbuffered pipe (Popen with bufsize=0), each waited
    for with a deadline."""

    def __init__(self, pipe):
        self.fd = pipe.fileno()
        self.buf = b""

    def read_line(self, limit=60.0):
        """The next line as bytes without its line feed. The limit only keeps a broken run from
        hanging."""
        end = time.monotonic() + limit
        while b"\n" not in self.buf:
            left = end - time.monotonic()
            if left <= 0:
                raise AssertionError("no line from the helper program within %d s" % limit)
            if select.select([self.fd], [], [], left)[0]:
                chunk = os.read(self.fd, 4096)
                if not chunk:
                    raise AssertionError("the helper program closed its output")
                self.buf += chunk
        line, _, self.buf = self.buf.partition(b"\n")
        return line


def kill_group(proc):
    """Ends a process started with start_new_session and everything it started."""
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    wait_process(proc, "a killed process group")


class Service:
    """bramblink.exe running under Wine in the pc namespace."""
    runs = itertools.count()
    stopped_runs = set()  # the marks of every service stopped so far

    def __init__(self, exe=None, ns=None, env=None, cwd=None):
        """`env`: extra environment variables for the service (WINEPATH, ...); `cwd`: its current
        directory."""
        self.exe = exe or exe_path()
        self.ns = ns or os.environ["BL_PC_NS"]
        # Wine hands the environment on to the programs the service starts, so this names them.
        self.run_id = "%d.%d" % (os.getpid(), next(Service.runs))
        self.env = dict(os.environ, **(env or {}), BL_SERVICE_RUN=self.run_id)
        self.cwd = cwd
        self.proc = None

    def start(self, wait_for_port=True):
        Service.end_left_behind()
        self.proc = subprocess.Popen(in_ns(self.ns, "wine", self.exe), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, start_new_session=True, env=self.env, cwd=self.cwd)
        if wait_for_port:
            wait_until(lambda: {TCP_PORT, UDP_PORT} <= bound_ports(self.ns), "the service to bind its ports")
            wait_until(lambda: port_open(os.environ["BL_PC_ADDR"], TCP_PORT), "the service to listen")
        return self

    def alive(self):
        return self.proc is not None and self.proc.poll() is None

    def stop(self):
        if self.proc is None:
            return
        kill_group(self.proc)
        self.proc = None
        # A PowerShell the service was just starting (a tool query, say) lives on in a session of
        # its own. Under Wine such an orphan can hang for good in its start-up and keep the desktop
        # process from ever starting again, so the tray of every later service stays empty. The
        # console host Wine starts for it in a session of its own does the same when left behind,
        # and may come up only after this service has gone: the next start looks again.
        Service.stopped_runs.add(self.run_id)
        Service.end_left_behind()
        # The wineserver owns the sockets and lets go of them once it has noticed the death. Now and
        # then Wine 8 keeps a dead process's UDP socket bound for minutes; then a fresh wineserver
        # gives the next service free ports.
        def ports_free():
            return not {TCP_PORT, UDP_PORT} & bound_ports(self.ns)
        try:
            wait_until(ports_free, "the service's ports to be free", limit=10)
        except AssertionError:
            print("note: ports still bound 10 s after the service ended; restarting the wineserver",
                  file=sys.stderr, flush=True)
            run(in_ns(self.ns, "wineserver", "-k"), stderr=subprocess.DEVNULL)
            run(["wineserver", "-w"])
            run(in_ns(self.ns, "wineserver", "-p"), check=True)
            wait_until(ports_free, "the service's ports to be free")

    @staticmethod
    def end_left_behind(programs=(b"powershell.exe", b"conhost.exe")):
        """Ends the PowerShells and console hosts that stopped services started."""
        marks = {("BL_SERVICE_RUN=" + run).encode() for run in Service.stopped_runs}
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    command = f.read().lower()
                if not any(p in command for p in programs):
                    continue
                with open("/proc/%s/environ" % pid, "rb") as f:
                    if not marks & set(f.read().split(b"\0")):
                        continue
                os.kill(int(pid), signal.SIGKILL)
            except (OSError, ProcessLookupError):
                continue

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


class ServiceTestCase(unittest.TestCase):
    """Tests of one class share one running service."""

    @classmethod
    def setUpClass(cls):
        cls.service = Service().start()

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()


def namespace_processes(ns):
    """The command lines of the processes in namespace `ns`, one per line, for a failure message."""
    lines = []
    for pid in sh("ip", "netns", "pids", ns, check=False).stdout.split():
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                command = f.read().replace(b"\0", b" ").decode(errors="replace")[:160]
            with open("/proc/%s/environ" % pid, "rb") as f:
                mark = [v.decode() for v in f.read().split(b"\0") if v.startswith(b"BL_SERVICE_RUN=")]
            lines.append("%s %s %s" % (pid, command, " ".join(mark)))
        except OSError:
            continue
    return "\n".join(lines)


def bound_ports(ns):
    """Local TCP listening and UDP ports bound in the namespace."""
    out = run(in_ns(ns, "ss", "-tulnH"), stdout=subprocess.PIPE, text=True, check=True).stdout
    return {int(line.split()[4].rsplit(":", 1)[1]) for line in out.splitlines() if line.strip()}


def port_open(host, port):
    try:
        with socket.create_connection((host, port), timeout=1):
            return True
    except OSError:
        return False


class ProgramFailed(AssertionError):
    """A program the tests use to look at the pc (not the service) ended with an error. Under load
    Wine now and then fails to start one, so a wait asks again rather than giving up at once."""


def wait_until(cond, what, limit=60.0, explain=None):
    """Waits for a condition; the limit only keeps a broken run from hanging. A look that failed
    counts as not yet; if the wait gives up, its message names the last failure and what
    `explain()` returns."""
    end = time.monotonic() + limit
    failure = None
    while True:
        try:
            if cond():
                return
            failure = None
        except ProgramFailed as e:
            failure = e
        if time.monotonic() > end:
            message = "gave up waiting for " + what
            if failure is not None:
                message += " (%s)" % failure
            if explain is not None:
                message += "\n" + explain()
            raise AssertionError(message)
        time.sleep(0.05)


def retry_until(action, cond, what, every=1.0, limit=60.0):
    """Does `action`, then waits up to `every` seconds for `cond`, and again until `cond` holds:
    for a state that an action brings about only once the service has noticed something
    (a lost attempt is simply repeated). The limit only keeps a broken run from hanging."""
    end = time.monotonic() + limit
    while True:
        action()
        turn_end = min(end, time.monotonic() + every)
        while time.monotonic() < turn_end:
            if cond():
                return
            time.sleep(0.05)
        if time.monotonic() >= end:
            raise AssertionError("gave up waiting for " + what)


class Phone:
    """A phone connection speaking newline-delimited JSON."""

    def __init__(self, host=None, port=TCP_PORT, timeout=60.0, source=None, rcvbuf=None):
        """`rcvbuf`: the receive buffer asked for before connecting (the window the phone offers)."""
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if rcvbuf is not None:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
        self.sock.settimeout(timeout)
        if source:
            self.sock.bind((source, 0))
        self.sock.connect((host or os.environ["BL_PC_ADDR"], port))
        self.buf = b""

    def read_line(self):
        """The next line as bytes without its line feed; None when the service closed."""
        while b"\n" not in self.buf:
            try:
                chunk = self.sock.recv(65536)
            except socket.timeout:
                raise AssertionError("no line from the service within %d s" % self.sock.gettimeout()) from None
            if not chunk:
                return None
            self.buf += chunk
        line, _, self.buf = self.buf.partition(b"\n")
        return line

    def read_json(self):
        line = self.read_line()
        return None if line is None else json.loads(line)

    def drain(self):
        """Every whole line that has already arrived, without waiting for more."""
        timeout = self.sock.gettimeout()
        self.sock.setblocking(False)
        try:
            while True:
                try:
                    chunk = self.sock.recv(65536)
                except BlockingIOError:
                    break
                if not chunk:
                    break
                self.buf += chunk
        finally:
            self.sock.settimeout(timeout)
        *lines, self.buf = self.buf.split(b"\n")
        return lines

    def read_until_closed(self, limit=60.0):
        """Reads until the service closes the connection; returns the lines it sent before. The
        limit only keeps a broken run from hanging."""
        lines = []
        end = time.monotonic() + limit
        while (line := self.read_line()) is not None:
            if time.monotonic() > end:
                raise AssertionError("the service kept the connection open")
            lines.append(line)
        return lines

    def send(self, data):
        self.sock.sendall(data if isinstance(data, bytes) else data.encode())

    def send_cmd(self, **fields):
        self.send(json.dumps(fields) + "\n")

    def close(self):
        self.sock.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class HelperProgram:
    """A helper program of the tests started in the pc namespace; its subclass's start() sets
    self.proc. Used as a context manager, it is ended with its whole process group."""
    proc = None

    def stop(self):
        if self.proc:
            kill_group(self.proc)
            self.proc = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


class TestWindow(HelperProgram):
    """tests/helpers/test_window.exe in the pc namespace: a visible window of the given class and
    title that comes to the foreground. With `exe_name` it runs as a copy under that file name,
    so that it also stands for that application's executable."""

    def __init__(self, title, class_name="BramblinkTestWindow", exe_name=None):
        self.title, self.class_name, self.exe_name = title, class_name, exe_name
        self.proc = None

    def start(self):
        helper = os.path.join(os.environ["BL_BUILD_DIR"], "tests", "helpers", "test_window.exe")
        exe = helper
        if self.exe_name:
            folder = os.path.join(os.environ["BL_BUILD_DIR"], "tests", "helpers", "as", self.exe_name)
            os.makedirs(folder, exist_ok=True)
            exe = os.path.join(folder, self.exe_name)
            shutil.copyfile(helper, exe)
        self.proc = subprocess.Popen(
            in_ns(os.environ["BL_PC_NS"], "wine", exe, self.class_name.encode().hex(), self.title.encode().hex()),
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        return self


def snapshot_after_commands(phone, what="the commands sent so far", limit=60.0):
    """Flips the modelled play state through `phone` and reads until a snapshot shows it. One
    phone's commands run in arrival order, so that snapshot was built after every command the
    phone sent before. Returns the lines read before it and the snapshot."""
    before = None
    skipped = []
    end = time.monotonic() + limit
    while before is None:
        line = phone.read_line()
        if line is None:
            raise AssertionError("the service closed the connection while waiting for " + what)
        skipped.append(line)
        message = json.loads(line)
        if message["type"] == "state":
            before = message["isPlaying"]
        if time.monotonic() > end:
            raise AssertionError("no snapshot while waiting for " + what)
    phone.send_cmd(action="media.play_pause")
    while time.monotonic() < end:
        line = phone.read_line()
        if line is None:
            raise AssertionError("the service closed the connection while waiting for " + what)
        message = json.loads(line)
        if message["type"] == "state" and message["isPlaying"] != before:
            return skipped, message
        skipped.append(line)
    raise AssertionError("gave up waiting for a snapshot after " + what)


def common_stretch(phones, length, limit=60.0):
    """Reads the phones, one line from each in turn, until `length` consecutive lines of the first
    phone's stream appear unbroken and in the same order in every other phone's stream; returns
    the streams read. Phones join the broadcast at their own moments, so the streams start apart;
    however slowly they joined, the lines broadcast once all were in are common to all."""
    streams = [[] for _ in phones]
    end = time.monotonic() + limit
    while time.monotonic() < end:
        for phone, stream in zip(phones, streams):
            line = phone.read_line()
            if line is None:
                raise AssertionError("the service closed a phone's connection")
            stream.append(line)
        first = streams[0]
        for i in range(len(first) - length + 1):
            stretch = first[i:i + length]
            if all(contains_run(stream, stretch) for stream in streams[1:]):
                return streams
    raise AssertionError("no stretch of %d lines reached every phone whole and in order within %d s"
                         % (length, limit))


def contains_run(seq, run):
    """Whether `run` appears in `seq` as consecutive items."""
    return any(seq[i:i + len(run)] == run for i in range(len(seq) - len(run) + 1))


def service_turns(phone, count):
    """Reads `count` periodic snapshots: for a check of absence, a span counted in the service's
    own turns (each at least 500 ms of its time), so that a slow machine cannot shorten it the way
    it shortens a sleep. Lines already waiting do not count."""
    phone.drain()
    for _ in range(count):
        if phone.read_line() is None:
            raise AssertionError("the service closed the connection")


def beacon_turns(count, limit=60.0):
    """Waits for `count` beacons of the service: for a check of absence while no phone is
    connected, a span counted in the service's own turns (one beacon every 1.5 s of its time)."""
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("0.0.0.0", UDP_PORT))
    s.settimeout(limit)
    with s:
        seen = 0
        end = time.monotonic() + limit
        while seen < count:
            if time.monotonic() > end:
                raise AssertionError("fewer than %d beacons within %d s" % (count, limit))
            try:
                _, sender = s.recvfrom(2048)
            except socket.timeout:
                raise AssertionError("no beacon within %d s" % limit) from None
            seen += sender[0] == os.environ["BL_PC_ADDR"]


def wait_for_snapshot(phone, cond, what, limit=60.0):
    """Reads snapshots until one satisfies `cond`; returns it. The limit only keeps a broken run
    from hanging."""
    end = time.monotonic() + limit
    last = None
    while time.monotonic() < end:
        last = phone.read_json()
        if last is None:
            raise AssertionError("the service closed the connection while waiting for " + what)
        if cond(last):
            return last
    raise AssertionError("gave up waiting for %s; last snapshot: %s" % (what, json.dumps(last, ensure_ascii=False)))
