#include "core/json_reader.h"

#include "core/utf8.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

using namespace std::string_view_literals;

namespace {

// Bytes a string may hold unchanged without further checks: printable ASCII except " and \.
constexpr auto plainStringByte = [] {
  struct Table { bool v[256] = {}; } t;
  for (int c = 0x20; c < 0x80; ++c) t.v[c] = c != '"' && c != '\\';
  return t;
}();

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

}  // namespace

namespace json {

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
      const std::string_view rest(reinterpret_cast<const char*>(p),
                                  static_cast<std::size_t>(end - p));
      if (const int n = utf8SequenceLength(rest, 0)) {
        p += n;
        continue;
      }
      flush(p);
      if (out) *out += replacementCharUtf8;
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

// Containers are tracked on an explicit stack instead of by recursion. The stack allocates only
// for containers.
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

}  // namespace json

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
  json::Cursor c{text.data(), text.data() + text.size()};
  if (!json::readValue(c, out)) return false;
  json::skipWhiteSpace(c);
  return c.p == c.end;
}
