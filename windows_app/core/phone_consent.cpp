#include "core/phone_consent.h"

#include <cstdio>

ConsentDecision decideNewPhone(bool askNewPhones, bool remembered, bool refusedRecently) {
  if (!askNewPhones || remembered) return ConsentDecision::serve;
  return refusedRecently ? ConsentDecision::refuse : ConsentDecision::ask;
}

std::string phoneNameOf(const std::string& ip, const std::string& mac) { return mac.empty() ? ip : mac; }

std::string isoDate(int year, int month, int day) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
  return text;
}
