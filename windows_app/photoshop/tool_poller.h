// The Photoshop tool poller: while a phone is connected and Photoshop is in front, it asks
// Photoshop for its active tool every 1.2 s and keeps curPsSubMode (the phone's Photoshop page)
// in step with it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "context/window_identity.h"

// Starts the poll task and returns at once. Called once, at start-up.
void startPhotoshopToolPoller();

// The poll task: joins the display turn (win::joinDisplay), then sleeps 1.2 s and runs one turn,
// for the life of the process.
void runPhotoshopToolPoller();

// One turn after its sleep. Returns whether the tool query was run.
bool photoshopToolPollTurn();

// Whether a window is Photoshop: its executable is photoshop.exe or its class is "Photoshop"
// in any letter case.
bool isPhotoshopWindow(const WindowIdentity& id);

// The sub-mode for the query's output, or none for empty output. The output is trimmed and
// lower-cased; text keywords win over shape keywords.
std::optional<std::string> psSubModeForTool(std::string_view output);

// Runs the one-shot tool query and collects its standard output (the first 64 KiB of it). False
// when PowerShell cannot be started, exits with a non-zero status, or is still running after
// 10 s, when it is ended.
bool runPhotoshopToolQuery(std::string& output);
