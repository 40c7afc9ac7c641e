#include "fake/fake_win.h"
#include "shell/approval_prompt.h"
#include "shell/control_window.h"

void refreshControlWindowUI() { ++fakeShell.refreshes; }
bool approvalPromptChanged() {
  ++fakeShell.promptUpdates;
  return fakeShell.promptShows;
}
