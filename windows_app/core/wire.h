// Wire records of the phone connection and the snapshot writer.
// Pure portable C++; no system calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One application in a snapshot's running list (also an entry of the installed list).
struct RunningAppItem {
  std::string BundleID, Name;
  bool IsActive = false, IsRunning = false;
};

// Element shape of the snapshot's button rows (this host always sends the rows empty).
struct DynamicButton {
  std::string ID, Label, Symbol, Style;
  bool IsActive = false;
};

// The snapshot sent on connect and every 500 ms (its type on the wire is "state"). Field order is the key order on the wire.
struct SyncPacket {
  std::string Type = "state", AppName, ContextMode, ContextSubtitle;
  double Volume = 0;
  bool IsMuted = false;
  double Brightness = 0;
  std::string MediaTitle, MediaArtist;
  bool IsPlaying = false;
  double MediaProgress = 0, MediaCurrentTime = 0, MediaDuration = 0;
  bool IsYouTubeInSafari = false, HasTextSelection = false, HasClipboard = true;
  std::string ClipboardPreview;
  std::optional<std::vector<std::string>> ClipboardHistory;  // nullopt -> null, empty -> []
  std::optional<std::string> ScrubberLabel;                   // nullopt -> null
  double ScrubberValue = 0;
  std::optional<std::string> ScrubberAction;                  // nullopt -> null
  std::optional<std::vector<RunningAppItem>> RunningApps;
  std::optional<std::vector<DynamicButton>> Row1Buttons, Row2Buttons;
  int64_t CpuUsage = 0, RamUsage = 0, GpuUsage = 0, CpuTemp = 0, GpuTemp = 0, Fps = 0;
};

// One command from the phone, fields as read (the dispatcher derives its arguments from them).
struct IncomingCmd {
  std::string Action;                 // empty when absent or null
  std::optional<double> Value;        // nullopt when absent or null
  std::optional<std::string> Text, StringValue;
};

// Appends the snapshot as one compact JSON object (no line feed) to `out`, keys in field order,
// every key present. Returns false and leaves `out` as it was when a float is NaN or infinite:
// such a snapshot cannot be sent.
bool appendSyncPacketJson(std::string& out, const SyncPacket& p);
