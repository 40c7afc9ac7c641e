// Sleep and resume (WM_POWERBROADCAST to the control window). At suspend every phone is closed,
// so that none lingers half-open once the PC wakes; at resume the beacon goes out at once on every
// LAN with the interfaces read again, and the connection check runs once the network has settled.
#pragma once

#include "win/types.h"

constexpr WPARAM pbtApmSuspend = 0x4;            // PBT_APMSUSPEND
constexpr WPARAM pbtApmResumeAutomatic = 0x12;   // PBT_APMRESUMEAUTOMATIC: every resume, with or without a person

// Acts on one power event (wParam of WM_POWERBROADCAST); others are left alone. UI thread.
void onPowerBroadcast(WPARAM event);
