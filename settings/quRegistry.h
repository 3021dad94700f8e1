// The analysis program's registry values (default files and folders, the text editor, the editor window's
// size and list column widths), folder and file tests, and small helpers for numbers and string arrays.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ZdString.h"

class ZdArray;
class ZdInputStreamInterface;
class ZdOutputStreamInterface;

// The analysis program's key of the current user.
inline constexpr const char* kQuendaRegKey = "Software\\Corvane, Inc.\\Quenda";

// Writes the text as a string value when the key exists (it is never created here); false otherwise.
bool CreateRegStr(const char* key, const char* valueName, const char* text);
// Writes the flag as the integer 1 or 0 when the key exists (it is never created here); false otherwise.
bool CreateRegBool(const char* key, const char* valueName, bool value);
// out = the flag (any integer but 0 is true) when the key and the value exist; false (out unchanged)
// otherwise. A value that is no integer raises.
bool GetRegBool(const char* key, const char* valueName, bool& out);
// out = the value's text when the key and the value exist; false (out unchanged) otherwise.
bool GetRegEntryStr(const char* key, const char* valueName, ZdString& out);
// Kinds 0 "QDD File", 1 "Editor", 2 "Database File", 3 "Recommendations File" of the analysis program's
// key. When the value exists, out = its text (not deblanked); true only when that text is not empty.
bool GetRegFileName(ZdString& out, int16_t kind);
// Kinds 0 "QuestDir", 1 "OutputDir", 2 "SessionDir", 3 "DatabaseDir". out = the value deblanked, with a
// '/' added when it does not end with one; empty (and false) when the key or value is missing or blank.
bool GetDefaultDir(const char* key, ZdString& out, int16_t kind);

bool DirectoryExists(const char* path);
// An existing folder that is not read-only (some write permission bit is set) and that this process can
// write into.
bool DirectoryWriteOk(const char* path);
// An existing file that is not a folder.
bool FileOK(const char* path);

// Converts the whole text as a decimal number in the "C" locale (leading blanks allowed, nothing after
// it); *out gets the number read (0 when none). An empty text gives 0 and true.
bool quStrToD(const char* text, double* out);

// Arrays of ZdString pointers (elements of sizeof(ZdString*) bytes) in a stream: an int16 count, then
// each text as a counted string. Reading appends new strings that the array's owner must delete
// (RemoveZdStrings); writing raises for more than 32767 strings.
void ReadZdStringArray(ZdArray* array, ZdInputStreamInterface* stream);
void WriteZdStringArray(ZdArray* array, ZdOutputStreamInterface* stream);
// Empties such an array, deleting its strings.
void RemoveZdStrings(ZdArray* array);

// The window size of the dictionary editor's main window, under the analysis program's key or the one
// given. Neither reads nor writes when the key does not exist.
// Each of "WinIsMaximized", "WinX", "WinY", "WinW", "WinH" is read only when present; true only when
// all four of the position and size exist.
bool GetWinSize(bool& maximized, int32_t& x, int32_t& y, int32_t& width, int32_t& height,
                const char* key = kQuendaRegKey);
// A maximised window writes only "WinIsMaximized" = 1, so its normal size stays stored.
void SaveWinSize(bool maximized, int32_t x, int32_t y, int32_t width, int32_t height,
                 const char* key = kQuendaRegKey);

// The recent files of a program's File menu: "MRU0" to "MRU4" under its key, most recent first, an empty
// text for each place not used. Reading creates the key when missing and writes an empty value for each
// one missing; writing (the places past the end of files empty) only when the key exists.
inline constexpr int kRecentFileCount = 5;
std::vector<std::string> GetRecentFiles(const char* key);
void SaveRecentFiles(const char* key, std::span<const std::string> files);

// The columns of a list whose widths the registry keeps; the editor's variable list implements it.
class quListColumns {
public:
  virtual ~quListColumns() = default;
  virtual int32_t GetColumnCount() const = 0;
  virtual int32_t GetColumnWidth(int32_t column) const = 0;
  virtual void SetColumnWidth(int32_t column, int32_t width) = 0;
};

// Sets each column i from "Col<i>" while such a value exists; the first missing value ends it.
void GetListColWidths(quListColumns& columns, const char* key = kQuendaRegKey);
// Writes "ColNumber" and "Col<i>" = the width of column i, at least 4.
void SaveListColWidths(const quListColumns& columns, const char* key = kQuendaRegKey);
