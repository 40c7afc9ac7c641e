// The ppt., ide., finder. and vid. families: the shortcuts of slide shows, code editors, File
// Explorer and video editors, sent to whatever window has the focus.
#include "apps/activation.h"
#include "apps/app_identifiers.h"
#include "commands/actions.h"
#include "commands/input.h"
#include "win/sleep.h"

namespace {

constexpr DWORD slideJumpGapMs = 15;
constexpr DWORD copyPasteGapMs = 35;

// Jumps to the first slide during a show: the slide number, then Enter.
void firstSlide(const CommandArgs&) {
  tapVk('1');
  win::Sleep(slideJumpGapMs);
  tapVk(VK_RETURN);
}

// Copies and pastes the selection in place, which duplicates it.
void duplicate(const CommandArgs&) {
  tapShortcut({VK_CONTROL}, 'C');
  win::Sleep(copyPasteGapMs);
  tapShortcut({VK_CONTROL}, 'V');
}

void openInPhotoshop(const CommandArgs&) { activateOrLaunchWindowsApp(photoshopApp.bundleID); }

constexpr ActionEntry rows[] = {
    {"ppt.start", keyAction<VK_F5>},
    {"ppt.end", keyAction<VK_ESCAPE>},
    {"ppt.next", keyAction<VK_RIGHT>},
    {"ppt.prev", keyAction<VK_LEFT>},
    {"ppt.blackout", keyAction<'B'>},
    {"ppt.whiteout", keyAction<'W'>},
    {"ppt.slide.1", firstSlide},
    {"ppt.new_slide", chordAction<VK_CONTROL, 'M'>},
    {"ppt.dup_slide", chordAction<VK_CONTROL, 'D'>},

    {"ide.save", chordAction<VK_CONTROL, 'S'>},
    {"ide.undo", chordAction<VK_CONTROL, 'Z'>},
    {"ide.redo", chordAction<VK_CONTROL, 'Y'>},
    {"ide.find", chordAction<VK_CONTROL, 'F'>},
    {"ide.palette", chordAction<VK_CONTROL, VK_SHIFT, 'P'>},
    {"ide.quick_open", chordAction<VK_CONTROL, 'P'>},
    {"ide.toggle_panel", chordAction<VK_CONTROL, 'J'>},
    {"ide.comment", chordAction<VK_CONTROL, VK_OEM_2>},
    {"ide.quick_fix", chordAction<VK_CONTROL, VK_OEM_PERIOD>},

    {"finder.open_selected", keyAction<VK_RETURN>},
    {"finder.new_folder", chordAction<VK_CONTROL, VK_SHIFT, 'N'>},
    {"finder.duplicate", duplicate},
    {"finder.trash", keyAction<VK_DELETE>},
    {"finder.copy_path", chordAction<VK_CONTROL, VK_SHIFT, 'C'>},
    {"finder.rotate_right", chordAction<VK_CONTROL, 'R'>},
    {"finder.open_in_ps", openInPhotoshop},

    {"vid.split", chordAction<VK_CONTROL, 'K'>},
    {"vid.mark_in", keyAction<'I'>},
    {"vid.mark_out", keyAction<'O'>},
};

}  // namespace

std::span<const ActionEntry> appShortcutActions() { return rows; }
