// The process entry: a fixed start-up sequence, then the message loop of the main thread for
// the rest of the process's life. One private argument makes a start the elevated copy that adds
// the firewall's rules and ends; every other argument is ignored. The environment only gives the
// log its folder.
#include "apps/installed_apps.h"
#include "photoshop/tool_poller.h"
#include "core/clocks.h"
#include "core/log.h"
#include "core/state.h"
#include "core/task.h"
#include "diagnose/firewall_rule.h"
#include "powershell/powershell_host.h"
#include "service/connection_server.h"
#include "service/pause_and_quit.h"
#include "shell/approval_prompt.h"
#include "shell/autostart.h"
#include "shell/connection_check.h"
#include "shell/control_window.h"
#include "shell/shell_win.h"
#include "shell/single_instance.h"
#include "shell/tray.h"
#include "win/cursor.h"
#include "win/system.h"
#include "win/types.h"

#include <cwchar>
#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR arguments, int) {
  // The copy started elevated for the firewall's rules does that and nothing else: no display, no
  // instance mutex, no log, no port, no window.
  if (arguments && isFirewallRuleAdderStart(std::u16string(arguments, arguments + wcslen(arguments))))
    return static_cast<int>(addFirewallRulesAsAdministrator());

  // This is the process's main thread, and it stays the UI thread: the control window, the tray
  // icon, the timer and the message loop all live here.

  // The main thread meets the display first, before any task exists to take turns with.
  win::joinDisplay();
  initSharedState();
  connectServiceCalls();
  // One service per session: a second start (autostart and a start by hand) shows the running
  // one's window and ends here, before it writes to the log, opens a port or adds an icon.
  if (handOverToRunningInstance()) return 0;
  startLog();

  // The catalogue is complete before any task that reads it exists.
  scanInstalledWindowsApps();

  // Switched on at every start, also after the user switched it off here; an "off" in Windows' own
  // startup settings stays.
  registerAutoStartAtStartUp();

  startPhotoshopToolPoller();

  // From here on phones can find the PC and connect, before the control window exists. Without
  // its network task the service could serve nobody.
  if (!startServers()) {
    flushLog();
    return 1;
  }

  createControlWindow();
  addTrayIcon();  // with its one balloon; offered again while the taskbar is not there yet
  // A phone that came before the window waited for it; it is asked about now.
  startApprovalPrompts();
  refreshControlWindowUI();
  // The texts and the tray tip follow the service once a second, shown or hidden.
  startControlWindowTimer();
  // What could keep phones away, checked now and whenever the network changes; a fault found now
  // shows in a balloon, every result goes to the log.
  startConnectionCheck(CheckReason::start);
  startNetworkWatch();

  // Start-up ran deep on this stack; the loop below needs little of it.
  win::GiveBackUnusedStack();

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }

  // Quitting, in order: phones and discovery stop, a snapshot build, a frame capture or a command
  // under way finishes, then PowerShell stops and the icon goes.
  stopServiceForQuit();
  quitGate.close(quitWorkLimit);
  endPersistentPowerShell();
  removeTrayIcon();
  flushLog();  // the quit line and whatever came before it
  // Detached tasks may still sit in a Windows call (a phone's command, a PowerShell write, a
  // capture). Returning from here would run the C++ runtime's exit-time destructors (statics of
  // the libraries and of the program) under their feet; ending the process at once runs none.
  TerminateProcess(GetCurrentProcess(), 0);
  return 0;
}
