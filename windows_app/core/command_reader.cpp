#include "core/command_reader.h"

#include "core/json_reader.h"

using namespace std::string_view_literals;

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
