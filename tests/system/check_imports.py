#!/usr/bin/env python3
"""Users copy one file: every DLL a program imports must be one that Windows itself ships."""
import re
import subprocess
import sys

WINDOWS_OWN = {
    "kernel32.dll", "user32.dll", "gdi32.dll", "shell32.dll", "advapi32.dll", "ole32.dll", "oleaut32.dll",
    "winmm.dll", "ws2_32.dll", "mswsock.dll", "msvcrt.dll", "comctl32.dll", "shlwapi.dll", "uxtheme.dll",
    "dwmapi.dll", "crypt32.dll", "bcrypt.dll", "ntdll.dll", "iphlpapi.dll", "version.dll", "wtsapi32.dll",
}


def main():
    failed = False
    for exe in sys.argv[1:]:
        out = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", exe], stdout=subprocess.PIPE, text=True,
                             check=True, timeout=60).stdout
        dlls = sorted({name.lower() for name in re.findall(r"DLL Name: (\S+)", out)})
        foreign = [d for d in dlls if d not in WINDOWS_OWN and not d.startswith("api-ms-win-")]
        print("%s imports %s" % (exe, ", ".join(dlls)))
        if foreign:
            print("  not part of Windows: " + ", ".join(foreign))
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
