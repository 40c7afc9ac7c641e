"""Helpers of the command system tests: the input recorder window, the argument-logging stand-in
program, shortcuts and the cursor, all run under Wine in the pc namespace."""
import os
import shutil
import subprocess
import uuid

from sysenv import HelperProgram, in_ns, wait_until


# A typed character arrives as a VK_PACKET key press around its WM_CHAR.
MARK_KEYS = ("KEYDOWN E7", "KEYUP E7")


def helpers_dir():
    return os.path.join(os.environ["BL_BUILD_DIR"], "tests", "helpers")


def drive_c():
    return os.path.join(os.environ["WINEPREFIX"], "drive_c")


def wine_user_dir():
    users = os.path.join(drive_c(), "users")
    return os.path.join(users, next(u for u in os.listdir(users) if u not in ("Public", "public")))


def windows_path(unix_path):
    """The path as a Wine program sees it: Wine maps the Unix root to drive Z:."""
    return "Z:" + os.path.abspath(unix_path).replace("/", "\\")


def to_hex(text):
    return text.encode().hex()


def run_wine(*args):
    """Runs a Wine program in the pc namespace to its end."""
    subprocess.run(in_ns(os.environ["BL_PC_NS"], "wine", *args), check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=120)


def set_cursor(x, y):
    run_wine(os.path.join(helpers_dir(), "set_cursor.exe"), str(x), str(y))


def make_shortcut(lnk_path, target_windows_path, arguments=""):
    os.makedirs(os.path.dirname(lnk_path), exist_ok=True)
    run_wine(os.path.join(helpers_dir(), "make_shortcut.exe"), to_hex(windows_path(lnk_path)),
             to_hex(target_windows_path), to_hex(arguments))


def place_program(path):
    """Puts a copy of the argument-logging stand-in at `path` (a Unix path inside the prefix) and
    returns it; its log is `path` + ".log"."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    shutil.copyfile(os.path.join(helpers_dir(), "argv_logger.exe"), path)
    if os.path.exists(path + ".log"):
        os.remove(path + ".log")
    return path


def started_args(path):
    """The argument lists the stand-in at `path` was started with, one list per start."""
    try:
        with open(path + ".log", encoding="ascii") as f:
            lines = f.read().splitlines()
    except FileNotFoundError:
        return []
    return [[("" if h == "-" else bytes.fromhex(h).decode()) for h in line.split()[1:]] for line in lines]


def wait_for_starts(path, count, what):
    wait_until(lambda: len(started_args(path)) >= count, what)
    return started_args(path)


class Recorder(HelperProgram):
    """tests/helpers/input_recorder.exe: a window that logs the input messages it receives. By
    default it covers the screen and has the focus; `minimised` makes it a small window that
    minimises itself. With `exe_name` it runs as a copy under that name, to stand for that
    application."""

    def __init__(self, title="Input recorder", minimised=False, exe_name=None):
        self.title, self.minimised, self.exe_name = title, minimised, exe_name
        self.proc = None
        logs = os.path.join(helpers_dir(), "logs")
        os.makedirs(logs, exist_ok=True)
        self.log = os.path.join(logs, "recorder-%s.log" % uuid.uuid4().hex)
        self.marks = 0

    def start(self):
        exe = os.path.join(helpers_dir(), "input_recorder.exe")
        if self.exe_name:
            folder = os.path.join(helpers_dir(), "as", self.exe_name)
            os.makedirs(folder, exist_ok=True)
            copy = os.path.join(folder, self.exe_name)
            shutil.copyfile(exe, copy)
            exe = copy
        args = [exe, to_hex(windows_path(self.log)), to_hex(self.title)] + (["min"] if self.minimised else [])
        self.proc = subprocess.Popen(in_ns(os.environ["BL_PC_NS"], "wine", *args), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, start_new_session=True)
        self.wait_for(lambda lines: "ready" in lines and "activated" in lines, "the recorder window")
        if self.minimised:
            self.wait_for(lambda lines: "minimised" in lines, "the recorder to minimise")
        return self

    def lines(self):
        try:
            with open(self.log, encoding="ascii") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def since(self, start, prefixes=None):
        lines = self.lines()[start:]
        if prefixes:
            lines = [line for line in lines if line.startswith(prefixes)]
        return lines

    def wait_for(self, cond, what, limit=60.0):
        wait_until(lambda: cond(self.lines()), what, limit)
        return self.lines()

    def wait_since(self, start, count, prefixes, what):
        """Waits until at least `count` lines starting with one of `prefixes` came after line
        `start`; returns them. Whether more follow shows only against a mark (events_until_mark)."""
        wait_until(lambda: len(self.since(start, prefixes)) >= count, what)
        return self.since(start, prefixes)

    def mark(self, phone, limit=60.0):
        """Types a mark through `phone`, a private-use character that no case types, and waits
        until the window has it. One phone's commands run in arrival order and their input reaches
        the window in order, so every line that input from the phone's earlier commands makes comes
        before the mark, and every line from its later commands after it. Returns the position
        just after the mark."""
        self.marks += 1
        char = 0xE000 + self.marks
        phone.send_cmd(action="kbd.type", text=chr(char))
        line = "CHAR %04X" % char
        lines = self.wait_for(lambda ls: line in ls, "the mark %s" % line, limit)
        return lines.index(line) + 1

    def events_until_mark(self, start, phone, prefixes, limit=60.0):
        """The lines starting with one of `prefixes` between position `start` and a new mark typed
        through `phone`, without the marks' own key lines (VK_PACKET, E7); and the position after
        that mark, for the next case. These are exactly the input the phone's commands sent in
        between made, however late any of it arrives."""
        end = self.mark(phone, limit)
        lines = [line for line in self.lines()[start:end - 1] if line.startswith(prefixes)]
        return [line for line in lines if line not in MARK_KEYS], end
