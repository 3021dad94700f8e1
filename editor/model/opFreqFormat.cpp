/*
 * Reads and changes the numbered format sections of a data dictionary held as an INI file:
 * [Frequency Format<n>] or [Size Format<n>] sections, counted by a "Number of ...s" key in
 * [Questionnaire]. The list functions load rows, decide whether a format may be deleted, and
 * delete it by renumbering the later sections; a question refers to a format by its number, under
 * a key named after the section kind. TFreqFormatEdit binds to one frequency section through Init,
 * AddFormat or EditFormat, and keeps the codes in memory while the dialog edits them. Save then
 * checks them and rewrites the section through opRewriteFormatSection, leaving keys it does not
 * write after the written ones.
 */
#include "opFreqFormat.h"

#include <climits>
#include <cstring>

#include "ZdConvert.h"
#include "ZdException.h"
#include "ZdIniFile.h"
#include "opUtil.h"
#include "orvUtil.h"
#include "quRegistry.h"

namespace {

const char kUnit[] = "opFreqFormat";
const char kEditClass[] = "TformFreqFormat";
const char kListClass[] = "TformFormatList";
const char kQuestionnaire[] = "Questionnaire";

// The kind plus a plural s gives "Number of Frequency Formats" or "Number of Size Formats".
std::string CountKey(opFormatKind kind) {
  return std::string("Number of ").append(opFormatSectionKind(kind)).append("s");
}

// A count of numbered sections as a loop bound.
int32_t Bounded(int32_t count) { return count < 0 ? 0 : count > INT16_MAX ? INT16_MAX : count; }

// A dictionary without a [Questionnaire] section reads as having zero formats of either kind.
int32_t ReadCount(ZdIniFile& qdd, opFormatKind kind) {
  const ZdIniSection* questionnaire = FindSection(qdd, kQuestionnaire);
  return Bounded(questionnaire ? questionnaire->GetInt(CountKey(kind).c_str(), 0) : 0);
}

// A null text reads as empty, so the description checks treat null like a blank description.
std::string_view Trimmed(const char* text) { return ZdTrimmed(text ? text : ""); }

}  // namespace

ZdIniSection* opFindFormat(ZdIniFile& qdd, opFormatKind kind, const char* description) {
  const char* sectionKind = opFormatSectionKind(kind);
  ZdString sectionType;
  for (int32_t i = 0; i < qdd.GetNumSections(); ++i) {
    ZdIniSection* section = qdd.GetSection(i);
    // Only sections that have a "Description" key and whose type, as GetSectionType reports it, is
    // the kind are compared; sectionType is reused for each section.
    if (section->FindKey("Description") < 0 || !ZdEqualNoCase(GetSectionType(section, sectionType).GetCString(), sectionKind))
      continue;
    // Unlike opFindOtherDescription, this comparison does not trim, so " Daily" does not find
    // "Daily"; a null description matches a stored empty one.
    if (ZdEqualNoCase(section->GetString("Description", ""), description ? description : ""))
      return section;
  }
  return nullptr;
}

void opRewriteFormatSection(ZdIniSection& section, const std::function<bool(const char* key)>& isWritten,
                            const std::function<void(ZdIniSection&)>& write) {
  // Kept keys and values are copied into strings before ClearSection empties the section they were
  // read from.
  std::vector<std::pair<std::string, std::string>> kept;
  for (int32_t i = 0; i < section.GetNumLines(); ++i) {
    const ZdIniLine* line = section.GetLine(i);
    if (!isWritten(line->GetKey()))
      kept.emplace_back(line->GetKey(), line->GetValue());
  }
  section.ClearSection();
  write(section);
  for (const auto& [key, value] : kept)
    section.AddLine(key.c_str(), value.c_str());
}

bool opIsNumberedKey(const char* key, const char* word) {
  const size_t length = std::strlen(word);
  // At least one character must follow the word, and all of them must be digits: "Times" alone and
  // "Times1a" do not count. key[length] is only read after the prefix test has matched, so it
  // stays inside the key.
  return key && ZdStartsWithNoCase(key, word) && key[length] != '\0' && IsAllDigits(key + length, false);
}

// ------------------------------------------------------------------------------------------------------
// The format list

const char* opFormatSectionKind(opFormatKind kind) {
  // Any kind other than Frequency yields "Size Format".
  return kind == opFormatKind::Frequency ? "Frequency Format" : "Size Format";
}

std::vector<TFormatRow> opLoadFormats(ZdIniFile& qdd, opFormatKind kind) {
  return ZdTraced("LoadFormats", kListClass, [&] {
    std::vector<TFormatRow> rows;
    const int32_t count = ReadCount(qdd, kind);
    for (int32_t n = 1; n <= count; ++n) {
      const ZdIniSection* section = FindSection(qdd, NumberedKey(opFormatSectionKind(kind), n));
      if (!section || section->GetNumLines() == 0) {
        ZdGenerateException("%s", kListClass,
                            kind == opFormatKind::Frequency ? "Missing Frequency Format Section in QDD File."
                                                            : "Invalid QDD file, missing Size Format");
      }
      // Rows carry the 1-based section number n, which opDeleteFormat takes, while
      // opFormatDeleteRefusal and opIsFormatUsed take the 0-based row.
      rows.push_back({ZdString(section->GetString("Description", "")), n});
    }
    return rows;
  });
}

bool opIsFormatUsed(ZdIniFile& qdd, opFormatKind kind, int32_t index) {
  const char* key = opFormatSectionKind(kind);
  for (int32_t i = 0; i < qdd.GetNumSections(); ++i) {
    const ZdIniSection* section = qdd.GetSection(i);
    // A question using format 3 holds the kind's key with value 3, which row index 2 matches.
    // Every section is scanned, whatever its type.
    if (section->FindKey(key) >= 0 && section->GetInt(key, 0) == index + 1)
      return true;
  }
  return false;
}

const char* opFormatDeleteRefusal(ZdIniFile& qdd, opFormatKind kind, int32_t index, int32_t rows) {
  return ZdTraced("pbDeleteClick", kListClass, [&]() -> const char* {
    // The checks run in order, so the first refusal that applies is the one shown.
    if (index < 0 || index >= rows)
      return "Please select a format from the list to delete.";
    if (kind == opFormatKind::ServingSize && index == 0)
      return "This is the default serving size format.  You may edit but not delete this format.";
    if (opIsFormatUsed(qdd, kind, index))
      return "This format is currently being used by a food question.  You may not delete the format.";
    // Deleting renumbers every later format, which would change what the questions naming them read.
    for (int32_t later = index + 1; later < rows; ++later)
      if (opIsFormatUsed(qdd, kind, later))
        return "This format cannot be deleted.";
    return nullptr;
  });
}

void opDeleteFormat(ZdIniFile& qdd, opFormatKind kind, int32_t number) {
  ZdTraced("pbDeleteClick", kListClass, [&] {
    const char* sectionKind = opFormatSectionKind(kind);
    const int32_t count = ReadCount(qdd, kind);
    // Number is 1-based and must lie within the stored count.
    if (number < 1 || number > count)
      ZdGenerateException("Error in QDD File.", kListClass);
    // Every later section must be there before anything changes.
    for (int32_t n = number + 1; n <= count; ++n) {
      const ZdIniSection* later = FindSection(qdd, NumberedKey(sectionKind, n));
      if (!later || later->GetNumLines() == 0)
        ZdGenerateException("Error re-numbering sections", kListClass);
    }
    qdd.DeleteSection(NumberedKey(sectionKind, number));
    // Count is at least 1 here, which ReadCount only returns when [Questionnaire] exists, so
    // GetSection finds it.
    qdd.GetSection(kQuestionnaire)->SetInt(CountKey(kind).c_str(), count - 1);
    // Renaming runs upward so each target name is already free. Deleting 2 of 4: the deleted 2
    // frees its name, 3 becomes 2, then 4 becomes 3.
    for (int32_t n = number + 1; n <= count; ++n)
      FindSection(qdd, NumberedKey(sectionKind, n))->SetName(NumberedKey(sectionKind, n - 1));
  });
}

ZdIniSection* opFindOtherDescription(ZdIniFile& qdd, const char* description, const ZdIniSection* except) {
  // Both sides are trimmed and compared without case, so "Daily " collides with "daily".
  const std::string_view wanted = Trimmed(description);
  for (int32_t i = 0; i < qdd.GetNumSections(); ++i) {
    ZdIniSection* section = qdd.GetSection(i);
    // Sections of any type that have a "Description" are compared, not only formats; except, the
    // format's own section, is skipped.
    if (section == except || section->FindKey("Description") < 0)
      continue;
    if (ZdEqualNoCase(Trimmed(section->GetString("Description", "")), wanted))
      return section;
  }
  return nullptr;
}

bool opCheckDescriptionGiven(const char* description, opRefusal& refusal) {
  if (!Trimmed(description).empty())
    return true;
  refusal.caption = "Error";
  refusal.text = "You must enter a description (name) for this format.";
  return false;
}

bool opCheckDescriptionUnique(ZdIniFile& qdd, const char* description, const ZdString& opening,
                              const ZdIniSection* own, opRefusal& refusal) {
  // The name the format had when it was opened is its own, whatever other sections carry.
  if (Trimmed(description) == Trimmed(opening.GetCString()) || !opFindOtherDescription(qdd, description, own))
    return true;
  refusal.caption = "Error:  Duplicate Variable Name";
  refusal.text =
      "The description is the same as a description given for another variable.  All variables (formats and "
      "analysis variables) must have unique descriptions.";
  return false;
}

// ------------------------------------------------------------------------------------------------------
// One frequency format

int32_t opFreqUnitIndex(const char* unit) {
  // A lowered copy lets "Weekly" and "WEEK" match alike; a null unit reads as empty and gives -1.
  std::string lower(unit ? unit : "");
  for (char& c : lower)
    c = ZdAsciiLower(c);
  static const char* const kWords[] = {"day", "week", "month", "year"};
  // The first word found wins: "Days per week" gives 0, because "day" is tested first.
  for (int32_t i = 0; i < 4; ++i)
    if (lower.find(kWords[i]) != std::string::npos)
      return i;
  return -1;
}

bool opValidFloatKey(char key, const std::string& text, const std::string& selectedText) {
  // Backspace passes so that deleting stays possible in the field.
  if (ZdIsDigit(key) || key == '\b')
    return true;
  // For text "1.5" with ".5" selected, a typed point is accepted because it replaces the selected
  // one.
  if (key == '.')
    return text.find('.') == std::string::npos || selectedText.find('.') != std::string::npos;
  return false;
}

bool opFreqCodeFilled(const char* text, const char* unit, const char* times) {
  if (!text || !*text || !unit || !*unit || !times || !*times)
    return false;
  // The analysis reads the number of times wholly as a number and refuses a negative frequency; a pasted
  // text is not filtered as typing is.
  double value = 0;
  // A times text that quStrToD refuses, or a negative value, leaves the code unfilled.
  return quStrToD(times, &value) && value >= 0;
}

void TFreqFormatEdit::Init(ZdIniFile* qdd) {
  // Every entry point calls Init first, so an editor reused for another format carries no codes,
  // flags or opening description over.
  ZdTraced("Init", kEditClass, [&] {
    if (!qdd)
      ZdGenerateException("Null pointer passed as parameter.", kEditClass);
    qdd_ = qdd;
    section_ = nullptr;
    start_ = opStartCode(*qdd);
    description_.Clear();
    opening_.Clear();
    codes_.clear();
    seasonProps_.clear();
    loadedCodes_.clear();
    loadedSeasonProps_.clear();
  });
}

void TFreqFormatEdit::AddFormat(ZdIniFile* qdd) {
  ZdTraced("AddFormat", kEditClass, [&] {
    Init(qdd);
    const int32_t n = ReadCount(*qdd, opFormatKind::Frequency) + 1;
    // ClearSection empties any stale lines already under that name, and the count is raised before
    // Save.
    section_ = qdd->GetSection(NumberedKey("Frequency Format", n));
    section_->ClearSection();
    qdd->GetSection(kQuestionnaire)->SetInt("Number of Frequency Formats", n);
  });
}

void TFreqFormatEdit::EditFormat(ZdIniFile* qdd, const char* description) {
  ZdTraced("EditFormat", kEditClass, [&] {
    Init(qdd);
    // Opening_ feeds both the uniqueness check and Save's test for an unchanged format; AddFormat
    // leaves it empty.
    opening_ = description ? description : "";
    ZdIniSection* section = opFindFormat(*qdd, opFormatKind::Frequency, opening_);
    if (!section || section->GetNumLines() == 0)
      ZdGenerateException("Error calling EditFormat - QDD Section is Empty", kEditClass);
    section_ = section;
    LoadControls();
  });
}

void TFreqFormatEdit::LoadControls() {
  ZdTraced("LoadControls()", kEditClass, [&] {
    if (!section_)
      ZdGenerateException("Error calling LoadControls.", kEditClass);
    description_ = section_->GetString("Description", "");
    codes_.clear();
    seasonProps_.clear();
    // A negative or oversized stored count is bounded before it drives the loop.
    const int32_t count = Bounded(section_->GetInt("Number of Codes", 0));
    for (int32_t i = 0; i < count; ++i) {
      codes_.push_back({ZdString(section_->GetString(NumberedKey("Freq Text", i), "")),
                        ZdString(section_->GetString(NumberedKey("Times", i), "")),
                        ZdString(section_->GetString(NumberedKey("Unit", i), ""))});
      seasonProps_.emplace_back(section_->GetString(NumberedKey("Use Season Prop", i), ""));
    }
    // These snapshots let Save skip rewriting when nothing changed.
    loadedCodes_ = codes_;
    loadedSeasonProps_ = seasonProps_;
  });
}

void TFreqFormatEdit::InsertCode(char code, const TFreqCode& values) {
  // Codes are subtracted as unsigned bytes: with start '1', code '3' gives row 2. A code below the
  // start or beyond the next one goes in at the end.
  int32_t at = static_cast<unsigned char>(code) - static_cast<unsigned char>(start_);
  if (at < 0 || at > static_cast<int32_t>(codes_.size()))
    at = static_cast<int32_t>(codes_.size());
  codes_.insert(codes_.begin() + at, values);
  // The new row gets no seasonal flag, which keeps seasonProps_ the same length as codes_.
  seasonProps_.insert(seasonProps_.begin() + at, ZdString());
}

void TFreqFormatEdit::DeleteCode(int32_t index) {
  // An index out of range is ignored without error.
  if (index >= 0 && index < static_cast<int32_t>(codes_.size())) {
    codes_.erase(codes_.begin() + index);
    seasonProps_.erase(seasonProps_.begin() + index);
  }
}

void TFreqFormatEdit::SetCode(int32_t index, const TFreqCode& values) {
  // Only the code values change, so the row's stored seasonal flag stays with it.
  if (index >= 0 && index < static_cast<int32_t>(codes_.size()))
    codes_[static_cast<size_t>(index)] = values;
}

bool TFreqFormatEdit::Save(const char* description, opRefusal& refusal) {
  return ZdTraced("OnOKClick", kEditClass, [&]() -> bool {
    if (!section_)
      ZdGenerateException("Error calling LoadControls.", kEditClass);
    if (!opCheckDescriptionGiven(description, refusal))
      return false;
    if (codes_.empty()) {
      refusal.caption = "Error";
      refusal.text = "You must set the frequency format to be used for at least one response code.";
      return false;
    }
    if (!opCheckDescriptionUnique(*qdd_, description, opening_, section_, refusal))
      return false;
    const std::string_view name = Trimmed(description);
    // A format OK leaves unchanged stays as it is, line for line.
    const bool loaded = !opening_.IsEmpty() && section_->GetNumLines() > 0;
    // The trimmed name is compared with the stored text: stored "Daily" and typed "Daily  " count
    // as unchanged.
    if (loaded && name == std::string_view(description_.GetCString()) && codes_ == loadedCodes_ &&
        seasonProps_ == loadedSeasonProps_)
      return true;
    description_ = std::string(name).c_str();
    // An edited format keeps its stored "Format Type", which the dialog never changes.
    const int32_t formatType = loaded ? section_->GetInt("Format Type", 0) : 0;
    opRewriteFormatSection(
        *section_,
        [](const char* key) {
          // Numbered keys match at any number, so a "Times7" left over from a longer earlier list
          // is dropped rather than kept.
          return ZdEqualNoCase(key, "Description") || ZdEqualNoCase(key, "Format Type") ||
                 ZdEqualNoCase(key, "Number of Codes") || opIsNumberedKey(key, "Times") ||
                 opIsNumberedKey(key, "Unit") || opIsNumberedKey(key, "Freq Text") ||
                 opIsNumberedKey(key, "Use Season Prop");
        },
        [&](ZdIniSection& section) {
          section.SetString("Description", description_);
          section.SetInt("Format Type", formatType);
          section.SetInt("Number of Codes", static_cast<int32_t>(codes_.size()));
          for (size_t i = 0; i < codes_.size(); ++i) {
            // Keys are numbered from 0, matching the loop in LoadControls.
            const int32_t n = static_cast<int32_t>(i);
            section.SetString(NumberedKey("Times", n), codes_[i].times);
            section.SetString(NumberedKey("Unit", n), codes_[i].unit);
            section.SetString(NumberedKey("Freq Text", n), codes_[i].text);
            // SeasonProps_ has the same length as codes_, because every insert and delete changes
            // both together.
            section.SetString(NumberedKey("Use Season Prop", n), seasonProps_[i]);
          }
        });
    return true;
  });
}
