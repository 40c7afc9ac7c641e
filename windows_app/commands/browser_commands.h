#pragma once

#include <string_view>

// Opens each address of a browser request: "[browser id]::BROWSER::url|url|...", or just the
// address list for the default browser. Items are trimmed, empty ones skipped, and an item without
// an http:// or https:// scheme gets "https://" in front. With a browser id that the installed scan
// found (other than "default"), that program starts once per address with the address as its only
// argument; otherwise each address opens in the default browser. Nothing is waited for.
void openURLsWithBrowser(std::string_view raw);
