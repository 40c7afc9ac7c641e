// Putting a text on the Windows clipboard; its one use is copying the PC's IP address.
#pragma once

#include <string>

// Replaces the clipboard's content with `text` as Unicode text, on behalf of the control window.
// While another program holds the clipboard open nothing changes.
void copyTextToClipboard(const std::string& text);
