// The response formats of a data dictionary, frequency and serving-size alike, as the format list shows
// them: which formats there are, which ones questions name, which one may be deleted; and one frequency
// format being defined or edited, with its response codes, the rules for adding and deleting codes and
// the checks and writing of its section.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ZdString.h"
#include "opGenFormat.h"

class ZdIniFile;
class ZdIniSection;

// ------------------------------------------------------------------------------------------------------
// The format list

enum class opFormatKind { Frequency, ServingSize };

// "Frequency Format" or "Size Format": the section kind, and the key with which a question names a format.
const char* opFormatSectionKind(opFormatKind kind);

// One format of the list: its "Description" and its number.
struct TFormatRow {
  ZdString description;
  int32_t number = 0;
};

// The formats 1 .. "Number of Frequency Formats" (or "Number of Size Formats"), in number order. A missing
// or empty section raises "Missing Frequency Format Section in QDD File." (serving sizes: "Invalid QDD file,
// missing Size Format"), so that rows always match format numbers; the dictionary is not changed.
std::vector<TFormatRow> opLoadFormats(ZdIniFile& qdd, opFormatKind kind);

// Whether some section names format index + 1 (index is the 0-based row) under "Frequency Format" or
// "Size Format", read as the analysis reads it: as a number.
bool opIsFormatUsed(ZdIniFile& qdd, opFormatKind kind, int32_t index);

// Why the format of row index (-1: none selected) of a list of rows formats may not be deleted, or null
// when it may: no selection; the default serving-size format (row 0 of serving sizes); a format a question
// names; a later format a question names (deleting would renumber it).
const char* opFormatDeleteRefusal(ZdIniFile& qdd, opFormatKind kind, int32_t index, int32_t rows);

// Deletes format number: the section goes, the count drops by one and every later format takes the next
// lower number.
void opDeleteFormat(ZdIniFile& qdd, opFormatKind kind, int32_t number);

// The first format section of the kind whose "Description" is the text (compared without regard to case);
// null when none.
ZdIniSection* opFindFormat(ZdIniFile& qdd, opFormatKind kind, const char* description);

// The section whose "Description" is the text (compared without regard to case and to leading and trailing
// blanks) other than except; null when none.
ZdIniSection* opFindOtherDescription(ZdIniFile& qdd, const char* description, const ZdIniSection* except);

// Empties a format's section and writes it again with write, keeping the lines whose keys the editor does
// not write (isWritten false) after the written ones, in their order: keys the analysis reads that the
// dialogs do not show survive an edit.
void opRewriteFormatSection(ZdIniSection& section, const std::function<bool(const char* key)>& isWritten,
                            const std::function<void(ZdIniSection&)>& write);
// Whether the key is the word followed by a number (the word in any case): "Times12" of "Times".
bool opIsNumberedKey(const char* key, const char* word);

// ------------------------------------------------------------------------------------------------------
// One frequency format

// The units of time a frequency code may have, in the order of the code dialog's list.
inline constexpr const char* kFreqUnits[] = {"Day", "Week", "Month", "Year (or Season)"};
// The unit a stored unit text stands for: 0 day, 1 week, 2 month, 3 year (its lower case contains the word,
// tested in that order); -1 when it names none of them.
int32_t opFreqUnitIndex(const char* unit);

// The key filter of the number of times: a digit or backspace; a decimal point while the field holds none
// or its selected text holds the one it has (the typed point replaces it).
bool opValidFloatKey(char key, const std::string& text, const std::string& selectedText);
// Whether the code dialog's fields are all filled: a text, a unit, and a number of times the analysis reads
// as a number, wholly and not negative.
bool opFreqCodeFilled(const char* text, const char* unit, const char* times);

// One response code of a frequency format: its questionnaire text, number of times and unit of time. The
// code itself is its position: start code + index.
struct TFreqCode {
  ZdString text;
  ZdString times;
  ZdString unit;

  bool operator==(const TFreqCode& other) const = default;
};

// A frequency format being defined (AddFormat) or edited (EditFormat) inside a dictionary, which is a
// scratch copy the caller drops on Cancel.
class TFreqFormatEdit {
public:
  // Binds to the dictionary: no section, no codes, the dictionary's start code.
  void Init(ZdIniFile* qdd);
  // A new format: [Frequency Format<n + 1>] is appended (emptied when a stale one is there) and the count
  // raised at once.
  void AddFormat(ZdIniFile* qdd);
  // The format of that "Description"; "Error calling EditFormat - QDD Section is Empty" when there is none
  // or it is empty.
  void EditFormat(ZdIniFile* qdd, const char* description);
  // Reads the description and the codes 0 .. "Number of Codes" - 1 from the section.
  void LoadControls();

  char StartCode() const { return start_; }
  // The response code of a position.
  char CodeAt(int32_t index) const { return static_cast<char>(start_ + index); }
  // The code a further row would take.
  char NextCode() const { return CodeAt(static_cast<int32_t>(codes_.size())); }
  bool CanAddCode() const { return opCanAddCode(start_, static_cast<int32_t>(codes_.size())); }

  // A code added as response code code: it goes in at that code's row (the end for the next code), and the
  // rows from there on move up one code with their texts, times, units and seasonal flags.
  void InsertCode(char code, const TFreqCode& values);
  // Deletes the row; later rows move down one code with their texts, times, units and seasonal flags.
  void DeleteCode(int32_t index);
  // Changes a row's text, times and unit; its code stays.
  void SetCode(int32_t index, const TFreqCode& values);

  // The checks of OK, in order: a description (not only blanks), at least one code, a description no
  // other section carries. On success a format whose description and codes are as loaded is left as it
  // is; any other is emptied and written: "Description", "Format Type" (as stored; 0 for a new format),
  // "Number of Codes", then "Times<i>", "Unit<i>", "Freq Text<i>" and the code's "Use Season Prop<i>"
  // (when it had one; the analysis reads it) for every code, then the lines of keys the dialog does not
  // write.
  bool Save(const char* description, opRefusal& refusal);

  ZdIniFile* GetDictionary() const { return qdd_; }
  ZdIniSection* GetSection() const { return section_; }
  const ZdString& GetDescription() const { return description_; }
  const ZdString& GetOpeningDescription() const { return opening_; }
  const std::vector<TFreqCode>& GetCodes() const { return codes_; }

private:
  ZdIniFile* qdd_ = nullptr;
  ZdIniSection* section_ = nullptr;
  char start_ = '0';
  ZdString description_;
  ZdString opening_;
  std::vector<TFreqCode> codes_;
  // Each code's "Use Season Prop<i>" as stored (empty: none), moving with its code.
  std::vector<ZdString> seasonProps_;
  // The codes and flags as loaded, to tell whether OK changes the format.
  std::vector<TFreqCode> loadedCodes_;
  std::vector<ZdString> loadedSeasonProps_;
};

// The checks every format's OK shares. A description must not be empty after trimming ("You must enter a
// description (name) for this format."); and one that differs from the description at opening must not be
// carried by any other section (caption "Error:  Duplicate Variable Name"); own is the format's section.
bool opCheckDescriptionGiven(const char* description, opRefusal& refusal);
bool opCheckDescriptionUnique(ZdIniFile& qdd, const char* description, const ZdString& opening,
                              const ZdIniSection* own, opRefusal& refusal);
