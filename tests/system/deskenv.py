"""A desk of two monitors for the system tests, beside the run's own one-monitor world: an Xvfb
of 3200 x 1080 as the host display and on it Xephyr with two screens joined by Xinerama, 1920 x
1080 at 0,0 (the primary) and 1280 x 1024 right of it at 1920,0. It gets a Wine prefix and a
wineserver of its own, so the other tests' prefix and desktop stay as they are.

Wine's X11 driver asks XRandR for the monitors first, and Xephyr's XRandR reports one screen the
size of the whole root window; with the prefix value HKCU\\Software\\Wine\\X11 Driver
UseXRandR = "N" it asks Xinerama instead and reports the two monitors. The value is written, and
the wineserver started afresh, before any program of this desk runs, since Wine reads the
monitors when its desktop starts.
"""
import os
import signal
import subprocess

from sysenv import PROGRAM_LIMIT, PipeLines, ensure_wine_prefix, in_ns, kill_group, run, wine_env

HOST_SIZE = "3200x1080"
SCREENS = ("1920x1080+0+0", "1280x1024+1920+0")


def start_x_server(ns, argv, env=None):
    """Starts an X server that writes its display number to a pipe (-displayfd); returns the
    process and ":N"."""
    read_fd, write_fd = os.pipe()
    proc = subprocess.Popen(in_ns(ns, *argv, "-displayfd", str(write_fd), "-nolisten", "tcp", "-noreset"),
                            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True, env=env)
    os.close(write_fd)
    with os.fdopen(read_fd, "rb", buffering=0) as f:
        try:
            number = PipeLines(f).read_line(limit=PROGRAM_LIMIT).decode().strip()
        except AssertionError:
            number = ""
    if not number:
        kill_group(proc)
        raise RuntimeError("%s gave no display number within %d s" % (argv[0], PROGRAM_LIMIT))
    return proc, ":" + number


class TwoMonitorDesk:
    def __init__(self):
        self.ns = os.environ["BL_PC_NS"]
        self.prefix = os.path.join(os.environ["BL_BUILD_DIR"], "wineprefix-two-monitors")
        self.servers = []
        self.display = None
        self.wineserver_up = False

    def up(self):
        ensure_wine_prefix(self.prefix)
        host, host_display = start_x_server(self.ns, ["Xvfb", "-screen", "0", HOST_SIZE + "x24"])
        self.servers.append(host)
        argv = ["Xephyr"]
        for screen in SCREENS:
            argv += ["-screen", screen]
        argv.append("+xinerama")
        nested, self.display = start_x_server(self.ns, argv, env=dict(os.environ, DISPLAY=host_display))
        self.servers.append(nested)
        self.wine("reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "UseXRandR", "/t", "REG_SZ", "/d", "N", "/f")
        # A fresh wineserver, so that the desktop starts with the value in place.
        self.stop_wineserver()
        self.start_wineserver()
        return self

    def env(self):
        """The environment for a program on this desk (Service(env=...), helpers)."""
        env = wine_env(self.prefix, self.display)
        return {k: env[k] for k in ("WINEPREFIX", "DISPLAY", "WINEDEBUG", "WINEDLLOVERRIDES", "WINEARCH")}

    def full_env(self):
        return dict(os.environ, **self.env())

    def start_wineserver(self):
        # Wine creates sockets in the wineserver, so it lives in the pc namespace.
        run(in_ns(self.ns, "wineserver", "-p"), env=self.full_env(), check=True)
        self.wineserver_up = True

    def stop_wineserver(self):
        run(in_ns(self.ns, "wineserver", "-k"), env=self.full_env(), check=False, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        run(["wineserver", "-w"], env=self.full_env(), check=False)
        self.wineserver_up = False

    def wine(self, *args):
        if not self.wineserver_up:
            self.start_wineserver()
        run(in_ns(self.ns, "wine", *args), limit=120, env=self.full_env(), check=True, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)

    def down(self):
        self.stop_wineserver()
        for proc in reversed(self.servers):
            try:
                os.killpg(proc.pid, signal.SIGTERM)
                proc.wait(timeout=10)
            except (ProcessLookupError, subprocess.TimeoutExpired):
                pass
        self.servers = []
