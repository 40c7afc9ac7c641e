// Asking before a new phone takes control: the rule that decides what happens to a new
// connection, and the records the service and the desktop share about the question a person is
// asked. The phone's side of the protocol has no pairing, so the PC is the only place to say yes;
// this is consent on the PC, not authentication (a device on the same network can copy another's
// address).
#pragma once

#include <cstdint>
#include <string>

// What happens to a new connection.
enum class ConsentDecision {
  serve,   // greeted and served at once, as when nobody is asked
  refuse,  // closed at once, without a line
  ask,     // held, sent nothing, until a person answers
};

// The rule, in order: with asking switched off every phone is served; a remembered phone is served;
// a phone refused within the last minute is refused again without asking; any other is asked about.
ConsentDecision decideNewPhone(bool askNewPhones, bool remembered, bool refusedRecently);

// A person's answer to the question. Closing the prompt or not answering in time counts as refuse.
// `nobodyAsked` is no person's answer: the prompt could not show the question (no window to ask
// with), and the consent gate decides what follows.
enum class ConsentAnswer { allowOnce, allowAlways, refuse, nobodyAsked };

// The question open on the desktop: which phone. `id` tells one question from the next, so that
// an answer to a question already settled (timed out, its phone gone) settles nothing else.
struct ConsentQuestion {
  uint64_t id = 0;  // 0: no question open
  std::string ip;   // the phone's IPv4 address, dotted
  std::string mac;  // "aa-bb-cc-dd-ee-ff" when the neighbour table knows it, else empty
};

// The name a phone is remembered and refused under: its MAC address where known (it survives a
// new address from DHCP), else its IPv4 address.
std::string phoneNameOf(const std::string& ip, const std::string& mac);

// A date as "YYYY-MM-DD", the form remembered phones carry.
std::string isoDate(int year, int month, int day);

// Unknown phones that may wait behind the one being asked about; a further one is closed at once.
constexpr std::size_t maxPhonesInLine = 8;
