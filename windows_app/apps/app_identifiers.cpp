#include "apps/app_identifiers.h"

#include <array>

namespace {

constexpr std::array<std::string_view, 2> folderWindowClasses{"cabinetwclass", "explorewclass"};

constexpr ExecutableApp executableApps[] = {
    {"chrome.exe", chromeApp, {}},
    {"msedge.exe", edgeApp, {}},
    {"brave.exe", braveApp, {}},
    {"firefox.exe", firefoxApp, {}},
    {"opera.exe", operaApp, {}},
    {"vivaldi.exe", vivaldiApp, {}},
    {"arc.exe", arcApp, {}},
    {"code.exe", vscodeApp, {}},
    {"cursor.exe", cursorApp, {}},
    {"antigravity.exe", antigravityApp, {}},
    {"spotify.exe", spotifyApp, {}},
    {"photoshop.exe", photoshopApp, {}},
    {"premiere.exe", premiereApp, {}},
    {"adobe premiere pro.exe", premiereApp, {}},
    {"capcut.exe", capcutApp, {}},
    {"resolve.exe", resolveApp, {}},
    {"powerpnt.exe", powerpointApp, {}},
    {"winword.exe", wordApp, {}},
    {"explorer.exe", finderApp, folderWindowClasses},
};

}  // namespace

std::span<const ExecutableApp> appsByExecutable() { return executableApps; }
