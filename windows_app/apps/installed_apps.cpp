#include "apps/installed_apps.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "apps/app_identifiers.h"
#include "core/text.h"
#include "core/state.h"
#include "win/file.h"
#include "win/system.h"
#include "core/utf8.h"

namespace fs = std::filesystem;

namespace {

// The list stops taking Start Menu shortcuts once it holds this many entries.
constexpr std::size_t installedListLimit = 36;

// A candidate location: the value of `variable` joined with `relative`, written Windows-style.
// A null `variable` makes `relative` a fixed path.
struct Location {
  const char* variable;
  const char* relative;
};

struct Candidate {
  AppRef app;
  std::vector<Location> paths;  // in order of preference
};

// Well-known applications at their usual install locations, in list order.
const std::vector<Candidate>& builtInCandidates() {
  static const std::vector<Candidate> table = {
      {chromeApp,
       {{"ProgramFiles", R"(Google\Chrome\Application\chrome.exe)"},
        {"ProgramFiles(x86)", R"(Google\Chrome\Application\chrome.exe)"},
        {"LOCALAPPDATA", R"(Google\Chrome\Application\chrome.exe)"}}},
      // Edge installs into the 32-bit program folder; the 64-bit one is the exception.
      {edgeApp,
       {{"ProgramFiles(x86)", R"(Microsoft\Edge\Application\msedge.exe)"},
        {"ProgramFiles", R"(Microsoft\Edge\Application\msedge.exe)"}}},
      {braveApp,
       {{"ProgramFiles", R"(BraveSoftware\Brave-Browser\Application\brave.exe)"},
        {"LOCALAPPDATA", R"(BraveSoftware\Brave-Browser\Application\brave.exe)"}}},
      {firefoxApp,
       {{"ProgramFiles", R"(Mozilla Firefox\firefox.exe)"}, {"ProgramFiles(x86)", R"(Mozilla Firefox\firefox.exe)"}}},
      {operaApp,
       {{"LOCALAPPDATA", R"(Programs\Opera\opera.exe)"}, {"LOCALAPPDATA", R"(Programs\Opera GX\opera.exe)"}}},
      {vscodeApp,
       {{"LOCALAPPDATA", R"(Programs\Microsoft VS Code\Code.exe)"},
        {"ProgramFiles", R"(Microsoft VS Code\Code.exe)"}}},
      {spotifyApp,
       {{"APPDATA", R"(Spotify\Spotify.exe)"}, {"LOCALAPPDATA", R"(Microsoft\WindowsApps\Spotify.exe)"}}},
      // Newest first, so the newest of several installed versions is the one started.
      {photoshopApp,
       {{"ProgramFiles", R"(Adobe\Adobe Photoshop 2026\Photoshop.exe)"},
        {"ProgramFiles", R"(Adobe\Adobe Photoshop 2025\Photoshop.exe)"},
        {"ProgramFiles", R"(Adobe\Adobe Photoshop 2024\Photoshop.exe)"},
        {"ProgramFiles", R"(Adobe\Adobe Photoshop 2023\Photoshop.exe)"},
        {"ProgramFiles", R"(Adobe\Adobe Photoshop 2022\Photoshop.exe)"}}},
      {powerpointApp,
       {{"ProgramFiles", R"(Microsoft Office\root\Office16\POWERPNT.EXE)"},
        {"ProgramFiles(x86)", R"(Microsoft Office\root\Office16\POWERPNT.EXE)"}}},
      {wordApp,
       {{"ProgramFiles", R"(Microsoft Office\root\Office16\WINWORD.EXE)"},
        {"ProgramFiles(x86)", R"(Microsoft Office\root\Office16\WINWORD.EXE)"}}},
      {finderApp, {{nullptr, R"(C:\Windows\explorer.exe)"}}},
  };
  return table;
}

// Where the Start Menu keeps its shortcuts, below "ProgramData" (all users) and "APPDATA" (this
// user), walked in that order.
constexpr const char* startMenuPrograms = R"(Microsoft\Windows\Start Menu\Programs)";

// A shortcut whose lower-cased name holds one of these is no application to offer.
constexpr std::array<std::string_view, 4> shortcutSkipWords{"uninstall", "kaldır", "yardım", "readme"};

// Fallback when nothing at all was found, so the phone still has something to offer.
constexpr std::array<AppRef, 3> fallbackApps{chromeApp, edgeApp, finderApp};

// --- Paths: UTF-8 inside, the platform's own form at the file system ---

fs::path pathFromUtf16(const WCHAR* s, std::size_t n) {
#ifdef _WIN32
  return fs::path(std::wstring(s, n));
#else
  return fs::path(utf8FromUtf16(s, n));
#endif
}

std::string utf8FromPath(const fs::path& p) {
#ifdef _WIN32
  return utf8FromUtf16(p.native().c_str(), p.native().size());
#else
  return p.native();
#endif
}

// Joins a location written Windows-style ("Google\Chrome\...") onto a folder with the
// platform's own separator, so that the native tests can stand a POSIX folder in for one.
fs::path joinPath(const fs::path& base, std::string_view relative) {
  fs::path out = base;
  for (std::size_t start = 0;;) {
    const std::size_t end = relative.find('\\', start);
    out /= fs::path(std::string(relative.substr(start, end - start)));  // ASCII pieces only
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

// The value of an environment variable as a folder, or nothing when it is unset or not an
// absolute path. A relative location would be looked up in the working directory, and whatever
// happened to sit there would later be started as that application.
std::optional<fs::path> environmentFolder(const char* name) {
  const auto wideName = utf16Ptr(name);
  std::vector<WCHAR> buf(260);
  for (;;) {
    const DWORD n = win::GetEnvironmentVariableW(wideName.get(), buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::nullopt;
    if (n >= buf.size()) {  // too small: n is the size needed, NUL included
      buf.resize(n);
      continue;
    }
    fs::path p = pathFromUtf16(buf.data(), n);
    if (!p.is_absolute()) return std::nullopt;
    return p;
  }
}

// A file "exists" when the file system reports its attributes, following links.
bool fileExists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec) && !ec;
}

// Called for every entry of a walk that is not a folder, with its full path and UTF-8 file name.
// Returns false to pass over the remaining entries of the folder that holds it.
using FileVisitor = std::function<bool(const fs::path& path, const std::string& name)>;

// Whether a folder entry is a link (a symbolic link or a junction) rather than a folder of its
// own. std::filesystem follows links on Windows and cannot tell, so the system is asked.
bool isLinkedFolder(const fs::path& p) {
#ifdef _WIN32
  const DWORD attributes = win::GetFileAttributesW(p.c_str());
#else
  const DWORD attributes = win::GetFileAttributesW(utf16FromUtf8(p.native()).c_str());
#endif
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Visits the tree under `dir` depth first, each folder's entries in byte-wise order of their UTF-8
// names, descending into a subfolder where it falls in that order. A link to a folder is an entry
// like a file, never walked into, so a link back up the tree cannot make the walk endless. A
// folder or an entry that cannot be read is passed over; the walk never stops because of one.
void walkTree(const fs::path& dir, const FileVisitor& onFile) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  std::vector<std::pair<std::string, fs::directory_entry>> entries;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec))
    entries.emplace_back(utf8FromPath(it->path().filename()), *it);
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  for (const auto& [name, entry] : entries) {
    std::error_code typeEc;
    const bool folder = entry.is_directory(typeEc);
    if (typeEc) continue;
    if (folder && !isLinkedFolder(entry.path())) {
      walkTree(entry.path(), onFile);
    } else if (!onFile(entry.path(), name)) {
      return;
    }
  }
}

// The catalogue being built: the list in order and the location to start for each identifier.
struct Catalogue {
  std::vector<RunningAppItem> list;
  std::map<std::string, std::string> paths;

  void add(std::string_view id, std::string_view name, const fs::path& location) {
    paths[std::string(id)] = utf8FromPath(location);
    list.push_back({std::string(id), std::string(name), false, false});
  }
};

void addBuiltInApps(Catalogue& cat) {
  std::map<std::string, std::optional<fs::path>> folders;
  for (const char* name : {"ProgramFiles", "ProgramFiles(x86)", "LOCALAPPDATA", "APPDATA"})
    folders[name] = environmentFolder(name);

  for (const Candidate& c : builtInCandidates()) {
    for (const Location& loc : c.paths) {
      fs::path p;
      if (loc.variable) {
        const auto& base = folders.at(loc.variable);
        if (!base) continue;
        p = joinPath(*base, loc.relative);
      } else {
        p = fs::path(loc.relative);
        if (!p.is_absolute()) continue;  // a Windows path, meaningless on other systems
      }
      if (fileExists(p)) {
        cat.add(c.app.bundleID, c.app.name, p);
        break;
      }
    }
  }
}

// Photoshop outside the usual version folders (older releases, custom folder names): every
// Photoshop.exe under the Adobe program folder. Each copy found is listed, and the last one in
// walk order is the one started.
void searchPhotoshop(Catalogue& cat) {
  if (cat.paths.count(std::string(photoshopApp.bundleID))) return;
  const auto programFiles = environmentFolder("ProgramFiles");
  if (!programFiles) return;
  walkTree(joinPath(*programFiles, "Adobe"), [&](const fs::path& path, const std::string& name) {
    if (!equalsIgnoringCase(name, "photoshop.exe")) return true;
    cat.add(photoshopApp.bundleID, photoshopApp.name, path);
    return false;  // one copy per folder
  });
}

bool hasSkipWord(std::string_view key) {
  return std::any_of(shortcutSkipWords.begin(), shortcutSkipWords.end(),
                     [&](std::string_view w) { return containsText(key, w); });
}

// Start Menu shortcuts, recorded as found (their targets are not resolved). A name already listed
// is not listed again, whichever source listed it first.
void addStartMenuShortcuts(Catalogue& cat) {
  std::set<std::string> seenNames;
  for (const auto& item : cat.list) seenNames.insert(toLowerSimple(item.Name));

  const FileVisitor onFile = [&](const fs::path& path, const std::string& fileName) {
    const std::string lowFileName = toLowerSimple(fileName);
    if (!lowFileName.ends_with(".lnk")) return true;
    const std::string displayName = fileName.substr(0, fileName.rfind('.'));
    const std::string key = toLowerSimple(displayName);
    // A skipped shortcut leaves no trace: its name is not taken as seen.
    if (hasSkipWord(key) || seenNames.count(key) || cat.list.size() >= installedListLimit) return true;
    seenNames.insert(key);
    std::string id = std::string(shortcutIdPrefix) + key;
    std::replace(id.begin(), id.end(), ' ', '_');
    cat.add(id, displayName, path);
    return true;
  };
  for (const char* variable : {"ProgramData", "APPDATA"})
    if (const auto base = environmentFolder(variable)) walkTree(joinPath(*base, startMenuPrograms), onFile);
}

}  // namespace

// Runs on the main thread before any other task exists, so it writes the catalogue without a lock;
// nothing writes it afterwards.
void scanInstalledWindowsApps() {
  Catalogue cat;
  addBuiltInApps(cat);
  searchPhotoshop(cat);
  addStartMenuShortcuts(cat);
  if (cat.list.empty())
    for (const AppRef& app : fallbackApps) cat.list.push_back({std::string(app.bundleID), std::string(app.name), false, false});
  installedApps = std::move(cat.list);
  installedPaths = std::move(cat.paths);
}
