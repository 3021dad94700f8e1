/*
 * Stores each settings key as an INI file under the user's config folder and keeps its values in
 * one section of that file. KeyFileName maps a key to a path beneath ConfigFolder, which comes
 * from XDG_CONFIG_HOME or the home folder. OpenKey loads that file, making its folders first when
 * asked to create, and finds or adds the values section. Reads and writes then work on that
 * section in memory, and each write sets modified_. CloseKey or the destructor saves the file only
 * when something changed, and most methods run inside ZdTraced under the name kClass.
 */
#include "SettingsStore.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "ZdConvert.h"
#include "ZdIO.h"
#include "ZdIniFile.h"

namespace {

constexpr const char* kClass = "SettingsStore";

// An empty HOME counts as unset. The account entry is then looked up for the effective user, and a
// failed lookup or an empty home field raises.
std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  // A process started without HOME (a service, a cron job) still has an account entry.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      *found->pw_dir) {
    return found->pw_dir;
  }
  ZdGenerateException("Cannot find the home folder that holds the settings.", kClass);
}

bool IsFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Makes every missing folder of the path, private to the user as the config folder's contents should be.
void MakeFolders(const std::string& path) {
  // Recurses on the parent first, so folders are made from the top down: for /h/u/.config/A with
  // only /h/u present, .config is made and then A. The slash > 0 test stops before an empty parent
  // for a path such as /x. EEXIST is accepted in case the folder appears between the test and
  // mkdir.
  if (path.empty() || IsFolder(path)) return;
  const size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) MakeFolders(path.substr(0, slash));
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    ZdGenerateOSException("Cannot create the settings folder \"%s\". ", false, kClass, path.c_str());
  }
}

bool HasLineBreak(const char* text) { return std::strpbrk(text, "\r\n") != nullptr; }

}  // namespace

SettingsStore::SettingsStore() = default;

SettingsStore::~SettingsStore() {
  if (!modified_) return;
  try {
    Save();
  } catch (...) {
    // A destructor cannot report it; owners that care call CloseKey.
  }
}

std::string SettingsStore::ConfigFolder() {
  return ZdTraced("ConfigFolder()", kClass, [] {
    // The XDG base-directory rules ignore a relative XDG_CONFIG_HOME.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') return std::string(config);
    return HomeFolder() + "/.config";
  });
}

std::string SettingsStore::KeyFileName(const char* key) {
  return ZdTraced("KeyFileName()", kClass, [&] {
    if (!key) ZdGenerateException("Invalid settings key (null)", kClass);
    std::string_view rest(key);
    constexpr std::string_view software = "Software";
    // The prefix is matched without regard to case and dropped only when a separator and more text
    // follow it. So software/A/B becomes A/B, while a key that is just Software stays and maps to
    // Software.ini.
    if (rest.size() > software.size() && (rest[software.size()] == '\\' || rest[software.size()] == '/') &&
        ZdStartsWithNoCase(rest, software)) {
      rest.remove_prefix(software.size() + 1);
    }
    std::string relative;
    size_t start = 0;
    // Splits on both separators, and the <= bound lets the part after the last separator be
    // examined. Empty parts are skipped, so A//B/ gives A/B. A . or .. part anywhere raises, so no
    // key can point outside the config folder.
    while (start <= rest.size()) {
      size_t end = rest.find_first_of("\\/", start);
      if (end == std::string_view::npos) end = rest.size();
      const std::string_view part = rest.substr(start, end - start);
      if (part == "." || part == "..") ZdGenerateException("Invalid settings key \"%s\"", kClass, key);
      if (!part.empty()) {
        if (!relative.empty()) relative.push_back('/');
        relative.append(part);
      }
      start = end + 1;
    }
    // A key such as Software/ or // leaves no part at all and raises here.
    if (relative.empty()) ZdGenerateException("Invalid settings key \"%s\"", kClass, key);
    return ConfigFolder() + "/" + relative + ".ini";
  });
}

bool SettingsStore::KeyExists(const char* key) {
  return ZdTraced("KeyExists()", kClass, [&] {
    struct stat info {};
    return ::stat(KeyFileName(key).c_str(), &info) == 0 && S_ISREG(info.st_mode);
  });
}

bool SettingsStore::OpenKey(const char* key, bool create) {
  return ZdTraced("OpenKey()", kClass, [&] {
    // Closing first saves the earlier key's pending changes, and a failed save raises before the
    // new key is opened.
    if (IsOpen()) CloseKey();
    std::string fileName = KeyFileName(key);
    if (!KeyExists(key)) {
      if (!create) return false;
      MakeFolders(fileName.substr(0, fileName.find_last_of('/')));
    }
    auto file = std::make_unique<ZdIniFile>(fileName.c_str(), true, create, ZDIO_OPEN_READ);
    const int32_t index = file->GetSectionIndex(kValuesSection);
    // A file without the values section gets one added. modified_ is still cleared, so adding the
    // section alone never calls Save.
    values_ = index >= 0 ? file->GetSection(index) : file->AddSection(kValuesSection);
    file_ = std::move(file);
    fileName_ = std::move(fileName);
    modified_ = false;
    return true;
  });
}

void SettingsStore::CloseKey() {
  ZdTraced("CloseKey()", kClass, [&] {
    // Save runs before anything is dropped, so a save that raises leaves the key open with its
    // changes still pending.
    if (modified_) Save();
    values_ = nullptr;
    file_.reset();
    fileName_.clear();
  });
}

void SettingsStore::Save() {
  // modified_ is cleared only after Write returns, so a failed write keeps the changes pending for
  // a later CloseKey or the destructor.
  file_->Write(true, ZDIO_OPEN_READ);
  modified_ = false;
}

void SettingsStore::RequireOpen() const {
  if (!IsOpen()) ZdGenerateException("No settings key is open.", kClass);
}

// A closed store has no section and reports every value as missing. This is why the Read methods
// return false on a closed store instead of raising.
bool SettingsStore::ValueExists(const char* name) const { return values_ && values_->FindKey(name) >= 0; }

bool SettingsStore::ReadString(const char* name, ZdString& out) const {
  return ZdTraced("ReadString()", kClass, [&] {
    if (!ValueExists(name)) return false;
    out = values_->GetLine(values_->FindKey(name))->GetValue();
    return true;
  });
}

bool SettingsStore::ReadInteger(const char* name, int32_t& out) const {
  return ZdTraced("ReadInteger()", kClass, [&] {
    if (!ValueExists(name)) return false;
    const char* text = values_->GetLine(values_->FindKey(name))->GetValue();
    // An empty text, or one that is not a signed integer, raises with a message naming the value
    // and the file. A failure inside ZdConvertValue is reported with the same message.
    if (!*text || !ZdIsSignedInteger(text, false)) {
      ZdGenerateException("The setting \"%s\" in \"%s\" holds \"%s\", which is not an integer.", kClass, name,
                          fileName_.c_str(), text);
    }
    int32_t value = 0;
    try {
      ZdConvertValue(value, text, false);
    } catch (ZdException&) {
      ZdGenerateException("The setting \"%s\" in \"%s\" holds \"%s\", which is not an integer.", kClass, name,
                          fileName_.c_str(), text);
    }
    out = value;
    return true;
  });
}

bool SettingsStore::ReadBool(const char* name, bool& out) const {
  return ZdTraced("ReadBool()", kClass, [&] {
    int32_t value = 0;
    if (!ReadInteger(name, value)) return false;
    out = value != 0;
    return true;
  });
}

void SettingsStore::WriteString(const char* name, const char* text) {
  ZdTraced("WriteString()", kClass, [&] {
    RequireOpen();
    // The name may not be empty, may not start with [ or ; (an INI reader takes such a line as a
    // section header or a comment), and may not hold =, CR or LF. A null text is refused too.
    if (!name || !*name || name[0] == '[' || name[0] == ';' || std::strpbrk(name, "=\r\n") || !text) {
      ZdGenerateException("Invalid settings value name \"%s\"", kClass, name ? name : "(null)");
    }
    if (HasLineBreak(text)) {
      ZdGenerateException("The setting \"%s\" cannot hold a line break.", kClass, name);
    }
    const int32_t index = values_->FindKey(name);
    if (index >= 0) {
      values_->GetLine(index)->SetValue(text);
    } else {
      // SetString would drop an empty text; the registry keeps an empty string as a value.
      values_->AddLine(name, text);
    }
    modified_ = true;
  });
}

void SettingsStore::WriteInteger(const char* name, int32_t value) {
  ZdTraced("WriteInteger()", kClass, [&] {
    char text[16];
    // 16 bytes hold the longest int32 text, -2147483648: 11 characters plus the terminator.
    std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
    WriteString(name, text);
  });
}

void SettingsStore::WriteBool(const char* name, bool value) {
  ZdTraced("WriteBool()", kClass, [&] { WriteInteger(name, value ? 1 : 0); });
}

bool SettingsStore::DeleteValue(const char* name) {
  return ZdTraced("DeleteValue()", kClass, [&] {
    RequireOpen();
    const bool removed = values_->RemoveLine(name);
    // Deleting a value that is not there leaves modified_ alone, so it causes no save.
    if (removed) modified_ = true;
    return removed;
  });
}
