#include "core/wire.h"

#include "core/utf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

using namespace std::string_view_literals;

namespace {

// U+FFFD, what each byte that starts no character becomes.
constexpr std::string_view replacementChar = "\xEF\xBF\xBD";

// ---- Writer -------------------------------------------------------------------------------

// For each ASCII byte: 0 when written as is, else the letter after the backslash ('u' for
// \u00xx). Bytes from 0x80 up are handled by the UTF-8 path.
constexpr auto escapeTable = [] {
  struct Table { char v[128] = {}; } t;
  for (int c = 0; c < 0x20; ++c) t.v[c] = 'u';
  for (const unsigned char c : {'<', '>', '&'}) t.v[c] = 'u';
  const char named[][2] = {{'\b', 'b'}, {'\f', 'f'}, {'\n', 'n'}, {'\r', 'r'},
                           {'\t', 't'}, {'"', '"'},   {'\\', '\\'}};
  for (const auto& e : named) t.v[static_cast<unsigned char>(e[0])] = e[1];
  return t;
}();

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

void appendJsonString(std::string& out, std::string_view utf8) {
  static constexpr char hex[] = "0123456789abcdef";
  std::size_t i = 0;
  std::size_t run = 0;  // start of bytes that are copied unchanged
  auto flush = [&](std::size_t upTo) { out.append(utf8.data() + run, upTo - run); };
  out.push_back('"');
  while (i < utf8.size()) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      const char e = escapeTable.v[c];
      if (!e) {
        ++i;
        continue;
      }
      flush(i);
      if (e == 'u') {
        const char u[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
        out.append(u, 6);
      } else {
        const char s[2] = {'\\', e};
        out.append(s, 2);
      }
      run = ++i;
      continue;
    }
    // A byte from 0x80 up that decodes on its own was not the start of a character: it is
    // replaced. A U+FFFD written in the text takes three bytes and passes through raw.
    std::size_t next = i;  // a copy, so that `i` need not live in memory for the call
    const char32_t cp = decodeUtf8Char(utf8, next);
    if (next - i == 1) {
      flush(i);
      out += replacementChar;
      run = next;
    } else if (cp == 0x2028 || cp == 0x2029) {
      flush(i);
      out += cp == 0x2028 ? "\\u2028"sv : "\\u2029"sv;
      run = next;
    }
    i = next;
  }
  flush(i);
  out.push_back('"');
}

bool appendJsonFloat(std::string& out, double v) {
  if (!std::isfinite(v)) return false;
  // to_chars without a precision gives the shortest digits that round-trip; scientific form
  // hands them over as [-]d[.ddd]e±XX, which is laid out here in the wire's notation.
  char sci[40];
  const auto r = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
  const char* s = sci;
  char text[48];
  char* o = text;
  if (*s == '-') *o++ = *s++;
  char digits[24];
  int n = 0;
  for (; *s != 'e'; ++s) {
    if (*s != '.') digits[n++] = *s;
  }
  ++s;  // 'e'
  const bool negExp = *s == '-';
  ++s;  // exponent sign, always present
  int exp = 0;
  std::from_chars(s, r.ptr, exp);
  if (negExp) exp = -exp;

  const double a = std::fabs(v);
  if (a == 0 || (a >= 1e-6 && a < 1e21)) {
    if (exp < 0) {  // 0.000ddd
      *o++ = '0';
      *o++ = '.';
      o = std::fill_n(o, -exp - 1, '0');
      o = std::copy_n(digits, n, o);
    } else if (exp >= n - 1) {  // whole number: ddd000
      o = std::copy_n(digits, n, o);
      o = std::fill_n(o, exp - (n - 1), '0');
    } else {  // dd.ddd
      o = std::copy_n(digits, exp + 1, o);
      *o++ = '.';
      o = std::copy_n(digits + exp + 1, n - exp - 1, o);
    }
  } else {  // d.ddde±X without leading zeros in the exponent
    *o++ = digits[0];
    if (n > 1) {
      *o++ = '.';
      o = std::copy_n(digits + 1, n - 1, o);
    }
    *o++ = 'e';
    *o++ = exp < 0 ? '-' : '+';
    o = std::to_chars(o, text + sizeof text, exp < 0 ? -exp : exp).ptr;
  }
  out.append(text, o);
  return true;
}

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

// ---- Readers ------------------------------------------------------------------------------

namespace {

// Bytes a string may hold unchanged without further checks: printable ASCII except " and \.
constexpr auto plainStringByte = [] {
  struct Table { bool v[256] = {}; } t;
  for (int c = 0x20; c < 0x80; ++c) t.v[c] = c != '"' && c != '\\';
  return t;
}();

// Read position within one JSON text.
struct Cursor {
  const char* p;
  const char* end;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

void skipWhiteSpace(Cursor& c) {
  while (c.p < c.end && (*c.p == ' ' || *c.p == '\n' || *c.p == '\r' || *c.p == '\t')) ++c.p;
}

bool readLiteral(Cursor& c, std::string_view word) {
  if (static_cast<std::size_t>(c.end - c.p) < word.size() ||
      std::memcmp(c.p, word.data(), word.size()) != 0)
    return false;
  c.p += word.size();
  return true;
}

int hexValue(char h) {
  if (h >= '0' && h <= '9') return h - '0';
  if (h >= 'a' && h <= 'f') return h - 'a' + 10;
  if (h >= 'A' && h <= 'F') return h - 'A' + 10;
  return -1;
}

// The four hex digits at p as a UTF-16 unit, or -1.
int32_t readHex4(const char* p, const char* end) {
  if (end - p < 4) return -1;
  int32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    const int h = hexValue(p[i]);
    if (h < 0) return -1;
    v = v << 4 | h;
  }
  return v;
}

// Reads the string starting at the opening quote, appending its decoded text to `*out` when
// `out` is not null. Malformed UTF-8 bytes and unpaired surrogate escapes become U+FFFD.
bool readString(Cursor& c, std::string* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(c.p) + 1;
  const auto* end = reinterpret_cast<const unsigned char*>(c.end);
  const auto* run = p;  // start of bytes copied unchanged
  auto flush = [&](const unsigned char* upTo) {
    if (out) out->append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(upTo - run));
  };
  for (;;) {
    while (p < end && plainStringByte.v[*p]) ++p;
    if (p == end) return false;
    const unsigned char ch = *p;
    if (ch == '"') {
      flush(p);
      c.p = reinterpret_cast<const char*>(p + 1);
      return true;
    }
    if (ch >= 0x80) {
      // Well-formed characters are copied unchanged (U+FFFD among them); each byte that
      // starts none becomes one U+FFFD.
      const std::string_view rest(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p));
      if (const int n = utf8SequenceLength(rest, 0)) {
        p += n;
        continue;
      }
      flush(p);
      if (out) *out += replacementChar;
      run = ++p;
      continue;
    }
    if (ch < 0x20) return false;
    // Backslash escape.
    flush(p);
    if (end - p < 2) return false;
    const char e = static_cast<char>(p[1]);
    p += 2;
    char simple = 0;
    switch (e) {
      case '"': simple = '"'; break;
      case '\\': simple = '\\'; break;
      case '/': simple = '/'; break;
      case 'b': simple = '\b'; break;
      case 'f': simple = '\f'; break;
      case 'n': simple = '\n'; break;
      case 'r': simple = '\r'; break;
      case 't': simple = '\t'; break;
      case 'u': break;
      default: return false;
    }
    if (simple) {
      if (out) out->push_back(simple);
    } else {
      const auto* hexEnd = reinterpret_cast<const char*>(end);
      int32_t unit = readHex4(reinterpret_cast<const char*>(p), hexEnd);
      if (unit < 0) return false;
      p += 4;
      char32_t cp = static_cast<char32_t>(unit);
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        // A high surrogate pairs only with a directly following low-surrogate escape;
        // anything else leaves it unpaired and the following text is read on its own.
        const int32_t low = end - p >= 6 && p[0] == '\\' && p[1] == 'u'
                                ? readHex4(reinterpret_cast<const char*>(p + 2), hexEnd)
                                : -1;
        if (low >= 0xDC00 && low <= 0xDFFF) {
          cp = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
               (static_cast<char32_t>(low) - 0xDC00);
          p += 6;
        } else {
          cp = 0xFFFD;
        }
      } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
        cp = 0xFFFD;
      }
      if (out) appendUtf8Char(*out, cp);
    }
    run = p;
  }
}

// Reads a number in JSON's grammar. A magnitude beyond the float64 range is invalid; one below
// it reads as a signed zero.
bool readNumber(Cursor& c, double* out) {
  const char* const begin = c.p;
  const char* p = begin;
  const char* const end = c.end;
  const bool negative = p < end && *p == '-';
  if (negative) ++p;
  if (p == end || !isDigit(*p)) return false;
  // Decimal exponent of the first significant digit before the exponent part is applied;
  // only needed to tell overflow from underflow when the conversion reports a range error.
  std::ptrdiff_t order = 0;
  bool significant = false;
  if (*p == '0') {
    ++p;
  } else {
    const char* digits = p;
    while (p < end && isDigit(*p)) ++p;
    order = p - digits - 1;
    significant = true;
  }
  if (p < end && *p == '.') {
    const char* fraction = ++p;
    while (p < end && isDigit(*p)) ++p;
    if (p == fraction) return false;
    if (!significant) {
      const char* firstNonZero = std::find_if(fraction, p, [](char d) { return d != '0'; });
      significant = firstNonZero != p;
      order = -(firstNonZero - fraction) - 1;
    }
  }
  std::ptrdiff_t exponent = 0;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    const bool negativeExp = p < end && *p == '-';
    if (p < end && (*p == '+' || *p == '-')) ++p;
    const char* digits = p;
    for (; p < end && isDigit(*p); ++p) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (*p - '0');  // saturates
    }
    if (p == digits) return false;
    if (negativeExp) exponent = -exponent;
  }
  c.p = p;
  double v = 0;
  const auto r = std::from_chars(begin, p, v);
  if (r.ec == std::errc::result_out_of_range) {
    if (significant && order + exponent > 0) return false;  // overflow
    v = negative ? -0.0 : 0.0;                              // underflow
  } else if (r.ec != std::errc() || r.ptr != p) {
    return false;
  }
  if (out) *out = v;
  return true;
}

// Reads one JSON value at the cursor into `*out` (or only validates when `out` is null).
// Containers are tracked on an explicit stack instead of by recursion, so nesting depth is
// bounded by memory, not by the thread's stack. The stack allocates only for containers.
bool readValue(Cursor& c, JsonValue* out) {
  struct Frame {
    JsonValue* node;  // container being filled, null when validating only
    bool object;
  };
  std::vector<Frame> stack;
  enum class Step { Value, AfterValue, Key } step = Step::Value;
  for (;;) {
    skipWhiteSpace(c);
    if (c.p == c.end) return false;
    switch (step) {
      case Step::Value: {
        JsonValue* slot = out;
        if (!stack.empty()) slot = stack.back().node ? &stack.back().node->items.emplace_back() : nullptr;
        const char ch = *c.p;
        if (ch == '{' || ch == '[') {
          ++c.p;
          const bool object = ch == '{';
          if (slot) slot->kind = object ? JsonKind::Object : JsonKind::Array;
          stack.push_back({slot, object});
          skipWhiteSpace(c);
          if (c.p < c.end && *c.p == (object ? '}' : ']')) {
            ++c.p;
            stack.pop_back();
            step = Step::AfterValue;
          } else {
            step = object ? Step::Key : Step::Value;
          }
          break;
        }
        if (ch == '"') {
          if (!readString(c, slot ? &slot->text : nullptr)) return false;
          if (slot) slot->kind = JsonKind::String;
        } else if (ch == '-' || isDigit(ch)) {
          if (!readNumber(c, slot ? &slot->number : nullptr)) return false;
          if (slot) slot->kind = JsonKind::Number;
        } else if (readLiteral(c, "true"sv) || readLiteral(c, "false"sv)) {
          if (slot) {
            slot->kind = JsonKind::Bool;
            slot->boolean = ch == 't';
          }
        } else if (!readLiteral(c, "null"sv)) {
          return false;
        }
        step = Step::AfterValue;
        break;
      }
      case Step::AfterValue: {
        const Frame& top = stack.back();
        if (*c.p == ',') {
          ++c.p;
          step = top.object ? Step::Key : Step::Value;
        } else if (*c.p == (top.object ? '}' : ']')) {
          ++c.p;
          stack.pop_back();
        } else {
          return false;
        }
        break;
      }
      case Step::Key: {
        JsonValue* node = stack.back().node;
        if (*c.p != '"' || !readString(c, node ? &node->keys.emplace_back() : nullptr)) return false;
        skipWhiteSpace(c);
        if (c.p == c.end || *c.p != ':') return false;
        ++c.p;
        step = Step::Value;
        break;
      }
    }
    if (step == Step::AfterValue && stack.empty()) return true;
  }
}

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
bool readOptionalText(Cursor& c, std::optional<std::string>& field) {
  if (*c.p == '"') {
    field.emplace();
    return readString(c, &*field);
  }
  field.reset();
  return readLiteral(c, "null"sv);
}

}  // namespace

JsonValue::~JsonValue() {
  // Children are moved onto a work list and emptied one by one, so dropping a deeply nested
  // value never recurses deeper than one level.
  if (items.empty()) return;
  std::vector<JsonValue> pending = std::move(items);
  while (!pending.empty()) {
    JsonValue v = std::move(pending.back());
    pending.pop_back();
    for (JsonValue& child : v.items) pending.push_back(std::move(child));
    v.items.clear();
  }
}

bool parseJson(std::string_view text, JsonValue* out) {
  if (out) *out = JsonValue{};
  Cursor c{text.data(), text.data() + text.size()};
  if (!readValue(c, out)) return false;
  skipWhiteSpace(c);
  return c.p == c.end;
}

std::optional<IncomingCmd> parseIncomingCmd(std::string_view line) {
  Cursor c{line.data(), line.data() + line.size()};
  IncomingCmd cmd;
  skipWhiteSpace(c);
  if (readLiteral(c, "null"sv)) {
    skipWhiteSpace(c);
    if (c.p != c.end) return std::nullopt;
    return cmd;
  }
  if (c.p == c.end || *c.p != '{') return std::nullopt;
  ++c.p;
  skipWhiteSpace(c);
  if (c.p < c.end && *c.p == '}') {
    ++c.p;
  } else {
    std::string key;  // reused for every key; command keys fit the small-string buffer
    for (;;) {
      skipWhiteSpace(c);
      if (c.p == c.end || *c.p != '"') return std::nullopt;
      key.clear();
      if (!readString(c, &key)) return std::nullopt;
      skipWhiteSpace(c);
      if (c.p == c.end || *c.p != ':') return std::nullopt;
      ++c.p;
      skipWhiteSpace(c);
      if (c.p == c.end) return std::nullopt;
      bool ok = false;
      switch (matchCmdField(key)) {
        case CmdField::Action:
          cmd.Action.clear();
          ok = *c.p == '"' ? readString(c, &cmd.Action) : readLiteral(c, "null"sv);
          break;
        case CmdField::Value:
          if (readLiteral(c, "null"sv)) {
            cmd.Value.reset();
            ok = true;
          } else if (*c.p == '-' || isDigit(*c.p)) {
            double v = 0;
            ok = readNumber(c, &v);
            cmd.Value = v;
          }
          break;
        case CmdField::Text: ok = readOptionalText(c, cmd.Text); break;
        case CmdField::StringValue: ok = readOptionalText(c, cmd.StringValue); break;
        case CmdField::None: ok = readValue(c, nullptr); break;
      }
      if (!ok) return std::nullopt;
      skipWhiteSpace(c);
      if (c.p == c.end) return std::nullopt;
      if (*c.p == '}') {
        ++c.p;
        break;
      }
      if (*c.p != ',') return std::nullopt;
      ++c.p;
    }
  }
  skipWhiteSpace(c);
  if (c.p != c.end) return std::nullopt;
  return cmd;
}

std::string prettyJson(const JsonValue& v) {
  std::string out;
  struct Frame {
    const JsonValue* node;
    std::size_t next;  // index of the next member or element to write
  };
  std::vector<Frame> stack;
  auto newline = [&] {
    out.push_back('\n');
    out.append(2 * stack.size(), ' ');
  };
  const JsonValue* value = &v;
  for (;;) {
    if (value) {
      switch (value->kind) {
        case JsonKind::Null: out += "null"sv; break;
        case JsonKind::Bool: appendBool(out, value->boolean); break;
        case JsonKind::Number: appendJsonFloat(out, value->number); break;
        case JsonKind::String: appendJsonString(out, value->text); break;
        case JsonKind::Array:
        case JsonKind::Object:
          if (value->items.empty()) {
            out += value->kind == JsonKind::Object ? "{}"sv : "[]"sv;
          } else {
            out.push_back(value->kind == JsonKind::Object ? '{' : '[');
            stack.push_back({value, 0});
          }
          break;
      }
      value = nullptr;
    }
    if (stack.empty()) break;
    Frame& top = stack.back();
    const bool object = top.node->kind == JsonKind::Object;
    if (top.next == top.node->items.size()) {
      stack.pop_back();
      newline();
      out.push_back(object ? '}' : ']');
      continue;
    }
    if (top.next) out.push_back(',');
    const std::size_t i = top.next++;
    value = &top.node->items[i];
    newline();
    if (object) {
      appendJsonString(out, i < top.node->keys.size() ? top.node->keys[i] : std::string());
      out += ": "sv;
    }
  }
  return out;
}
