// The desktop shell's Turkish texts, chosen from the service's state. Pure functions, so the
// window, the tray and the tests share one source for every text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win/types.h"

// Control window labels and buttons.
std::string statusLabelText(bool paused, int64_t connCount);
// The address phones should use, then one line "Diğer ağ:" per other LAN the PC is on.
std::string ipLabelText(const std::string& ip, const std::vector<std::string>& otherLans = {});
std::string appLabelText(const std::string& appName, const std::string& subtitle, int64_t cpu, int64_t ram,
                         int64_t fps);
std::string toggleButtonText(bool paused);
std::string autostartButtonText(bool enabled);

// The tray icon's tip, kept current by the refresh.
std::string trayTipText(bool paused, int64_t connCount, const std::string& ip);

// The consent prompt's text: the request, then the phone's IPv4 address and, where known, its MAC
// address.
std::string approvalPromptText(const std::string& ip, const std::string& mac);
// The tray balloon shown when the prompt could not come to the front.
constexpr const char* approvalBalloonTitle = "Bir telefon bağlanmak istiyor";

// One entry of the tray's pop-up menu. A separator has no text.
struct TrayMenuItem {
  UINT flags;
  UINT id;
  std::string text;
};

// The tray menu for the moment it opens, top to bottom.
std::vector<TrayMenuItem> trayMenuItems(bool paused, int64_t connCount, const std::string& ip, bool autostart,
                                        bool askNewPhones);
