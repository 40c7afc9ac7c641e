// Names of the service's own that more than one part of it must spell alike.
#pragma once

#include <string_view>

// The control window's class and title: the shell creates the window with them, and context
// detection recognises the service's own window by them.
inline constexpr std::string_view controlWindowClass = "BramblinkControlWindowClass";
inline constexpr std::string_view controlWindowTitle = "Bramblink Windows v3.0 • Kontrol Paneli";

// The mutex that keeps the service to one instance per user session.
inline constexpr std::string_view instanceMutexName = "Local\\Bramblink.Service.Instance";

// The connection check's window.
inline constexpr std::string_view diagnosticsWindowClass = "BramblinkDiagnosticsWindowClass";
inline constexpr std::string_view diagnosticsWindowTitle = "Bramblink • Bağlantı Denetimi";
