// What the command tests share: a command as the wire gives it, one command's events from a
// clean log of the recording fake, and the expected events of a tap and of a chord in the fake's
// notation.
#pragma once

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

inline Events tap(const std::string& key) { return {key + " down", "sleep 12", key + " up"}; }

inline Events chord(const std::vector<std::string>& mods, const std::string& key) {
  Events e;
  for (const auto& m : mods) e.push_back(m + " down");
  e.push_back("sleep 12");
  e = e + tap(key);
  for (auto it = mods.rbegin(); it != mods.rend(); ++it) e.push_back(*it + " up");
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
