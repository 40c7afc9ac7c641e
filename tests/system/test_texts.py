"""Every text of the program's windows shows whole, whatever font draws it: Wine draws Segoe UI
with a wider font, so the windows' own sizes do not hold their texts there. The control window,
the connection check window and the consent prompt are built by the program's own code in the
probe (Wine answers WM_GETFONT only in-process), with the longest address a LAN gives and a long
application name, at 96 and at 144 DPI; every label's and button's text is measured in the
control's own font as the control draws it."""
import unittest

from shellprobe import probe_json, wine

DESKTOP_KEY = r"HKCU\Control Panel\Desktop"
LONG_IP = "192.168.100.200"
LONG_APP = "Çok Uzun Adlı Bir Uygulama — Proje Dosyaları ve Ayarlar Penceresi"


def scaled(px, dpi):
    return int(px * dpi / 96 + 0.5)


class TextsFitTest(unittest.TestCase):
    def own_texts(self):
        return probe_json("own-texts", LONG_IP.encode().hex(), LONG_APP.encode().hex())

    def assertEveryTextFits(self, got, dpi):
        self.assertEqual(got["dpi"], dpi)
        for name, size in (("control", (430, 345)), ("check", (640, 300)), ("prompt", (430, 170))):
            w = got[name]
            self.assertIsNotNone(w, name)
            self.assertGreaterEqual(len(w["texts"]), 3, name)
            for t in w["texts"]:
                (ew, eh), (cw, ch) = t["extent"], t["client"]
                self.assertTrue(0 < ew <= cw and 0 < eh <= ch,
                                "%s at %d DPI: %r needs %dx%d in %dx%d" % (name, dpi, t["text"], ew, eh, cw, ch))
            # Never smaller than its own size.
            self.assertGreaterEqual(w["size"][0], scaled(size[0], dpi), name)
            self.assertGreaterEqual(w["size"][1], scaled(size[1], dpi), name)
        texts = [t["text"] for t in got["control"]["texts"]]
        self.assertTrue(any(LONG_IP in t for t in texts) and any(LONG_APP in t for t in texts))
        self.assertTrue(any(LONG_IP in t["text"] for t in got["prompt"]["texts"]))
        self.assertFalse(any(t["text"] == "Denetleniyor…" for t in got["check"]["texts"]), "a real check's lines")
        print("\n  %d DPI, window sizes: control %s, check %s, prompt %s" %
              (dpi, got["control"]["size"], got["check"]["size"], got["prompt"]["size"]))

    def test_every_text_fits_its_control_at_96_dpi(self):
        self.assertEveryTextFits(self.own_texts(), 96)

    def test_every_text_fits_its_control_at_144_dpi(self):
        # LogPixels is read by each Wine process at its start; removed again after the test.
        rc, _ = wine("reg", "add", DESKTOP_KEY, "/v", "LogPixels", "/t", "REG_DWORD", "/d", "144", "/f")
        self.assertEqual(rc, 0)
        try:
            got = self.own_texts()
        finally:
            wine("reg", "delete", DESKTOP_KEY, "/v", "LogPixels", "/f")
        self.assertEveryTextFits(got, 144)


if __name__ == "__main__":
    unittest.main()
