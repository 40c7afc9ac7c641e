"""The stand-in powershell.exe of the Photoshop system tests (tests/helpers/powershell.cpp): the
environment that puts it first on the service's executable search path, the tool name it answers,
and what it logged: the persistent hosts with their arguments and lines, and the tool queries."""
import base64
import glob
import os
import shutil
import tempfile
import unittest

from sysenv import Service


def helpers_dir():
    return os.path.join(os.environ["BL_BUILD_DIR"], "tests", "helpers")


def windows_path(unix_path):
    """The path as a Wine program sees it: Wine maps the Unix root to drive Z:."""
    return "Z:" + os.path.abspath(unix_path).replace("/", "\\")


def wine_powershell_stub():
    """Where Wine keeps its own powershell.exe, last on the search path."""
    return os.path.join(os.environ["WINEPREFIX"], "drive_c", "windows", "system32", "WindowsPowerShell", "v1.0",
                        "powershell.exe")


def decode_args(hexes):
    return [bytes.fromhex(h).decode() for h in hexes]


class StandIn:
    """A log folder for the stand-in and the environment that makes the service find it."""

    def __init__(self, on_path=True):
        self.dir = tempfile.mkdtemp(prefix="bl-ps-", dir=helpers_dir())
        self.on_path = on_path

    def env(self):
        env = {"BL_PS_DIR": windows_path(self.dir)}
        if self.on_path:
            env["WINEPATH"] = windows_path(helpers_dir())
        return env

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def answer_tool(self, text, status=0):
        """What the next tool queries print, and their exit status."""
        with open(os.path.join(self.dir, "tool.txt.tmp"), "w", newline="") as f:
            f.write("%d\n%s" % (status, text))
        os.replace(os.path.join(self.dir, "tool.txt.tmp"), os.path.join(self.dir, "tool.txt"))

    def queries(self):
        """(program path, arguments) of every tool query so far."""
        try:
            with open(os.path.join(self.dir, "queries.log"), encoding="ascii") as f:
                lines = f.read().splitlines()
        except FileNotFoundError:
            return []
        out = []
        for line in lines:
            parts = line.split(" ")[1:]
            out.append((bytes.fromhex(parts[0]).decode(), decode_args(parts[1:])))
        return out

    def hosts(self):
        """Every persistent host started so far, oldest first: a dict with its program path, its
        arguments, the scripts it received (decoded) and whether it saw its input end."""
        hosts = []
        for path in sorted(glob.glob(os.path.join(self.dir, "host-*.log")), key=os.path.getmtime):
            with open(path, encoding="ascii") as f:
                lines = f.read().splitlines()
            host = {"exe": None, "args": [], "raw": [], "scripts": [], "ended": False, "log": path}
            for line in lines:
                kind, _, rest = line.partition(" ")
                if kind == "exe":
                    host["exe"] = rest
                elif kind == "arg":
                    host["args"].append(bytes.fromhex(rest).decode())
                elif kind == "line":
                    host["raw"].append(rest)
                    host["scripts"].append(base64.b64decode(rest, validate=True).decode())
                elif kind == "end":
                    host["ended"] = True
            hosts.append(host)
        return hosts

    def scripts(self):
        return [s for h in self.hosts() for s in h["scripts"]]

    def query_pids(self):
        """The Linux process ids of the tool queries running now: Wine processes started with this
        log folder in their environment whose command line names powershell.exe but is no
        persistent host (-STA)."""
        marker = ("BL_PS_DIR=" + windows_path(self.dir)).encode()
        pids = set()
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    cmdline = f.read()
                if b"powershell.exe" not in cmdline.lower() or b"-STA" in cmdline:
                    continue
                with open("/proc/%s/environ" % pid, "rb") as f:
                    if marker not in f.read().split(b"\0"):
                        continue
                if process_state(pid) not in ("Z", "X", None):
                    pids.add(int(pid))
            except OSError:
                continue
        return pids


def process_state(pid):
    """The state letter of a Linux process (R, S, T, Z, ...), or None when it is gone."""
    fields = stat_fields(pid)
    return fields[0] if fields else None


def start_time(pid):
    """When a Linux process started, in clock ticks since boot (0 when it is gone)."""
    fields = stat_fields(pid)
    return int(fields[19]) if fields else 0


def stat_fields(pid):
    """The fields of /proc/PID/stat after the command name (state first), or None."""
    try:
        with open("/proc/%s/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()
    except (OSError, IndexError):
        return None


class StandInServiceTest(unittest.TestCase):
    """A test with the stand-in first on the path of a service started for it."""

    def setUp(self):
        self.standin = StandIn()
        self.service = Service(env=self.standin.env()).start()

    def tearDown(self):
        self.service.stop()
        self.standin.remove()
