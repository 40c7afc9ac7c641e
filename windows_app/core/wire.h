// Wire records and the JSON codec for the phone connection: the snapshot writer, the command
// reader, and a general JSON reader for tools and tests.
// Pure portable C++; no system calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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

// The state snapshot sent on connect and every 500 ms. Field order is the key order on the wire.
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

// ---- Writer -------------------------------------------------------------------------------

// Appends the snapshot as one compact JSON object (no line feed) to `out`, keys in field order,
// every key present. Returns false and leaves `out` as it was when a float is NaN or infinite:
// such a snapshot cannot be sent.
bool appendSyncPacketJson(std::string& out, const SyncPacket& p);

// Appends `utf8` as a quoted JSON string. Escapes " and \ with a backslash; \b \f \n \r \t;
// other bytes below 0x20 as \u00xx; < > & as \u003c \u003e \u0026 (safe inside HTML);
// U+2028/U+2029 as \u2028/\u2029 (line terminators for JavaScript). Other non-ASCII characters
// are written raw. Every byte that does not start a well-formed UTF-8 sequence (bad lead byte,
// stray continuation byte, overlong form, surrogate, above U+10FFFF, truncated sequence) is
// replaced by one U+FFFD, and reading resumes at the next byte.
void appendJsonString(std::string& out, std::string_view utf8);

// Appends the fewest digits that read back as exactly `v`: plain notation for 1e-6 <= |v| < 1e21
// (whole numbers without fraction), otherwise d[.ddd]e+X / e-X. -0 is written "-0".
// Returns false and appends nothing for NaN and infinities.
bool appendJsonFloat(std::string& out, double v);

// ---- Readers ------------------------------------------------------------------------------

// Reads one command line (as left by the framing). nullopt means the line is invalid and is to
// be ignored: not exactly one JSON value, a value that is neither an object nor null, "value"
// not a number or null, "action"/"text"/"stringValue" not a string or null, or a number beyond
// the float64 range anywhere in the line. Keys match the fields ignoring case (Unicode simple
// case folding); unknown keys are skipped; a repeated key's later value wins, and a later null
// clears the field. JSON `null` reads as an empty command.
std::optional<IncomingCmd> parseIncomingCmd(std::string_view line);

enum class JsonKind : uint8_t { Null, Bool, Number, String, Array, Object };

// A parsed JSON value. Objects keep their members in text order, duplicates included, as
// `keys[i]` -> `items[i]`; arrays use `items` alone. Destruction is iterative, so values nested
// as deep as the input allows are safe to drop (copying one is recursive; move instead).
struct JsonValue {
  JsonKind kind = JsonKind::Null;
  bool boolean = false;            // Bool
  double number = 0;               // Number
  std::string text;                // String (UTF-8, U+FFFD for what could not be decoded)
  std::vector<JsonValue> items;    // Array elements, or Object member values
  std::vector<std::string> keys;   // Object member keys, parallel to items

  JsonValue() = default;
  JsonValue(const JsonValue&) = default;
  JsonValue(JsonValue&&) noexcept = default;
  JsonValue& operator=(const JsonValue&) = default;
  JsonValue& operator=(JsonValue&&) noexcept = default;
  ~JsonValue();
};

// Reads exactly one JSON value (RFC 8259) with optional JSON white space around it into `*out`,
// or only validates when `out` is null. Returns false for invalid text; `*out` is then
// unspecified. Beyond RFC 8259's strict grammar:
//  - a number whose magnitude exceeds the float64 range is invalid; one too small for float64
//    reads as 0 with its sign;
//  - in strings, bytes that are not well-formed UTF-8 and unpaired surrogate escapes read as
//    U+FFFD (one per bad byte / per lone escape);
//  - the text must be UTF-8 without a byte order mark (a BOM or UTF-16 text is invalid);
//  - nesting depth is limited only by memory (the reader does not recurse).
bool parseJson(std::string_view text, JsonValue* out);

// Indented rendering (two spaces per level) for people, e.g. the command-line phone's watch view.
// Strings and numbers are written as the snapshot writer writes them.
std::string prettyJson(const JsonValue& v);
