#include "core/wire.h"

#include "core/json.h"
#include "core/json_reader.h"

#include <charconv>

using namespace std::string_view_literals;

namespace {

void appendBool(std::string& out, bool b) { out += b ? "true"sv : "false"sv; }

void appendInt(std::string& out, int64_t v) {
  char b[24];
  const auto r = std::to_chars(b, b + sizeof b, v);
  out.append(b, r.ptr);
}

void appendOptString(std::string& out, const std::optional<std::string>& s) {
  if (s) {
    appendJsonString(out, *s);
  } else {
    out += "null"sv;
  }
}

void appendStringList(std::string& out, const std::optional<std::vector<std::string>>& list) {
  if (!list) {
    out += "null"sv;
    return;
  }
  out.push_back('[');
  for (std::size_t i = 0; i < list->size(); ++i) {
    if (i) out.push_back(',');
    appendJsonString(out, (*list)[i]);
  }
  out.push_back(']');
}

void appendRunningApps(std::string& out, const std::optional<std::vector<RunningAppItem>>& list) {
  if (!list) {
    out += "null"sv;
    return;
  }
  out.push_back('[');
  for (std::size_t i = 0; i < list->size(); ++i) {
    const RunningAppItem& a = (*list)[i];
    out += i ? ",{\"bundleId\":"sv : "{\"bundleId\":"sv;
    appendJsonString(out, a.BundleID);
    out += ",\"name\":"sv;
    appendJsonString(out, a.Name);
    out += ",\"isActive\":"sv;
    appendBool(out, a.IsActive);
    out += ",\"isRunning\":"sv;
    appendBool(out, a.IsRunning);
    out.push_back('}');
  }
  out.push_back(']');
}

void appendButtons(std::string& out, const std::optional<std::vector<DynamicButton>>& list) {
  if (!list) {
    out += "null"sv;
    return;
  }
  out.push_back('[');
  for (std::size_t i = 0; i < list->size(); ++i) {
    const DynamicButton& b = (*list)[i];
    out += i ? ",{\"id\":"sv : "{\"id\":"sv;
    appendJsonString(out, b.ID);
    out += ",\"label\":"sv;
    appendJsonString(out, b.Label);
    out += ",\"symbol\":"sv;
    appendJsonString(out, b.Symbol);
    out += ",\"style\":"sv;
    appendJsonString(out, b.Style);
    out += ",\"isActive\":"sv;
    appendBool(out, b.IsActive);
    out.push_back('}');
  }
  out.push_back(']');
}

}  // namespace

bool appendSyncPacketJson(std::string& out, const SyncPacket& p) {
  const std::size_t mark = out.size();
  bool ok = true;  // false once a float cannot be written
  out += "{\"type\":"sv;
  appendJsonString(out, p.Type);
  out += ",\"appName\":"sv;
  appendJsonString(out, p.AppName);
  out += ",\"contextMode\":"sv;
  appendJsonString(out, p.ContextMode);
  out += ",\"contextSubtitle\":"sv;
  appendJsonString(out, p.ContextSubtitle);
  out += ",\"volume\":"sv;
  ok &= appendJsonFloat(out, p.Volume);
  out += ",\"isMuted\":"sv;
  appendBool(out, p.IsMuted);
  out += ",\"brightness\":"sv;
  ok &= appendJsonFloat(out, p.Brightness);
  out += ",\"mediaTitle\":"sv;
  appendJsonString(out, p.MediaTitle);
  out += ",\"mediaArtist\":"sv;
  appendJsonString(out, p.MediaArtist);
  out += ",\"isPlaying\":"sv;
  appendBool(out, p.IsPlaying);
  out += ",\"mediaProgress\":"sv;
  ok &= appendJsonFloat(out, p.MediaProgress);
  out += ",\"mediaCurrentTime\":"sv;
  ok &= appendJsonFloat(out, p.MediaCurrentTime);
  out += ",\"mediaDuration\":"sv;
  ok &= appendJsonFloat(out, p.MediaDuration);
  out += ",\"isYouTubeInSafari\":"sv;
  appendBool(out, p.IsYouTubeInSafari);
  out += ",\"hasTextSelection\":"sv;
  appendBool(out, p.HasTextSelection);
  out += ",\"hasClipboard\":"sv;
  appendBool(out, p.HasClipboard);
  out += ",\"clipboardPreview\":"sv;
  appendJsonString(out, p.ClipboardPreview);
  out += ",\"clipboardHistory\":"sv;
  appendStringList(out, p.ClipboardHistory);
  out += ",\"scrubberLabel\":"sv;
  appendOptString(out, p.ScrubberLabel);
  out += ",\"scrubberValue\":"sv;
  ok &= appendJsonFloat(out, p.ScrubberValue);
  out += ",\"scrubberAction\":"sv;
  appendOptString(out, p.ScrubberAction);
  out += ",\"runningApps\":"sv;
  appendRunningApps(out, p.RunningApps);
  out += ",\"row1\":"sv;
  appendButtons(out, p.Row1Buttons);
  out += ",\"row2\":"sv;
  appendButtons(out, p.Row2Buttons);
  out += ",\"cpuUsage\":"sv;
  appendInt(out, p.CpuUsage);
  out += ",\"ramUsage\":"sv;
  appendInt(out, p.RamUsage);
  out += ",\"gpuUsage\":"sv;
  appendInt(out, p.GpuUsage);
  out += ",\"cpuTemp\":"sv;
  appendInt(out, p.CpuTemp);
  out += ",\"gpuTemp\":"sv;
  appendInt(out, p.GpuTemp);
  out += ",\"fps\":"sv;
  appendInt(out, p.Fps);
  out.push_back('}');
  if (!ok) out.resize(mark);
  return ok;
}

namespace {

// The command fields, matched by their case-folded names.
enum class CmdField { None, Action, Value, Text, StringValue };

// Matches a decoded key against the command fields under Unicode simple case folding. The field
// names are ASCII, so besides ASCII letters only U+017F (long s -> s) and U+212A (Kelvin sign
// -> k) can fold into them; any other non-ASCII character rules a match out.
CmdField matchCmdField(std::string_view key) {
  char folded[12];  // longest field name: "stringvalue"
  std::size_t n = 0;
  for (std::size_t i = 0; i < key.size();) {
    if (n == sizeof folded) return CmdField::None;
    const auto c = static_cast<unsigned char>(key[i]);
    if (c < 0x80) {
      folded[n++] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
      ++i;
    } else if (key.substr(i, 2) == "\xC5\xBF"sv) {
      folded[n++] = 's';
      i += 2;
    } else if (key.substr(i, 3) == "\xE2\x84\xAA"sv) {
      folded[n++] = 'k';
      i += 3;
    } else {
      return CmdField::None;
    }
  }
  const std::string_view f(folded, n);
  if (f == "action"sv) return CmdField::Action;
  if (f == "value"sv) return CmdField::Value;
  if (f == "text"sv) return CmdField::Text;
  if (f == "stringvalue"sv) return CmdField::StringValue;
  return CmdField::None;
}

// Reads a string-or-null member value into an optional text field.
bool readOptionalText(json::Cursor& c, std::optional<std::string>& field) {
  if (*c.p == '"') {
    field.emplace();
    return json::readString(c, &*field);
  }
  field.reset();
  return json::readLiteral(c, "null"sv);
}

}  // namespace

std::optional<IncomingCmd> parseIncomingCmd(std::string_view line) {
  json::Cursor c{line.data(), line.data() + line.size()};
  IncomingCmd cmd;
  json::skipWhiteSpace(c);
  if (json::readLiteral(c, "null"sv)) {
    json::skipWhiteSpace(c);
    if (c.p != c.end) return std::nullopt;
    return cmd;
  }
  if (c.p == c.end || *c.p != '{') return std::nullopt;
  ++c.p;
  json::skipWhiteSpace(c);
  if (c.p < c.end && *c.p == '}') {
    ++c.p;
  } else {
    std::string key;  // reused for every key; command keys fit the small-string buffer
    for (;;) {
      json::skipWhiteSpace(c);
      if (c.p == c.end || *c.p != '"') return std::nullopt;
      key.clear();
      if (!json::readString(c, &key)) return std::nullopt;
      json::skipWhiteSpace(c);
      if (c.p == c.end || *c.p != ':') return std::nullopt;
      ++c.p;
      json::skipWhiteSpace(c);
      if (c.p == c.end) return std::nullopt;
      bool ok = false;
      switch (matchCmdField(key)) {
        case CmdField::Action:
          cmd.Action.clear();
          ok = *c.p == '"' ? json::readString(c, &cmd.Action) : json::readLiteral(c, "null"sv);
          break;
        case CmdField::Value:
          if (json::readLiteral(c, "null"sv)) {
            cmd.Value.reset();
            ok = true;
          } else if (*c.p == '-' || json::isDigit(*c.p)) {
            double v = 0;
            ok = json::readNumber(c, &v);
            cmd.Value = v;
          }
          break;
        case CmdField::Text: ok = readOptionalText(c, cmd.Text); break;
        case CmdField::StringValue: ok = readOptionalText(c, cmd.StringValue); break;
        case CmdField::None: ok = json::readValue(c, nullptr); break;
      }
      if (!ok) return std::nullopt;
      json::skipWhiteSpace(c);
      if (c.p == c.end) return std::nullopt;
      if (*c.p == '}') {
        ++c.p;
        break;
      }
      if (*c.p != ',') return std::nullopt;
      ++c.p;
    }
  }
  json::skipWhiteSpace(c);
  if (c.p != c.end) return std::nullopt;
  return cmd;
}
