#include "core/json.h"

#include "core/utf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>

using namespace std::string_view_literals;

namespace {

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
    // A byte from 0x80 up that decodes alone (one byte consumed) starts no character and is
    // replaced; a U+FFFD written in the text takes three bytes and passes through raw.
    std::size_t next = i;  // a copy, so that `i` need not live in memory for the call
    const char32_t cp = decodeUtf8Char(utf8, next);
    if (next - i == 1) {
      flush(i);
      out += replacementCharUtf8;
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
        case JsonKind::Bool: out += value->boolean ? "true"sv : "false"sv; break;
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
