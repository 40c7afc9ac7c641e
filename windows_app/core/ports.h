// The service's two ports. Phones find the PC on the discovery port and then connect to the
// phone port; both are fixed, since a phone knows them before it has heard from the PC.
#pragma once

// TCP: phones' connections (snapshots out, command lines in).
inline constexpr unsigned short phonePort = 8765;
// UDP: discovery requests and their replies, and the beacon.
inline constexpr unsigned short discoveryPort = 8766;
