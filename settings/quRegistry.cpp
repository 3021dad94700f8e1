/*
 * Gives the analysis program one-call access to its settings: each helper opens its own
 * SettingsStore for the key, reads or writes, and closes it, so nothing stays open between calls.
 * Writers other than GetRecentFiles open the key without create, so they write nothing, and in
 * some cases return false, when the key is missing. The rest of the file holds folder and file
 * tests, a whole-text number parser, and stream helpers for ZdArray objects whose elements are
 * ZdString pointers.
 */
#include "quRegistry.h"

#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "SettingsStore.h"
#include "ZdArray.h"
#include "ZdConvert.h"
#include "ZdIO.h"
#include "ZdStream.h"

namespace {

constexpr const char* kRegistryClass = "quRegistry";
constexpr const char* kWindowClass = "second";

// Both tables are indexed by kind 0 to 3, and the range checks in GetRegFileName and GetDefaultDir
// keep the index inside them.
const char* const kFileValues[] = {"QDD File", "Editor", "Database File", "Recommendations File"};
const char* const kFolderValues[] = {"QuestDir", "OutputDir", "SessionDir", "DatabaseDir"};

// Narrowest width a stored list column gets, so that no column is saved out of sight.
constexpr int32_t kMinColumnWidth = 4;

// The array must hold pointers, or reading and writing its elements as strings would be unsafe.
bool HoldsPointers(const ZdArray& array) {
  // The element size must equal a pointer's, because elements are copied out as a ZdString* and
  // copied in from one.
  return array.GetElementSize() == static_cast<int16_t>(sizeof(ZdString*));
}

ZdString* StringAt(const ZdArray& array, int32_t index) {
  ZdString* text = nullptr;
  array.GetElement(&text, index);
  return text;
}

}  // namespace

bool CreateRegStr(const char* key, const char* valueName, const char* text) {
  return ZdTraced("CreateRegStr()", kRegistryClass, [&] {
    SettingsStore store;
    if (!store.OpenKey(key, false)) return false;
    store.WriteString(valueName, text);
    // CloseKey saves the file and raises if the save fails, whereas the store's destructor would
    // drop that error.
    store.CloseKey();
    return true;
  });
}

bool CreateRegBool(const char* key, const char* valueName, bool value) {
  return ZdTraced("CreateRegBool()", kRegistryClass, [&] {
    SettingsStore store;
    if (!store.OpenKey(key, false)) return false;
    store.WriteBool(valueName, value);
    store.CloseKey();
    return true;
  });
}

bool GetRegBool(const char* key, const char* valueName, bool& out) {
  return ZdTraced("GetRegBool()", kRegistryClass, [&] {
    SettingsStore store;
    // The && stops at a missing key. A stored value that is not an integer raises through
    // ReadBool.
    return store.OpenKey(key, false) && store.ReadBool(valueName, out);
  });
}

bool GetRegEntryStr(const char* key, const char* valueName, ZdString& out) {
  return ZdTraced("GetRegEntryStr()", kRegistryClass, [&] {
    SettingsStore store;
    return store.OpenKey(key, false) && store.ReadString(valueName, out);
  });
}

bool GetRegFileName(ZdString& out, int16_t kind) {
  return ZdTraced("GetRegFileName()", kRegistryClass, [&] {
    if (kind < 0 || kind > 3) ZdGenerateException("Calling GetRegFileName for undefined file type.", kRegistryClass);
    return GetRegEntryStr(kQuendaRegKey, kFileValues[kind], out) && !out.IsEmpty();
  });
}

bool GetDefaultDir(const char* key, ZdString& out, int16_t kind) {
  return ZdTraced("GetDefaultDir()", kRegistryClass, [&] {
    if (kind < 0 || kind > 3) ZdGenerateException("Invalid call to GetDefaultDir", kRegistryClass);
    // out is cleared first, so every false result leaves it empty rather than unchanged.
    out.Clear();
    bool result = false;
    SettingsStore store;
    if (store.OpenKey(key, false) && store.ReadString(kFolderValues[kind], out)) {
      out.Deblank();
      result = !out.IsEmpty();
    }
    // Acts only when a non-blank text was read: a stored /data/out gives /data/out/ and true, and
    // /data/out/ stays as it is.
    if (!out.IsEmpty() && !out.EndsWith('/')) out << '/';
    return result;
  });
}

bool DirectoryExists(const char* path) {
  struct stat info {};
  return path && ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

bool DirectoryWriteOk(const char* path) {
  struct stat info {};
  // access() alone says yes to a folder without write permission when the process runs as root; the
  // permission bits stand for the read-only attribute.
  return path && ::stat(path, &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & 0222) != 0 &&
         ::access(path, W_OK) == 0;
}

bool FileOK(const char* path) {
  return path && ZdIOInterface::Exists(path) && !DirectoryExists(path);
}

bool quStrToD(const char* text, double* out) {
  return ZdTraced("quStrToD()", "quUtils", [&] {
    if (!out || !text) ZdGenerateException("Invalid call to quStrToD.", "quUtils");
    const char* end = nullptr;
    *out = ZdStrictStrtod(text, &end);
    // *out is assigned before this check, so it is set even when trailing text makes the result
    // false.
    return *end == '\0';
  });
}

void ReadZdStringArray(ZdArray* array, ZdInputStreamInterface* stream) {
  ZdTraced("ReadZdStringArray()", "utils", [&] {
    if (!array || !stream || !HoldsPointers(*array)) {
      ZdGenerateException("Error calling ReadZdStringArray()", "utils");
    }
    const int16_t count = stream->ReadShort();
    // Each string takes at least its 4-byte length: a count the stream cannot hold is a damaged file.
    const int64_t remaining = stream->GetRemainingBytes();
    // A negative count raises. When the remaining size is known, 100 strings need at least 400
    // bytes or the count is refused; a negative remaining size skips the size test.
    if (count < 0 || (remaining >= 0 && static_cast<int64_t>(count) * 4 > remaining)) {
      ZdGenerateException("Invalid number of strings (%d) in the stream", "utils", static_cast<int>(count));
    }
    for (int16_t i = 0; i < count; ++i) {
      // The unique_ptr frees the string if Read or AddElement raises. Ownership passes to the
      // array only after AddElement has stored the pointer.
      auto text = std::make_unique<ZdString>();
      text->Read(*stream);
      ZdString* pointer = text.get();
      array->AddElement(&pointer, -1);
      text.release();
    }
  });
}

void WriteZdStringArray(ZdArray* array, ZdOutputStreamInterface* stream) {
  ZdTraced("WriteZdStringArray()", "utils", [&] {
    if (!array || !stream || !HoldsPointers(*array)) {
      ZdGenerateException("Error calling WriteZdStringArray()", "utils");
    }
    const int32_t count = array->GetNumElements();
    // Checked before anything is written, so an oversized array leaves the stream untouched.
    if (count > INT16_MAX) {
      ZdGenerateException("Cannot write %d strings; at most %d fit in a string array", "utils",
                          static_cast<int>(count), static_cast<int>(INT16_MAX));
    }
    stream->WriteShort(static_cast<int16_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      const ZdString* text = StringAt(*array, i);
      stream->WriteCString(text ? text->GetCString() : nullptr);
    }
  });
}

void RemoveZdStrings(ZdArray* array) {
  ZdTraced("RemoveZdStrings()", "utils", [&] {
    if (!array) return;
    if (!HoldsPointers(*array)) ZdGenerateException("Error calling RemoveZdStrings()", "utils");
    while (array->GetNumElements() > 0) {
      // Always takes element 0 until the array is empty. The string is deleted when the unique_ptr
      // leaves scope after RemoveElement, and also if RemoveElement raises.
      std::unique_ptr<ZdString> text(StringAt(*array, 0));
      array->RemoveElement(0);
    }
  });
}

bool GetWinSize(bool& maximized, int32_t& x, int32_t& y, int32_t& width, int32_t& height, const char* key) {
  return ZdTraced("GetWinSize()", kWindowClass, [&] {
    SettingsStore store;
    if (!store.OpenKey(key, false)) return false;
    int32_t flag = 0;
    // Each value goes straight into its output only when present, so a missing one leaves that
    // output as the caller set it. A non-integer value raises partway through, after earlier
    // outputs may already have been changed.
    if (store.ReadInteger("WinIsMaximized", flag)) maximized = flag != 0;
    const bool hasX = store.ReadInteger("WinX", x);
    const bool hasY = store.ReadInteger("WinY", y);
    const bool hasW = store.ReadInteger("WinW", width);
    const bool hasH = store.ReadInteger("WinH", height);
    return hasX && hasY && hasW && hasH;
  });
}

void SaveWinSize(bool maximized, int32_t x, int32_t y, int32_t width, int32_t height, const char* key) {
  ZdTraced("SaveWinSize()", kWindowClass, [&] {
    SettingsStore store;
    // A missing key means nothing is written and no error is reported.
    if (!store.OpenKey(key, false)) return;
    store.WriteInteger("WinIsMaximized", maximized ? 1 : 0);
    if (!maximized) {
      store.WriteInteger("WinX", x);
      store.WriteInteger("WinY", y);
      store.WriteInteger("WinW", width);
      store.WriteInteger("WinH", height);
    }
    store.CloseKey();
  });
}

void GetListColWidths(quListColumns& columns, const char* key) {
  ZdTraced("GetListColWidths()", kWindowClass, [&] {
    SettingsStore store;
    if (!store.OpenKey(key, false)) return;
    char name[24];
    // Reads at most as many Col<i> values as the list has columns. The ColNumber value written by
    // SaveListColWidths is not consulted here.
    for (int32_t i = 0; i < columns.GetColumnCount(); ++i) {
      std::snprintf(name, sizeof name, "Col%d", static_cast<int>(i));
      int32_t width = 0;
      // A gap ends the loop: with Col0 and Col2 stored, only column 0 is set.
      if (!store.ReadInteger(name, width)) break;
      columns.SetColumnWidth(i, width);
    }
  });
}

void SaveListColWidths(const quListColumns& columns, const char* key) {
  ZdTraced("SaveListColWidths()", kWindowClass, [&] {
    SettingsStore store;
    if (!store.OpenKey(key, false)) return;
    const int32_t count = columns.GetColumnCount();
    store.WriteInteger("ColNumber", count);
    char name[24];
    for (int32_t i = 0; i < count; ++i) {
      std::snprintf(name, sizeof name, "Col%d", static_cast<int>(i));
      const int32_t width = columns.GetColumnWidth(i);
      // A narrower width is raised to the minimum; for example, a width of 2 is saved as 4.
      store.WriteInteger(name, width < kMinColumnWidth ? kMinColumnWidth : width);
    }
    store.CloseKey();
  });
}

namespace {
std::string RecentFileValue(int index) { return "MRU" + std::to_string(index); }
}  // namespace

std::vector<std::string> GetRecentFiles(const char* key) {
  // Starts with five empty places, so the result has kRecentFileCount entries whatever the key
  // holds.
  std::vector<std::string> files(kRecentFileCount);
  SettingsStore store;
  // Opened with create and its result unused: the key is made when missing, and each missing MRU
  // value is written empty so that CloseKey stores a complete list.
  store.OpenKey(key, true);
  for (int i = 0; i < kRecentFileCount; ++i) {
    ZdString value;
    if (store.ReadString(RecentFileValue(i).c_str(), value))
      files[static_cast<size_t>(i)] = value.GetCString();
    else
      store.WriteString(RecentFileValue(i).c_str(), "");
  }
  store.CloseKey();
  return files;
}

void SaveRecentFiles(const char* key, std::span<const std::string> files) {
  SettingsStore store;
  if (!store.OpenKey(key, false)) return;
  // Entries past the fifth are ignored, and places without an entry are written as empty texts, so
  // names left from a longer earlier list are cleared.
  for (size_t i = 0; i < kRecentFileCount; ++i)
    store.WriteString(RecentFileValue(static_cast<int>(i)).c_str(), i < files.size() ? files[i].c_str() : "");
  store.CloseKey();
}
