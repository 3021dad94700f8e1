// Serving sizes in a data dictionary: a serving-size format being defined or edited (which foods-database
// serving-size code each response code stands for), the default serving size, and the removal of every
// serving-size question from a whole dictionary with the record columns they leave free.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ZdString.h"
#include "opGenFormat.h"

class ZdIniFile;
class ZdIniSection;

// "Nutrient data with size code = " followed by the database's serving-size code: how the dialogs show it.
ZdString opSizeCodeText(int32_t code);
// The code such a text shows: the whole number after the prefix; -1 when the text is not one.
int32_t opSizeCodeOf(const char* text);
// The texts of the database codes 0 .. servingSizes - 1.
std::vector<std::string> opSizeCodeItems(int16_t servingSizes);

// A serving-size format being defined (AddFormat) or edited (EditFormat) inside a dictionary, which is a
// scratch copy the caller drops on Cancel. Each response code (start code + its position) stands for one
// serving-size code of the foods database.
class TSizeFormatEdit {
public:
  // Binds to the dictionary: no section, no codes, the dictionary's start code.
  void Init(ZdIniFile* qdd, int16_t servingSizes);
  // A new format: [Size Format<n + 1>] is appended and the count raised at once.
  void AddFormat(ZdIniFile* qdd, int16_t servingSizes);
  // The format of that "Description"; "Error calling EditFormat - QDD Section is Empty" when there is none
  // or it is empty.
  void EditFormat(ZdIniFile* qdd, const char* description, int16_t servingSizes);
  // The description and "Code<i>" (0 when missing) for i = 0 .. "Number of Codes" - 1.
  void LoadControls();

  char StartCode() const { return start_; }
  char CodeAt(int32_t index) const { return static_cast<char>(start_ + index); }
  char NextCode() const { return CodeAt(static_cast<int32_t>(codes_.size())); }
  // A further code must be of the start code's kind (digit or letter); there is no other bound.
  bool CanAddCode() const { return opCanAddCode(start_, static_cast<int32_t>(codes_.size())); }
  int16_t GetServingSizes() const { return servingSizes_; }

  void AppendCode(int32_t databaseCode) { codes_.push_back(databaseCode); }
  // Deletes the row; later rows move down one response code and keep their database codes.
  void DeleteCode(int32_t index);
  void SetCode(int32_t index, int32_t databaseCode);

  // The checks of OK, in order: a description (not only blanks), at least one code, a description no
  // other section carries. On success the section is emptied and written: "Description", "Number of
  // Codes", then "Code<i>" = the database code, in decimal, for every response code.
  bool Save(const char* description, opRefusal& refusal);

  ZdIniFile* GetDictionary() const { return qdd_; }
  ZdIniSection* GetSection() const { return section_; }
  const ZdString& GetDescription() const { return description_; }
  const std::vector<int32_t>& GetCodes() const { return codes_; }

private:
  ZdIniFile* qdd_ = nullptr;
  ZdIniSection* section_ = nullptr;
  char start_ = '0';
  int16_t servingSizes_ = 0;
  ZdString description_;
  ZdString opening_;
  std::vector<int32_t> codes_;
  // The codes as loaded, to tell whether OK changes the format.
  std::vector<int32_t> loadedCodes_;
};

// ------------------------------------------------------------------------------------------------------
// The default serving size

// [Questionnaire] "Default Size Code", read as the analysis reads it: 1 when missing.
int32_t opReadDefaultSize(ZdIniFile& qdd);
void opWriteDefaultSize(ZdIniFile& qdd, int32_t code);

// ------------------------------------------------------------------------------------------------------
// Removing the serving-size questions

// The confirmation's text for what is to be removed (caption "Confirm", Yes/No/Cancel).
ZdString opRemoveSizeConfirmText(bool questions, bool lists);

// Food questions lose their serving-size question: [Defaults] "Asked Serving Size" becomes false, every
// [Food Question<n>] loses "Size Format" and its "Size Column" becomes 0; the columns they used are added
// to freed (decimal numbers joined by ",").
void SetFoodQuestColumns(ZdIniFile& qdd, ZdString& freed);
// Food list questions that ask serving sizes ("dBase Size" missing or -1) lose "Size Format", every "List
// Size<j>" and "Size Column<j>" of their choices, and get the default serving size as their fixed "dBase
// Size"; the columns they used are added to freed. Lists with a fixed serving size are left as they are.
void SetListColumns(ZdIniFile& qdd, ZdString& freed);
// What RemoveColumns did: the columns taken out of the record, and those kept because a variable that was
// not changed still uses them.
struct TRemovedColumns {
  std::vector<int16_t> removed;
  std::vector<int16_t> kept;
};
// Takes the freed columns out of the record: every later column moves down, "Length" shrinks. A column that
// some variable still uses stays.
TRemovedColumns RemoveColumns(ZdIniFile& qdd, const ZdString& freed);

// The whole removal on a scratch copy of the dictionary, put in place only when every step succeeded, so a
// failure leaves the dictionary as it was. When columns went, the generated sections are rebuilt.
TRemovedColumns opRemoveServingSizes(ZdIniFile& qdd, bool questions, bool lists);
