"""ps. commands in the real bramblink.exe under Wine: their scripts reach the stand-in
powershell.exe, found first on the search path, as exact texts through one persistent host that
starts with the first script, is reused, and is started again after it has gone."""
import base64
import os
import re
import shutil
import signal
import unittest

from cmdenv import Recorder
from psenv import StandIn, StandInServiceTest, helpers_dir, wine_powershell_stub, windows_path
from sysenv import (Phone, Service, ServiceTestCase, TestWindow, retry_until, service_turns, snapshot_after_commands,
                    wait_for_snapshot, wait_until)

PHOTOSHOP = ("poster.psd @ 50% (Layer 1, RGB/8)", "Photoshop", "photoshop.exe")
READ_LOOP = ("while ($b64 = [Console]::In.ReadLine()) { if ($b64) { try { $cmd = "
             "[System.Text.Encoding]::UTF8.GetString([System.Convert]::FromBase64String($b64)); Invoke-Expression $cmd } "
             "catch {} } }")
HOST_ARGS = ["-NoProfile", "-STA", "-WindowStyle", "Hidden", "-Command", READ_LOOP]

WRAPPER = 'try { if ($null -eq $global:blPsApp) { try { $global:blPsApp = [Runtime.InteropServices.Marshal]::GetActiveObject("Photoshop.Application") } catch {}; if ($null -eq $global:blPsApp) { $global:blPsApp = New-Object -ComObject Photoshop.Application } }; $jsx = [System.Text.Encoding]::UTF8.GetString([System.Convert]::FromBase64String("%s")); [void]$global:blPsApp.DoJavaScript($jsx) } catch { $global:blPsApp = $null }'
COLOR = "try { var c = new SolidColor(); c.rgb.hexValue = '%s'; app.foregroundColor = c; if (app.documents.length > 0 && app.activeDocument.activeLayer && app.activeDocument.activeLayer.kind == LayerKind.TEXT) { app.activeDocument.activeLayer.textItem.color = c; } } catch(e) {}"
BRUSH = "function blSetBrushDiameter(px) { var d = new ActionDescriptor(); var r = new ActionReference(); r.putEnumerated(charIDToTypeID('Brsh'), charIDToTypeID('Ordn'), charIDToTypeID('Trgt')); d.putReference(charIDToTypeID('null'), r); var b = new ActionDescriptor(); b.putUnitDouble(stringIDToTypeID('masterDiameter'), charIDToTypeID('#Pxl'), px); d.putObject(charIDToTypeID('T   '), charIDToTypeID('Brsh'), b); executeAction(charIDToTypeID('setd'), d, DialogModes.NO); } try { blSetBrushDiameter(%d); } catch(e1) { try { var dt = new ActionDescriptor(); var rt = new ActionReference(); rt.putClass(stringIDToTypeID('paintbrushTool')); dt.putReference(charIDToTypeID('null'), rt); executeAction(charIDToTypeID('slct'), dt, DialogModes.NO); blSetBrushDiameter(%d); } catch(e2) {} }"
TEXT_SIZE = "try { if (app.documents.length > 0 && app.activeDocument.activeLayer && app.activeDocument.activeLayer.kind == LayerKind.TEXT) { app.activeDocument.activeLayer.textItem.size = new UnitValue(%d, 'pt'); } } catch(e) {}"
LEADING = "try { if (app.documents.length > 0 && app.activeDocument.activeLayer && app.activeDocument.activeLayer.kind == LayerKind.TEXT) { var ti = app.activeDocument.activeLayer.textItem; var cur = 0; try { if (!ti.useAutoLeading) { cur = Number(ti.leading.as('pt')) || Number(ti.leading) || 0; } } catch(e) {} if (cur <= 0) { var sz = 36; try { sz = Number(ti.size.as('pt')) || Number(ti.size) || 36; } catch(e2) {} cur = Math.round(sz * 1.2); } var next = Math.max(6, Math.min(500, Math.round(cur + (%d)))); if (ti.useAutoLeading) ti.useAutoLeading = false; ti.leading = new UnitValue(next, 'pt'); } } catch(e) {}"
TRACKING = 'try { if (app.documents.length > 0 && app.activeDocument.activeLayer && app.activeDocument.activeLayer.kind == LayerKind.TEXT) { var ti = app.activeDocument.activeLayer.textItem; var cur = Math.round(Number(ti.tracking) || 0); ti.tracking = Math.max(-500, Math.min(1000, cur + (%d))); } } catch(e) {}'
STROKE = "try { var d1 = new ActionDescriptor(); var r1 = new ActionReference(); r1.putEnumerated(stringIDToTypeID('contentLayer'), charIDToTypeID('Ordn'), charIDToTypeID('Trgt')); d1.putReference(charIDToTypeID('null'), r1); var d2 = new ActionDescriptor(); var d3 = new ActionDescriptor(); d3.putInteger(stringIDToTypeID('strokeStyleVersion'), 2); d3.putBoolean(stringIDToTypeID('strokeEnabled'), true); d3.putUnitDouble(stringIDToTypeID('strokeStyleLineWidth'), charIDToTypeID('#Pxl'), %d); d2.putObject(stringIDToTypeID('strokeStyle'), stringIDToTypeID('strokeStyle'), d3); d1.putObject(charIDToTypeID('T   '), stringIDToTypeID('shapeStyle'), d2); executeAction(charIDToTypeID('setd'), d1, DialogModes.NO); } catch(e) {}"
BRI_CON = "var d = new ActionDescriptor(); d.putInteger(charIDToTypeID('Brgh'), %d); d.putInteger(charIDToTypeID('Cntr'), %d); d.putBoolean(stringIDToTypeID('useLegacy'), false); executeAction(charIDToTypeID('BrgC'), d, DialogModes.NO);"
HISTORY = "try { if (app.documents.length > 0) { var doc = app.activeDocument; try { if (doc.activeHistoryState && String(doc.activeHistoryState.name) === '%s' && doc.historyStates.length > 1) { doc.activeHistoryState = doc.historyStates[doc.historyStates.length - 2]; } } catch(eH) {} doc.suspendHistory('%s', %q); } } catch(e) {}"
BRIGHTNESS = 'try { (Get-WmiObject -Namespace root/WMI -Class WmiMonitorBrightnessMethods).WmiSetBrightness(1, %d) } catch {}'
WRAPPED = re.compile(re.escape(WRAPPER).replace(re.escape("%s"), "([A-Za-z0-9+/=]*)"))


def adjustment(kind, body):
    literal = '"' + body.replace("\\", "\\\\").replace('"', '\\"') + '"'
    return HISTORY.replace("%q", literal) % ("BL_LIVE_" + kind, "BL_LIVE_" + kind)


def unwrap(script):
    """The Photoshop script inside a wrapper script."""
    m = WRAPPED.fullmatch(script)
    if not m:
        raise AssertionError("not a wrapped Photoshop script: " + script[:200])
    return base64.b64decode(m.group(1), validate=True).decode()


def kill_hosts(standin):
    """Ends the stand-in's persistent hosts from outside, as a user or a crash would."""
    marker = ("BL_PS_DIR=" + windows_path(standin.dir)).encode()
    killed = 0
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/environ" % pid, "rb") as f:
                environ = f.read().split(b"\0")
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                cmdline = f.read()
        except OSError:
            continue
        if marker in environ and b"powershell.exe" in cmdline.lower() and b"-STA" in cmdline:
            os.kill(int(pid), signal.SIGKILL)
            killed += 1
    return killed


class PsCommandsTest(StandInServiceTest):
    def photoshop_scripts(self):
        return [unwrap(s) for s in self.standin.scripts()]

    def send_and_expect(self, phone, expected, **cmd):
        seen = len(self.standin.scripts())
        phone.send_cmd(**cmd)
        wait_until(lambda: len(self.standin.scripts()) > seen, "the script of %s" % cmd)
        self.assertEqual([unwrap(x) for x in self.standin.scripts()[seen:]], [expected], cmd)

    def test_host_starts_with_the_first_script_is_reused_and_restarted_after_it_is_killed(self):
        with Phone() as phone:
            phone.read_json()
            service_turns(phone, 4)  # a span of the service's own time for a check of absence
            self.assertEqual(self.standin.hosts(), [], "nothing starts before the first script")
            self.send_and_expect(phone, COLOR % "FF8800", action="ps.color", text="  #ff8800 ")
            self.send_and_expect(phone, BRUSH % (101, 101), action="ps.brush_size", value=0.5)
            hosts = self.standin.hosts()
            self.assertEqual(len(hosts), 1, "the host is reused")
            self.assertTrue(hosts[0]["exe"].lower().endswith("\\tests\\helpers\\powershell.exe"), hosts[0]["exe"])
            self.assertEqual(hosts[0]["args"], HOST_ARGS, "the read loop arrives as one argument")
            for raw in hosts[0]["raw"]:
                self.assertRegex(raw, r"^[A-Za-z0-9+/]+=*$")

            self.assertEqual(kill_hosts(self.standin), 1)
            # A script sent before the service has noticed the exit goes down with the old host's
            # pipe; one sent after starts a new host. Sent again until a new host has run it.
            retry_until(lambda: phone.send_cmd(action="ps.shape.stroke_scrub", value=1),
                        lambda: len(self.standin.hosts()) > 1 and self.standin.hosts()[1]["scripts"],
                        "a new host to run the script")
            hosts = self.standin.hosts()
            self.assertEqual(len(hosts), 2)
            self.assertEqual({unwrap(s) for s in hosts[1]["scripts"]}, {STROKE % 40}, "the new host runs it")
            self.assertEqual(len(hosts[0]["scripts"]), 2, "the killed host got nothing more")

    def test_scripts_of_each_kind_arrive_exactly_and_bad_input_sends_nothing(self):
        with Phone() as phone, TestWindow(*PHOTOSHOP):
            wait_for_snapshot(phone, lambda s: s["contextMode"].startswith("photoshop"), "Photoshop in front")
            cases = [
                (dict(action="ps.color", text="#1a2B3c"), COLOR % "1A2B3C"),
                (dict(action="ps.brush_size", value=0), BRUSH % (1, 1)),
                (dict(action="ps.brush_size", value=1), BRUSH % (200, 200)),
                (dict(action="ps.text.size_scrub", value=0.5), TEXT_SIZE % 52),
                (dict(action="ps.text.leading_dec", value=3), LEADING % -6),
                (dict(action="ps.text.leading_inc"), LEADING % 2),
                (dict(action="ps.text.tracking_inc", value=2.5), TRACKING % 60),
                (dict(action="ps.text.tracking_dec", value=100), TRACKING % -500),
                (dict(action="ps.shape.stroke_scrub", value=0), STROKE % 1),
                (dict(action="ps.apply_adjustment", text="bri_con|10.5|-10.5|0"), adjustment("bri_con", BRI_CON % (11, -11))),
            ]
            for cmd, expected in cases:
                self.send_and_expect(phone, expected, **cmd)

            # None of these sends a script; the command after them is the next to arrive.
            for cmd in (dict(action="ps.color", text="#GG0000"), dict(action="ps.color", text="ff88"),
                        dict(action="ps.color", text="ff8800'; app.quit(); '"),
                        dict(action="ps.apply_adjustment", text="Levels|1|2|3"),
                        dict(action="ps.apply_adjustment", text="bri_con|1|2"),
                        dict(action="ps.apply_adjustment", text="curves|1|2|3"),
                        dict(action="ps.brush_size", value=1),  # unchanged size
                        dict(action="PS.COLOR", text="#000000"), dict(action="ps.shape.target_fill")):
                phone.send_cmd(**cmd)
            self.send_and_expect(phone, adjustment("bri_con", BRI_CON % (5, 0)), action="ps.apply_adjustment",
                                 text="bri_con|5|0|0|extra")
            self.assertEqual(len(self.standin.hosts()), 1)

    def test_brightness_goes_to_the_same_host_unwrapped(self):
        with Phone() as phone:
            phone.read_json()
            phone.send_cmd(action="sys.brightness", value=0.5)
            wait_until(lambda: self.standin.scripts(), "the brightness script")
            self.send_and_expect(phone, COLOR % "ABCDEF", action="ps.color", text="abcdef")
            phone.send_cmd(action="sys.brightness", value=-1)
            wait_until(lambda: len(self.standin.scripts()) == 3, "the second brightness script")
            scripts = self.standin.scripts()
            self.assertEqual([scripts[0], scripts[2]], [BRIGHTNESS % 50, BRIGHTNESS % 0])
            self.assertEqual(len(self.standin.hosts()), 1)

    def test_a_burst_costs_few_scripts_and_the_last_values_arrive(self):
        with Phone() as phone:
            # One write: the service takes the hundred one after another while its script worker
            # pauses 35 ms after each script, however slowly either runs. (The rhythm of a burst
            # spread out in time is a figure of bench/wine/ps_burst.cpp.)
            phone.send("".join('{"action":"ps.apply_adjustment","text":"bri_con|%d|%d|0"}\n' % (i, -i)
                               for i in range(1, 101)))
            last = adjustment("bri_con", BRI_CON % (100, -100))
            wait_until(lambda: self.photoshop_scripts()[-1:] == [last], "the last values")
            scripts = self.photoshop_scripts()
            self.assertLess(len(scripts), 100, "coalesced")
            self.assertEqual(len(set(scripts)), len(scripts))


KEYS = ("KEYDOWN", "KEYUP")
MOUSE = ("WHEEL", "KEYDOWN 11", "KEYUP 11")


def chord(*vks):
    return ["KEYDOWN %02X" % vk for vk in vks] + ["KEYUP %02X" % vk for vk in reversed(vks)]


class KeyboardPathTest(ServiceTestCase):
    """The shortcut, tool and text rows send their chords to the window in front."""

    def run_cases(self, rec, phone, cases, prefixes=KEYS):
        start = rec.mark(phone)
        for action, expected in cases:
            with self.subTest(action=action):
                phone.send_cmd(action=action)
                got, start = rec.events_until_mark(start, phone, prefixes)
                self.assertEqual(got, expected)

    def test_chords_reach_the_window_in_front(self):
        with Recorder() as rec, Phone() as phone:
            phone.read_json()
            self.run_cases(rec, phone, [
                ("ps.undo", chord(0x11, 0x5A)),
                ("ps.new_layer", chord(0x11, 0x10, 0x4E)),
                ("ps.fit_screen", chord(0x11, 0x30)),
                ("ps.actual_pixels", chord(0x11, 0x31)),
                ("ps.text.size_inc", chord(0x11, 0x10, 0xBE)),
                ("ps.text.all_caps", chord(0x11, 0x10, 0x4B)),
                ("ps.tool.eyedropper", chord(0x49)),
                # Not Photoshop in front: the word-processor chords.
                ("ps.text.bold", chord(0x11, 0x42)),
                ("ps.text.align_center", chord(0x11, 0x45)),
            ])
            self.run_cases(rec, phone, [("ps.zoom_in", ["KEYDOWN 11", "WHEEL 120 ctrl", "KEYUP 11"])], MOUSE)

    def test_in_photoshop_tools_switch_the_page_and_text_chords_take_shift(self):
        with Recorder(exe_name="photoshop.exe") as rec, Phone() as phone:
            wait_for_snapshot(phone, lambda s: s["contextMode"] == "photoshop", "Photoshop in front")
            self.run_cases(rec, phone, [("ps.tool.text", chord(0x54))])
            wait_for_snapshot(phone, lambda s: s["contextMode"] == "photoshop_text", "the text page")
            self.run_cases(rec, phone, [
                ("ps.text.bold", chord(0x11, 0x10, 0x42)),
                ("ps.text.align_center", chord(0x11, 0x10, 0x43)),
                ("ps.tool.shape", chord(0x55)),
            ])
            wait_for_snapshot(phone, lambda s: s["contextMode"] == "photoshop_shape", "the shape page")


class NoPowerShellTest(unittest.TestCase):
    """With no PowerShell anywhere each script fails cleanly and the next one tries again."""

    def setUp(self):
        self.standin = StandIn(on_path=False)
        self.path_dir = os.path.join(self.standin.dir, "path")
        os.makedirs(self.path_dir)
        self.stub = wine_powershell_stub()
        os.replace(self.stub, self.stub + ".away")
        env = dict(self.standin.env(), WINEPATH=windows_path(self.path_dir))
        self.service = Service(env=env).start()

    def tearDown(self):
        self.service.stop()
        os.replace(self.stub + ".away", self.stub)
        self.standin.remove()

    def test_each_script_fails_cleanly_and_the_next_tries_again(self):
        with Phone() as phone:
            phone.read_json()
            for colour in ("#000001", "#000002"):
                phone.send_cmd(action="ps.color", text=colour)
            # Both commands have run (the positive control), and their scripts' lane had turns of
            # the service's time to try: no PowerShell exists for a host to start from.
            snapshot_after_commands(phone, "the two colours")
            service_turns(phone, 4)
            self.assertEqual(self.standin.hosts(), [])
            self.assertIsNotNone(phone.read_json(), "the service carries on")
            shutil.copyfile(os.path.join(helpers_dir(), "powershell.exe"), os.path.join(self.path_dir, "powershell.exe"))
            phone.send_cmd(action="ps.color", text="#000003")
            wait_until(lambda: self.standin.scripts(), "a host once PowerShell exists")
            self.assertEqual([unwrap(s) for s in self.standin.scripts()], [COLOR % "000003"])


if __name__ == "__main__":
    unittest.main()
