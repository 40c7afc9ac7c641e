"""The Photoshop tool poller in the real bramblink.exe under Wine: the stand-in powershell.exe,
found first on the search path, answers the tool query, and its answer decides the context mode
of the next snapshots while a window playing Photoshop is in front."""
import os
import shutil
import signal
import time
import unittest

import shellprobe
from cmdenv import Recorder
from psenv import StandIn, StandInServiceTest, helpers_dir, process_state, start_time, wine_powershell_stub
from sysenv import Phone, Service, TestWindow, beacon_turns, service_turns, wait_for_snapshot, wait_until

ID_BTN_TOGGLE = 2002  # the control window's pause/resume button
PHOTOSHOP = ("poster.psd @ 50% (Layer 1, RGB/8)", "Photoshop", "photoshop.exe")
QUERY = ('try { $app = [Runtime.InteropServices.Marshal]::GetActiveObject("Photoshop.Application"); '
         'Write-Output $app.CurrentTool } catch {}')


def mode_is(mode):
    return lambda s: s["contextMode"] == mode


def snapshot_built_from_now(phone):
    """A snapshot the service built after this call: what has arrived is dropped, and the next one
    may have been on its way already, so the one after it is taken (snapshots come a period
    apart)."""
    phone.drain()
    wait_for_snapshot(phone, lambda s: True, "a snapshot")
    return wait_for_snapshot(phone, lambda s: True, "a second snapshot")


def signal_all(pids, sig):
    for pid in pids:
        try:
            os.kill(pid, sig)
        except ProcessLookupError:
            pass


class ToolPollerTest(StandInServiceTest):
    def wait_queries(self, more_than, what):
        wait_until(lambda: len(self.standin.queries()) > more_than, what)
        return self.standin.queries()

    def test_tool_name_decides_the_context_mode(self):
        with Phone() as phone, TestWindow(*PHOTOSHOP):
            self.standin.answer_tool("  TypeCreateOrEditTool \r\n")
            wait_for_snapshot(phone, mode_is("photoshop_text"), "the text page")
            exe, args = self.standin.queries()[0]
            self.assertTrue(exe.lower().endswith("\\tests\\helpers\\powershell.exe"), exe)
            self.assertEqual(args, ["-NoProfile", "-NonInteractive", "-WindowStyle", "Hidden", "-Command", QUERY])

            self.standin.answer_tool("RectangleTool\n")
            wait_for_snapshot(phone, mode_is("photoshop_shape"), "the shape page")
            self.standin.answer_tool("moveTool")
            wait_for_snapshot(phone, mode_is("photoshop"), "the general page")

            # A failing query and an empty answer change nothing.
            for text, status in (("typeCreateOrEditTool", 1), ("", 0), (" \r\n", 0)):
                self.standin.answer_tool(text, status)
                seen = len(self.standin.queries())
                # Two more: the first has been answered once the second starts (one query at a time).
                self.wait_queries(seen + 1, "two more queries")
                snapshot = snapshot_built_from_now(phone)
                self.assertEqual(snapshot["contextMode"], "photoshop", (text, status))

    def hold_next_query(self, limit=60.0):
        """Stops the next tool query while it runs (SIGSTOP to its Wine processes: the stand-in and
        the short-lived process Wine may fork beside it) and returns their process ids: the poller
        waits for its query, so none other starts until they are let go."""
        end = time.monotonic() + limit
        while time.monotonic() < end:
            pids = self.standin.query_pids()
            signal_all(pids, signal.SIGSTOP)
            # A query that was already ending may end all the same; then take the next one.
            wait_until(lambda: all(process_state(pid) in ("T", "Z", "X", None) for pid in pids), "the query to stop")
            if pids and process_state(min(pids, key=start_time)) == "T":
                return pids
            signal_all(pids, signal.SIGCONT)
            time.sleep(0.01)
        raise AssertionError("no tool query to hold within %d s" % limit)

    def next_query_seen(self, held, limit=60.0):
        """Waits for the query after the held one (let go by now); returns when it was first seen,
        as a process or as its log line: never before the poller decided to run it."""
        wait_until(lambda: all(process_state(pid) in ("Z", "X", None) for pid in held), "the held query to end")
        logged = len(self.standin.queries())  # the held one has logged before it ended
        end = time.monotonic() + limit
        while time.monotonic() < end:
            if self.standin.query_pids() - held or len(self.standin.queries()) > logged:
                return time.monotonic()
            time.sleep(0.01)
        raise AssertionError("no query after the held one within %d s" % limit)

    def test_queries_go_on_after_a_photoshop_action(self):
        self.standin.answer_tool("typeTool")
        with Phone() as phone, Recorder(exe_name="photoshop.exe") as rec:
            wait_for_snapshot(phone, mode_is("photoshop_text"), "the text page")
            # The tool command arrives while the poller is held inside a query, so the next
            # query is surely decided after it; the poller still goes on. (How long it keeps
            # quiet after an action is a figure of bench/service_rates.py and pinned by the native
            # tests on a held clock. The held query may still set the page it found.)
            held = self.hold_next_query()
            try:
                start = len(rec.lines())
                phone.send_cmd(action="ps.tool.shape")
                rec.wait_for(lambda lines: "KEYDOWN 55" in lines[start:], "the tool's key")
            finally:
                signal_all(held, signal.SIGCONT)
            self.next_query_seen(held)
            wait_for_snapshot(phone, mode_is("photoshop_text"), "the tool's page again")

    def test_no_query_while_paused(self):
        self.standin.answer_tool("typeTool")
        with TestWindow(*PHOTOSHOP):
            with Phone() as phone:
                wait_for_snapshot(phone, mode_is("photoshop_text"), "the text page")
                shellprobe.command(ID_BTN_TOGGLE)
                phone.read_until_closed()  # pausing drops the phone
            try:
                # Only a query the poller had decided on before the pause came may still start.
                # Five turns of the poller, for a check of absence: a slow machine only makes
                # fewer queries.
                seen = len(self.standin.queries())
                time.sleep(6)
                self.assertLessEqual(len(self.standin.queries()) - seen, 1, "queries while paused")
            finally:
                shellprobe.command(ID_BTN_TOGGLE)
            with Phone() as phone:
                self.standin.answer_tool("RectangleTool")
                wait_for_snapshot(phone, mode_is("photoshop_shape"), "queries again once resumed")

    def test_no_query_without_a_phone_or_with_another_application_in_front(self):
        self.standin.answer_tool("typeTool")
        # Spans of about five turns of the poller, for checks of absence, counted in the service's
        # own turns (beacons while no phone is connected, snapshots once one is), so that a slow
        # machine cannot shorten them.
        with TestWindow(*PHOTOSHOP):
            beacon_turns(5)
            self.assertEqual(self.standin.queries(), [], "no phone connected")
            with Phone() as phone:
                wait_for_snapshot(phone, mode_is("photoshop_text"), "the text page")
        with Phone() as phone, TestWindow("Notes", "BramblinkTestWindow"):
            wait_for_snapshot(phone, mode_is("general"), "another application in front")
            # Only a query decided on while Photoshop was still in front may still start. The span
            # is counted in the service's own turns.
            seen = len(self.standin.queries())
            service_turns(phone, 12)
            self.assertLessEqual(len(self.standin.queries()) - seen, 1,
                                 "queries while another application is in front")


class SearchPathTest(unittest.TestCase):
    """powershell.exe in the service's current directory is never run, not even when no other
    PowerShell exists; with the stand-in on WINEPATH, Wine's own PowerShell is not taken."""

    def setUp(self):
        self.standin = StandIn(on_path=False)
        self.cwd = os.path.join(self.standin.dir, "cwd")
        os.makedirs(self.cwd)
        shutil.copyfile(os.path.join(helpers_dir(), "powershell.exe"), os.path.join(self.cwd, "powershell.exe"))
        self.stub = wine_powershell_stub()
        self.stub_away = self.stub + ".away"

    def tearDown(self):
        if os.path.exists(self.stub_away):
            os.replace(self.stub_away, self.stub)
        self.standin.remove()

    def test_current_directory_is_never_searched(self):
        os.replace(self.stub, self.stub_away)  # no PowerShell anywhere but the current directory
        with Service(env=self.standin.env(), cwd=self.cwd), Phone() as phone, TestWindow(*PHOTOSHOP):
            self.standin.answer_tool("typeTool")
            wait_for_snapshot(phone, mode_is("photoshop"), "Photoshop in front")
            service_turns(phone, 12)  # a span of the service's own time for a check of absence
            self.assertEqual(self.standin.queries(), [])
            snapshot = snapshot_built_from_now(phone)
            self.assertEqual(snapshot["contextMode"], "photoshop", "a failed query changes nothing")

    def test_stand_in_on_the_search_path_comes_before_wines_own(self):
        self.standin.on_path = True
        with Service(env=self.standin.env(), cwd=self.cwd), Phone() as phone, TestWindow(*PHOTOSHOP):
            self.standin.answer_tool("ellipseTool")
            wait_for_snapshot(phone, mode_is("photoshop_shape"), "the shape page")
            for exe, _ in self.standin.queries():
                self.assertTrue(exe.lower().endswith("\\tests\\helpers\\powershell.exe"), exe)


if __name__ == "__main__":
    unittest.main()
