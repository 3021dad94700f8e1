// The programs' registry: each registry key of the current user is one INI file under the user's config
// folder ("Software\Corvane, Inc.\Quenda" -> <config>/Corvane, Inc./Quenda.ini), its values in one section.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ZdString.h"

class ZdIniFile;
class ZdIniSection;

// One open key. Reads come from the file as it was when the key was opened; writes change the key in
// memory and reach the disk at CloseKey (or, quietly, at destruction), through the INI file's safe save.
// Strings, integers and booleans are all stored as text; integers and booleans as decimal (1 / 0).
class SettingsStore {
public:
  // The section of a key file that holds the key's values.
  static constexpr const char* kValuesSection = "Values";

  SettingsStore();
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;
  // Saves pending changes; a failure is dropped here (call CloseKey to see it).
  ~SettingsStore();

  // The folder that holds every key: $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
  static std::string ConfigFolder();
  // The file of a key. A leading "Software\" is dropped; '\' and '/' both separate the key's parts.
  // Empty keys and the parts "." and ".." are refused.
  static std::string KeyFileName(const char* key);
  static bool KeyExists(const char* key);

  // Opens the key (closing one that was open). Without create, a missing key is not made and the result
  // is false; with create, the key's folders and file are made as needed.
  bool OpenKey(const char* key, bool create);
  // Writes pending changes and closes the key; raises when the save fails (the file is then unchanged).
  void CloseKey();
  bool IsOpen() const { return values_ != nullptr; }
  // The full path of the open key's file, empty when none is open.
  const std::string& GetFileName() const { return fileName_; }

  bool ValueExists(const char* name) const;
  // false (out unchanged) when the key is not open or the value does not exist.
  bool ReadString(const char* name, ZdString& out) const;
  // The same for a decimal integer; a value that is not one raises.
  bool ReadInteger(const char* name, int32_t& out) const;
  // An integer read as a truth value: true when not 0.
  bool ReadBool(const char* name, bool& out) const;

  // Writing needs an open key ("No settings key is open."). A text holding a line break is refused: it
  // would break the file's lines.
  void WriteString(const char* name, const char* text);
  void WriteInteger(const char* name, int32_t value);
  void WriteBool(const char* name, bool value);
  // Whether a value went.
  bool DeleteValue(const char* name);

private:
  void Save();
  void RequireOpen() const;

  std::unique_ptr<ZdIniFile> file_;
  ZdIniSection* values_ = nullptr;
  std::string fileName_;
  bool modified_ = false;
};
