// The application's exceptions (data records, data dictionary, titled errors) with their throw functions
// and call-path helpers, and small helpers the programs share: program folder, page sections, proportion
// algorithm names, digit tests, key filtering, field lookup and opening a text file in the user's editor.
#pragma once

#include <cstdint>
#include <string>

#include "ZdException.h"
#include "ZdString.h"

class ZdFile;
class ZdIniFile;
class ZdIniSection;

// A failure of one data record (or database row, or the run itself, as a cancel). The analysis shows it
// with the record number and column; record operations fill in the column, the run the record number.
class orvQuestException : public ZdException {
public:
  // The message is kept as given (never used as a format); where becomes the class name.
  orvQuestException(const char* message, const char* where);
  orvQuestException(const orvQuestException& other) = default;
  orvQuestException& operator=(const orvQuestException& other) = default;
  ~orvQuestException() override = default;

  int32_t GetRecordNumber() const noexcept { return recordNumber_; }
  void SetRecordNumber(int32_t recordNumber) noexcept { recordNumber_ = recordNumber; }
  int16_t GetColumn() const noexcept { return column_; }
  void SetColumn(int16_t column) noexcept { column_ = column; }

private:
  int32_t recordNumber_ = 0;
  int16_t column_ = 0;
};

// A data dictionary (QDD) error: the loader that catches it names the section it was loading.
class orvINIException : public ZdException {
public:
  orvINIException(const char* message, const char* where, const char* extraText);
  orvINIException(const orvINIException& other) = default;
  orvINIException& operator=(const orvINIException& other) = default;
  ~orvINIException() override = default;

  const char* GetSectionName() const noexcept { return sectionName_.GetCString(); }
  void SetSectionName(const char* sectionName);
  const char* GetExtraText() const noexcept { return extraText_.GetCString(); }
  void SetExtraText(const char* extraText);

private:
  ZdString sectionName_;
  ZdString extraText_;
};

// An error shown in a message box with its own caption (the title).
class orvException : public ZdException {
public:
  orvException(const char* message, const char* where, const char* title);
  orvException(const orvException& other) = default;
  orvException& operator=(const orvException& other) = default;
  ~orvException() override = default;

  const char* GetTitle() const noexcept { return title_.GetCString(); }
  void SetTitle(const char* title);

private:
  ZdString title_;
};

[[noreturn]] void ThrowQuestException(const char* message, const char* where);
[[noreturn]] void ThrowINIException(const char* message, const char* where, const char* extraText = nullptr);
[[noreturn]] void ThrowOrvException(const char* message, const char* where, const char* title);

// Call-path lines of the application's convention: a function that passes an orvQuestException on adds
// its bare name ("GetRespIndex"); any other ZdException gets the name followed by "()".
void orvAddCallpath(ZdException& e, const char* name, const char* className) noexcept;

// Runs body under the convention above:  return orvTraced("GetRespIndex", "TDataLine", [&] { ... });
template <class F>
auto orvTraced(const char* name, const char* className, F&& body) -> decltype(body()) {
  try {
    return body();
  } catch (orvQuestException& e) {
    e.AddCallpath(name, className, nullptr);
    throw;
  } catch (ZdException& e) {
    orvAddCallpath(e, name, className);
    throw;
  }
}

// The same for the record operations: an orvQuestException passing through gets record number 0 and
// the column asked about (the run fills in the record number later).
template <class F>
auto orvTracedColumn(const char* name, const char* className, int16_t column, F&& body) -> decltype(body()) {
  try {
    return body();
  } catch (orvQuestException& e) {
    e.SetRecordNumber(0);
    e.SetColumn(column);
    e.AddCallpath(name, className, nullptr);
    throw;
  } catch (ZdException& e) {
    orvAddCallpath(e, name, className);
    throw;
  }
}

// The same for a loader of one QDD section: an orvINIException passing through is given the section's
// name (an outer loader's name replaces it later) and every ZdException the line "name()".
template <class F>
auto orvTracedSection(const char* name, const char* className, const char* section, F&& body)
    -> decltype(body()) {
  try {
    return body();
  } catch (orvINIException& e) {
    e.SetSectionName(section);
    orvAddCallpath(e, name, className);
    throw;
  } catch (ZdException& e) {
    orvAddCallpath(e, name, className);
    throw;
  }
}

// The running program's folder (of /proc/self/exe) ending with '/'; the text of folder is returned.
ZdString& GetEXEDirectory(ZdString& folder);
// Puts the running program's folder in front of the path's file name and extension.
ZdString& GetEXEDirPath(ZdString& path);

// Converts an old "Starting Columns - Page Pairs" section ("Facing Pages<i>" = first-last column) of a
// data dictionary in memory into page sets ("Page Set<i>", "Number of Pages", "First Page").
void AddFirstPageLines(ZdIniFile* qdd);

// The section's name without its brackets, as the dictionary's error display names sections.
std::string BareSectionName(const ZdIniSection& section);

// A numbered dictionary name: the word followed directly by the number, without a blank ("Prop Column" and
// 3 give "Prop Column3", "Food Question" and 12 give "Food Question12"), for keys and section names alike.
// It passes wherever a C string or a std::string is taken.
class NumberedKey {
public:
  NumberedKey(const char* word, int32_t number);

  const char* c_str() const noexcept { return text_.c_str(); }
  const std::string& str() const noexcept { return text_; }
  operator const char*() const noexcept { return text_.c_str(); }
  operator const std::string&() const noexcept { return text_; }

private:
  std::string text_;
};

// Proportion algorithm name (deblanked, exact case) to its code: "" 0, "Standard" 1, "Standard, Adjusted" 2,
// "Soda Prop Alg" 3, "Split" 4, "List" 5; anything else raises "Invalid Proportion Algorithm".
int16_t GetPropAlg(const ZdString& text);

// Every character is '0' to '9' (after leading blanks and tabs when skipLeadingBlanks); "" is all digits.
bool IsAllDigits(const char* text, bool skipLeadingBlanks);

// Key filter of numeric entry fields: keeps a digit or backspace and returns &key; any other key becomes
// 0 (swallowed) and the result is null.
char* ValidIntKey(char& key);

// The number of the file's field of that name (without regard to case), -1 when it has none.
int16_t GetFieldNumber(ZdFile* file, const char* fieldName);

// Opens a text file for the user: the "Editor" program of the settings, else the desktop's program for
// the file, else a last-resort editor ($VISUAL or $EDITOR). An editor that runs in a terminal (vi, nano,
// ...) is started in $TERMINAL, and without one is not started: it could not show the file. When nothing
// could, a box names the file and every program tried. Programs are started without a shell, the path
// being their own argument. Failures are shown, never passed on.
void LaunchEditor(const char* filePath);
