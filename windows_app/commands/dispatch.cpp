#include "commands/dispatch.h"

#include "service/state.h"

// Until the command families exist, only the play/pause switch of the media clock is kept, so
// that a phone's commands already show in the snapshots.
void handleCommand(const IncomingCmd& cmd) {
  if (cmd.Action == "media.play_pause") curPlaying = !curPlaying;
}
