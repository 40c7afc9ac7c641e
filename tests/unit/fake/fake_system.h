// The scripted system of the fake Windows layer: environment variables and system figures.
#pragma once

#include <map>
#include <string>

#include "win/utf16.h"

struct FakeSystem {
  std::map<std::string, std::string> environment;  // UTF-8 name -> value; absent = unset
};
extern FakeSystem fakeSystem;

void resetFakeSystem();
