"""Quitting from the tray while phones stream and send: every run ends with exit status 0 and no
crash on standard error (Wine reports a crash in any thread there, even when the status is 0). Wine's
own notes about the machine, such as its sound library finding no card, are no crash. (Ending the
process while a task was inside the sound or graphics libraries once crashed Wine in one run of
twenty on a loaded machine; the quit now waits for such work first.)

Standard error goes to a file and the test waits for the process, not for the end of its output:
Wine's own background processes (the desktop process that a run may start anew) inherit the
program's standard error and can hold a pipe open long after the program has ended."""
import json
import os
import subprocess
import tempfile
import threading
import unittest

import shellprobe
import sysenv
from sysenv import Phone, TCP_PORT, UDP_PORT, wait_until

ID_TRAY_QUIT = 1003
RUNS = 20
PHONES = 10


def is_crash_report(line):
    """Whether a line of Wine's standard error reports a crash or an error of the program rather than
    a note about the machine (ALSA finding no sound card under Xvfb)."""
    return not line.startswith("ALSA lib ") and bool(line.strip())


def busy_phone(stop):
    """A phone that streams the screen and sends commands until told to stop or dropped."""
    try:
        with Phone() as phone:
            phone.sock.sendall(b'{"action":"trackpad.stream_start","text":"full"}\n')
            while not stop.is_set():
                phone.sock.sendall(b'{"action":"mouse.move","text":"3,2"}\n{"action":"media.play_pause"}\n')
                if phone.read_line() is None:
                    return
    except OSError:
        pass  # the service went away under the phone, as it should


class QuitTest(unittest.TestCase):
    def test_twenty_quits_under_load_end_cleanly(self):
        ns = os.environ["BL_PC_NS"]
        for run in range(RUNS):
            err_file = tempfile.TemporaryFile()
            proc = subprocess.Popen(sysenv.in_ns(ns, "wine", sysenv.exe_path()), stdout=subprocess.DEVNULL,
                                    stderr=err_file, start_new_session=True, env=dict(os.environ))
            stop = threading.Event()
            phones = [threading.Thread(target=busy_phone, args=(stop,)) for _ in range(PHONES)]
            try:
                wait_until(lambda: {TCP_PORT, UDP_PORT} <= sysenv.bound_ports(ns), "the service to bind its ports")
                wait_until(lambda: sysenv.port_open(os.environ["BL_PC_ADDR"], TCP_PORT), "the service to listen")
                for t in phones:
                    t.start()
                shellprobe.command(ID_TRAY_QUIT)
                proc.wait(timeout=60)
                err_file.seek(0)
                err = err_file.read()
                crashes = [line for line in err.decode(errors="replace").splitlines() if is_crash_report(line)]
                # Both in one check, so that a bad status comes with what Wine said about it.
                self.assertEqual((proc.returncode, crashes), (0, []), "run %d" % run)
            finally:
                stop.set()
                for t in phones:
                    if t.is_alive():
                        t.join(timeout=60)
                if proc.poll() is None:
                    sysenv.kill_group(proc)
                wait_until(lambda: not {TCP_PORT, UDP_PORT} & sysenv.bound_ports(ns), "both ports to be free")
                err_file.close()


if __name__ == "__main__":
    unittest.main()
