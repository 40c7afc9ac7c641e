// What the command tests share: a command as the wire gives it, one command's events from a
// clean log of the recording fake, and expected events written out in the fake's notation.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "service/dispatch.h"
#include "fake/fake_input.h"

using Events = std::vector<std::string>;

inline Events operator+(Events a, const Events& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Events written out literally, separated by ", ": "Ctrl down, sleep 12, C down, sleep 12, C up,
// Ctrl up". The expected sequences are spelled out rather than built by a rule, so a rule the
// program and its test might share cannot hide a fault.
inline Events keys(const std::string& listed) {
  Events e;
  for (std::size_t from = 0; from <= listed.size();) {
    const std::size_t end = std::min(listed.find(", ", from), listed.size());
    e.push_back(listed.substr(from, end - from));
    from = end + 2;
  }
  return e;
}

inline IncomingCmd command(const std::string& act, std::optional<double> val = std::nullopt,
                           std::optional<std::string> text = std::nullopt) {
  IncomingCmd c;
  c.Action = act;
  c.Value = val;
  c.Text = std::move(text);
  return c;
}

inline Events run(const std::string& act, std::optional<double> val = std::nullopt,
                  std::optional<std::string> text = std::nullopt) {
  clearFakeInputEvents();
  handleCommand(command(act, val, std::move(text)));
  return fakeInputEvents();
}
