"""The firewall's rules with the real bramblink.exe under Wine: the private argument makes a start
the elevated rule adder, which adds both rules for its own file through the firewall's COM
objects and ends with its exit code, and the check window's button gets there with one elevated
start. Wine's firewall objects take every rule property and Add without storing anything, and
report each call as a "fixme" line, so the test reads what Windows would have been given there."""
import os
import re
import subprocess
import tempfile
import unittest

import sysenv
from cmdenv import windows_path
from shellprobe import CLASS, WM_COMMAND, probe, window
from sysenv import Service, wait_until
from test_diag import (ID_DIAG_ADD_FIREWALL_RULE, ID_TRAY_CHECK, WS_VISIBLE, diag_command, diag_lines,
                       diag_window)

ID_DIAG_OPEN_NETWORK_SETTINGS = 3104
from test_release import log_events

ADDER_ARGUMENT = "--bramblink-add-firewall-rules"
EXIT_ADDED = 41  # the rule adder's table: both rules added
ADDED_LINE = "✓ Güvenlik duvarı izni eklendi (TCP 8765, UDP 8766; Özel ve Etki Alanı ağları)"
FORGED = "C:\\Users\\Public\\evil.exe"


def run_adder(*extra):
    """Runs the rule adder in the pc namespace; its exit code and what Wine's firewall objects were
    asked, one (call, argument) per fixme line."""
    env = dict(os.environ, WINEDEBUG="-all,fixme+hnetcfg")
    # Standard error through a file: Wine's own background processes may inherit a pipe.
    with tempfile.TemporaryFile() as err:
        proc = subprocess.Popen(sysenv.in_ns(os.environ["BL_PC_NS"], "wine", sysenv.exe_path(), ADDER_ARGUMENT, *extra),
                                stdout=subprocess.DEVNULL, stderr=err, env=env, start_new_session=True)
        try:
            code = sysenv.wait_process(proc, "the rule adder")
        except AssertionError:
            sysenv.kill_group(proc)
            raise
        err.seek(0)
        text = err.read().decode("utf-8", "replace")
    calls = re.findall(r"fixme:hnetcfg:(netfw_\w+) [0-9A-Fa-f]+(?:, (.*))?", text)
    return code, [(name, arg.strip()) for name, arg in calls]


def added_rules(calls):
    """The rules handed to Add: each the properties set on it since the last Add."""
    rules, current = [], {}
    for name, arg in calls:
        if name.startswith("netfw_rule_put_"):
            current[name[len("netfw_rule_put_"):]] = arg
        elif name == "netfw_rules_Add":
            rules.append(current)
            current = {}
    return rules


class RuleAdderTest(unittest.TestCase):
    def expect_both_rules_for(self, calls, program):
        rules = added_rules(calls)
        quoted = 'L"%s"' % program.replace("\\", "\\\\")
        self.assertEqual(rules, [
            {"Name": 'L"Bramblink (TCP 8765)"', "ApplicationName": quoted, "Protocol": "6", "LocalPorts": 'L"8765"',
             "Direction": "1", "Action": "1", "Profiles": "0x3", "Enabled": "0xffffffff"},
            {"Name": 'L"Bramblink (UDP 8766)"', "ApplicationName": quoted, "Protocol": "17", "LocalPorts": 'L"8766"',
             "Direction": "1", "Action": "1", "Profiles": "0x3", "Enabled": "0xffffffff"},
        ])

    def test_private_argument_adds_both_rules_for_its_own_file_and_nothing_else(self):
        logged = len(log_events())
        # A path after the argument, as a forged start would give, is ignored.
        code, calls = run_adder(FORGED)
        self.assertEqual(code, EXIT_ADDED)
        self.expect_both_rules_for(calls, windows_path(sysenv.exe_path()))
        self.assertNotIn("evil", repr(calls))
        self.assertEqual(len(log_events()), logged, "the rule adder writes no log")
        self.assertEqual(sysenv.bound_ports(os.environ["BL_PC_NS"]) & {sysenv.TCP_PORT, sysenv.UDP_PORT}, set())

        # Beside a running service: no instance mutex is asked, so the running one's window stays
        # hidden (a second plain start would bring it forward) and the service goes on.
        with Service() as service:
            wait_until(lambda: window() is not None, "the control window")
            code, calls = run_adder()
            self.assertEqual(code, EXIT_ADDED)
            self.expect_both_rules_for(calls, windows_path(sysenv.exe_path()))
            self.assertFalse(window()["visible"])
            self.assertTrue(service.alive())

    def test_check_windows_button_adds_both_rules_with_one_elevated_start(self):
        with Service():
            wait_until(lambda: window() is not None, "the control window")
            probe("post", CLASS.encode().hex(), WM_COMMAND, ID_TRAY_CHECK, 0)
            wait_until(lambda: diag_window() is not None, "the check window")
            logged = len(log_events())
            diag_command(ID_DIAG_ADD_FIREWALL_RULE)

            def outcome():
                texts = [c["text"] for c in diag_window()["children"] if c["class"].lower() == "static"]
                return next((t for t in texts if "Güvenlik duvarı izn" in t), None)
            wait_until(lambda: outcome() not in (None, "Windows yönetici izni istiyor…"), "the rule adder's outcome")
            print("\n  the check window after the button under Wine: %s" % outcome())
            self.assertEqual(outcome(), ADDED_LINE)
            events = log_events()[logged:]
            self.assertEqual([e for e in events if e.startswith("check (firewall rules)")],
                             ["check (firewall rules) " + ADDED_LINE])


class PublicNetworkTest(sysenv.ServiceTestCase):
    def test_public_network_offers_the_network_settings(self):
        wait_until(lambda: window() is not None, "the control window")
        probe("post", CLASS.encode().hex(), WM_COMMAND, ID_TRAY_CHECK, 0)
        wait_until(lambda: diag_lines() is not None, "the check's lines")
        network = next(line for line in diag_lines() if "Ağ türü" in line)
        buttons = {c["id"]: c for c in diag_window()["children"] if c["class"].lower() == "button"}
        settings = buttons[ID_DIAG_OPEN_NETWORK_SETTINGS]
        self.assertEqual(settings["text"], "Ağ Ayarlarını Aç")
        # Wine's network list calls every network Public, and its firewall state is unknown.
        self.assertEqual(bool(settings["style"] & WS_VISIBLE), "Ağ türü Ortak" in network, network)
        diag_command(ID_DIAG_OPEN_NETWORK_SETTINGS)

        def outcome():
            texts = [c["text"] for c in diag_window()["children"] if c["class"].lower() == "static"]
            return next((t for t in texts if "Ağ ayarları" in t), None)
        # Wine has no handler for ms-settings: the window says so instead of doing nothing.
        wait_until(lambda: outcome() is not None, "what became of opening the network settings")
        print("\n  under Wine: %s / %s" % (network, outcome()))
        self.assertEqual(outcome(), "✗ Ağ ayarları açılamadı: Windows Ayarlar'da Ağ ve İnternet'i açın")
        self.assertTrue(self.service.alive())


if __name__ == "__main__":
    unittest.main()
