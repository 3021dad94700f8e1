#include "opEditorContext.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "SettingsStore.h"
#include "ZdException.h"
#include "ZdFileName.h"
#include "ZdFormatRange.h"
#include "ZdIO.h"
#include "ZdIniFile.h"
#include "ZdPlatform.h"
#include "ZdReplaceLock.h"
#include "ZdSet.h"
#include "opUtil.h"
#include "opVerify.h"
#include "orvIniReading.h"
#include "orvUtil.h"
#include "orvWindowServices.h"
#include "orvWriteTarget.h"
#include "quRegistry.h"

namespace {

const char kClass[] = "TORVMain";
// How the editor opens its dictionary: read access, shared.
constexpr int32_t kQddOpenFlags = 0x301;

const char kSaveAsTitle[] = "Save Questionnaire Description As";

orvAnswer Box(const ZdString& text, const char* caption, orvButtons buttons = orvButtons::OK,
              orvIcon icon = orvIcon::None) {
  return orvGetWindowServices().MessageBox(text, caption, buttons, icon);
}

// The convention's error box: the call path as text, the message as caption.
void ShowErrorBox(const ZdException& e) { orvShowFailure(e); }

int32_t CountOf(ZdIniFile& qdd, const char* key) {
  const ZdIniSection* questionnaire = FindSection(qdd, "Questionnaire");
  return questionnaire ? questionnaire->GetInt(key, 0) : 0;
}

// A loop bound over numbered sections or keys: 16-bit numbers, none below 0.
int32_t Bounded(int32_t count) { return count < 0 ? 0 : count > INT16_MAX ? INT16_MAX : count; }

// The length of a field; a missing or empty length is one column.
int32_t LengthOf(const ZdIniSection& section, const char* key) {
  const int32_t length = section.GetInt(key, 1);
  return length < 1 ? 1 : length;
}

bool EndsWithNoCase(const char* text, const char* suffix) {
  const size_t length = std::strlen(text);
  const size_t suffixLength = std::strlen(suffix);
  return length >= suffixLength && strcasecmp(text + length - suffixLength, suffix) == 0;
}

// What a dictionary writes, collected in memory.
class TextOutput : public ZdOutputStreamInterface {
public:
  ZdString& GetName(ZdString& name) const override {
    name = "dictionary text";
    return name;
  }
  void Write(const void* buffer, int32_t count) override {
    if (count > 0)
      text.append(static_cast<const char*>(buffer), static_cast<size_t>(count));
  }
  std::string text;
};

// The dictionary's text as its sections write themselves: each with its comments, CR LF line ends and a
// blank line after it. Writing a section clears its modified flag.
std::string DictionaryText(ZdIniFile& qdd) {
  TextOutput output;
  for (int32_t i = 0; i < qdd.GetNumSections(); ++i)
    qdd.GetSection(i)->Write(output);
  return output.text;
}

// What a text editor may put in front of a dictionary; the INI reader passes over it.

// The whole file; empty when there is none.
std::string FileBytes(const char* path) {
  std::string bytes;
  if (!ZdIO::Exists(path))
    return bytes;
  ZdIO file(path, ZDIO_OPEN_READ);
  const int64_t length = file.GetLength();
  if (length > INT32_MAX)
    ZdGenerateException("The dictionary %s is too large.", kClass, path);
  bytes.resize(static_cast<size_t>(length));
  if (length > 0)
    file.Read(bytes.data(), static_cast<int32_t>(length), true);
  file.Close();
  return bytes;
}

}  // namespace

TTextManner opTextMannerOf(const std::string& bytes) {
  TTextManner manner;
  manner.byteOrderMark = ZdStartsWithByteOrderMark(bytes);
  const size_t firstEnd = bytes.find('\n');
  manner.lf = firstEnd != std::string::npos && (firstEnd == 0 || bytes[firstEnd - 1] != '\r');
  manner.blankAtEnd = bytes.size() >= 2 && bytes.back() == '\n' &&
                      (bytes[bytes.size() - 2] == '\n' ||
                       (bytes.size() >= 3 && bytes.compare(bytes.size() - 3, 3, "\n\r\n") == 0));
  return manner;
}

namespace {

// The text, as the sections write it (CR LF, a blank line after each section), in the manner given: LF line
// ends for a file whose lines end so, and no blank line after the last section unless the file ended so.
std::string InManner(std::string text, const TTextManner& manner) {
  if (!manner.blankAtEnd && text.size() >= 4 && text.compare(text.size() - 4, 4, "\r\n\r\n") == 0)
    text.resize(text.size() - 2);
  if (manner.lf) {
    std::string plain;
    plain.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
      if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
        plain += text[i];
    text.swap(plain);
  }
  if (manner.byteOrderMark)
    text.insert(0, kZdByteOrderMark);
  return text;
}

// Replaces the file with the text: written beside it, on disk, then renamed over it. What a save killed
// before its rename left beside the file is removed first (the program's own replacement files only).
void ReplaceWith(const char* path, const std::string& text) {
  ZdReplacementFile replacement(path);
  if (text.size() > INT32_MAX)
    ZdGenerateException("The dictionary is too large to write.", kClass);
  errno = 0;
  if (ZdPlatform::WriteAt(replacement.Descriptor(), text.data(), text.size(), 0) != static_cast<int64_t>(text.size()) ||
      ZdPlatform::SyncFile(replacement.Descriptor()) != 0) {
    const int error = errno;
    ZdGenerateException("Could not write the new contents of \"%s\" -- %s", kClass, path,
                        error != 0 ? ZdPlatform::ErrorText(error).c_str() : "Unknown error.");
  }
  replacement.Commit();
}

// The columns of a list built for GetColumns: runs as first-last, items joined by ','.
class ColumnList {
public:
  void Add(int64_t first, int64_t last) {
    if (first <= 0)
      return;
    if (!text_.empty())
      text_ += ',';
    text_ += std::to_string(first);
    if (last > first)
      text_ += "-" + std::to_string(last);
  }
  void Add(int64_t column) { Add(column, column); }
  // A field of length columns from the key's column.
  void AddField(const ZdIniSection& section, const char* key, const char* lengthKey) {
    const int64_t first = section.GetInt(key, 0);
    Add(first, first + LengthOf(section, lengthKey) - 1);
  }
  // key + 1, key + 2 ... up to the first missing or zero.
  void AddNumbered(const ZdIniSection& section, const char* key) {
    for (int32_t i = 1; i <= INT16_MAX; ++i) {
      const int32_t column = section.GetInt(NumberedKey(key, i), 0);
      if (column == 0)
        break;
      Add(column);
    }
  }
  bool IsEmpty() const { return text_.empty(); }
  const std::string& Text() const { return text_; }

private:
  std::string text_;
};

// Marks the columns of a column text in the set.
void FillColumnSet(ZdSet& set, const ZdString& columns) {
  set.ClearAllRecords();
  const ZdFormatLine line(columns, nullptr, 'S');
  for (int32_t i = 0; i < line.GetNumRanges(); ++i) {
    const ZdFormatRange* range = line.GetRange(i);
    int16_t low = 0;
    int16_t high = 0;
    range->GetLow(&low, 'S');
    high = low;
    if (range->GetKind() != 0)
      range->GetHigh(&high, 'S');
    for (int32_t column = low; column <= high; ++column)
      set.SelectRecord(column, true);
  }
}

}  // namespace

// ------------------------------------------------------------------------------------------- free helpers

bool opOpenEditorKey(ZdString& dataRecent) {
  return ZdTraced("FormCreate()", kClass, [&] {
    if (!SettingsStore::KeyExists(kEditorRegKey)) {
      SettingsStore key;
      key.OpenKey(kEditorRegKey, true);
      for (int32_t i = 0; i <= 4; ++i)
        key.WriteString(NumberedKey("MRU", i), "");
      key.CloseKey();
    }
    return GetRegEntryStr(kEditorRegKey, "DataRecent", dataRecent);
  });
}

void opSaveDataRecent(const char* databasePath) {
  CreateRegStr(kEditorRegKey, "DataRecent", databasePath ? databasePath : "");
}

ZdString& opQddSaveName(ZdString& name) {
  if (!EndsWithNoCase(name, ".qdd"))
    name << ".qdd";
  return name;
}

bool opIsReadOnlyFile(const char* path) {
  struct stat info {};
  if (!path || ::stat(path, &info) != 0)
    return false;
  // The permission bits stand for the read-only attribute, also for a process that may write anyway.
  return (info.st_mode & 0222) == 0 || !ZdIO::CanOpen(path, ZDIO_OPEN_WRITE);
}

const char* opVariableTypeText(int16_t variableType) {
  static const char* const kTexts[] = {"Food Question", "Open Food List",  "Food Type Question", "Food List Question",
                                       "Food Group",    "Single Supplement", "MultiVitamin",     "Age",
                                       "Sex",           "Respondent ID",   "Today's Date",       "Birth Date",
                                       "Other Question", "Empty Field"};
  return variableType >= 0 && variableType <= 13 ? kTexts[variableType] : "";
}

// ------------------------------------------------------------------------------------------------ opening

TEditorContext::TEditorContext() = default;

TEditorContext::~TEditorContext() {
  try {
    Free();
  } catch (...) {
    // Leaving temporary files behind is all that can go wrong here.
  }
}

void TEditorContext::ClearQDD() {
  qdd_.reset();
  changed_ = false;
  sortColumn_ = 0;
  rows_.clear();
  databasePath_.Clear();
  readOnly_ = false;
  ListChanged();
}

void TEditorContext::Free() {
  columns1_.reset();
  columns2_.reset();
  DeleteTemporaryFile(pickListName_);
  DeleteTemporaryFile(structureName_);
  ClearQDD();
}

bool TEditorContext::OpenDD(const char* qddPath, const char* databasePath, const opPickListStep& step) {
  ClearQDD();
  const ZdString dictionary(qddPath ? qddPath : "");
  const ZdString database(databasePath ? databasePath : "");
  try {
    return ZdTraced("OpenDD()", kClass, [&] {
      {
        // A refused dictionary is never created: the file must be there.
        if (!ZdIO::Exists(dictionary)) {
          ZdString text;
          text << "The data dictionary (QDD file) " << dictionary << " does not exist.";
          Box(text, "Error", orvButtons::OK, orvIcon::Error);
          return false;
        }
        // Read by the rule of every reader of a dictionary first: the INI reader's own refusal of lines ended by
        // CR alone would name no file.
        orvCheckIniText(FileBytes(dictionary), dictionary, true);
        ZdIniFile probe(dictionary, true, false, kQddOpenFlags);
        const ZdIniSection* questionnaire = FindSection(probe, "Questionnaire");
        if (!questionnaire || questionnaire->GetNumLines() == 0) {
          ClearQDD();
          ZdString text;
          text << "File:  " << dictionary << "\nIs not a valid Questionnaire Data Dictionary file.";
          Box(text, "Error", orvButtons::OK, orvIcon::Error);
          return false;
        }
      }
      ZdString text;
      if (database.IsEmpty())
        text << "No Database File (csv file) selected";
      else if (!EndsWithNoCase(database, ".csv"))
        text << "The Database file " << database << " is not a CSV file";
      else if (!ZdIO::Exists(database))
        text << "The CSV file " << database << " does not exist";
      if (!text.IsEmpty()) {
        Box(text, "Error", orvButtons::OK, orvIcon::Error);
        return false;
      }
      readOnly_ = opIsReadOnlyFile(dictionary);
      LoadQDDFile(dictionary, database, step);
      return true;
    });
  } catch (orvINIException& e) {
    ClearQDD();
    const char* caption = e.GetExtraText() && *e.GetExtraText() ? e.GetExtraText() : "Error in QDD";
    Box(e.GetErrorMessage(), caption, orvButtons::OK, orvIcon::Error);
  } catch (ZdException& e) {
    ClearQDD();
    ShowErrorBox(e);
  }
  return false;
}

void TEditorContext::LoadQDDFile(const char* qddPath, const char* databasePath, const opPickListStep& step) {
  ZdTraced("LoadQDDFile()", "Error Loading File", [&] {
    qdd_.reset();
    changed_ = false;
    // The file's bytes are taken before the dictionary is read from it: a change made in between then
    // counts as a change since the session read the file, never as the session's own.
    const std::string bytes = FileBytes(qddPath);
    // Read by the rule of every reader of a dictionary: a NUL byte, lines ended by CR alone, and a number
    // key whose value is no number are refused naming the file (and the section and key).
    orvCheckIniText(bytes, qddPath, true);
    qdd_ = std::make_unique<ZdIniFile>(qddPath, true, false, kQddOpenFlags);
    orvCheckQddNumbers(*qdd_, qddPath);
    manner_ = opTextMannerOf(bytes);
    snapshot_ = ZdFileSnapshot::OfBytes(bytes.data(), bytes.size());
    databasePath_ = databasePath;
    CreateTxdFile(databasePath, step);
    try {
      LoadVarList();
    } catch (orvINIException& e) {
      // A variable the list cannot show is the dictionary's fault: the refusal names the file.
      orvNameQddRefusal(e, qddPath);
      throw;
    }
  });
}

void TEditorContext::CreateTxdFile(const char* csvPath, const opPickListStep& step) {
  ZdTraced("CreateTxdFile()", kClass, [&] {
    try {
      MakePickList(csvPath, pickListName_, structureName_, counts_, step);
    } catch (...) {
      if (OnPickListDone)
        OnPickListDone();
      throw;
    }
    if (OnPickListDone)
      OnPickListDone();
  });
}

// ------------------------------------------------------------------------------------------------ listing

void TEditorContext::ListChanged() {
  if (OnListChanged)
    OnListChanged();
}

void TEditorContext::PutInPlace(ZdIniFile& scratch) {
  ZdTraced("PutInPlace()", kClass, [&] {
    if (!qdd_)
      ZdGenerateException("Invalid call:  dictionary information has not been loaded from the QDD file.", kClass);
    CopyIniSections(&scratch, qdd_.get());
    changed_ = true;
  });
}

bool TEditorContext::IsModified() const { return qdd_ && (changed_ || qdd_->GetIsModified()); }

int32_t TEditorContext::RecordLength() const {
  const ZdIniSection* lineFormat = qdd_ ? FindSection(*qdd_, "Line Format") : nullptr;
  return lineFormat ? lineFormat->GetInt("Length", 0) : 0;
}

std::vector<ZdString> TEditorContext::GetRowCaptions() const {
  std::vector<ZdString> captions;
  captions.reserve(rows_.size());
  for (const TVarRow& row : rows_)
    captions.push_back(row.caption);
  return captions;
}

void TEditorContext::LoadVarList() {
  ZdTraced("LoadVarList()", kClass, [&] {
    if (!qdd_)
      ZdGenerateException("Invalid call:  dictionary information has not been loaded from the QDD file.", kClass);
    // The rows are rebuilt aside: a failure leaves the list as it was.
    std::vector<TVarRow> previous;
    previous.swap(rows_);
    try {
      ZdIniFile& qdd = *qdd_;
      static const struct {
        const char* kind;
        const char* count;
        int16_t variableType;
      } kNumbered[] = {
          {"Food Question", "Number of Food Questions", 0},
          {"Other Question", "Number of Other Questions", 12},
          {"Open Food List", "Number of Open Food Lists", 1},
          {"Food Type Question", "Number of Food Type Questions", 2},
          {"Food List Question", "Number of Food List Questions", 3},
          {"Food Group", "Number of Food Groups", 4},
          {"Single Supplement", "Number of Single Supplements", 5},
          {"MultiVitamin", "Number of MultiVitamins", 6},
          {"List Supplement", "Number of List Supplements", 6},
          {"Empty Field", "Number of Empty Fields", 13},
      };
      for (const auto& kind : kNumbered)
        LoadVarType(kind.kind, CountOf(qdd, kind.count), kind.variableType, true, true);
      LoadVarType("Age", 1, 7, false, false);
      LoadVarType("Sex", 1, 8, false, false);
      LoadVarType("Respondent ID", 1, 9, false, true);
      LoadVarType("Today's Date", 1, 10, false, false);
      LoadVarType("Birth Date", 1, 11, false, false);
      sortColumn_ = 1;
      SortVariables();
    } catch (...) {
      rows_.swap(previous);
      throw;
    }
    ListChanged();
  });
}

void TEditorContext::LoadVarType(const char* kind, int32_t count, int16_t variableType, bool numbered,
                                 bool mustExist) {
  ZdTraced("LoadVarType()", kClass, [&] {
    if (!qdd_ || !kind)
      ZdGenerateException("Invalid call to LoadVarType", kClass);
    if (count < 0) {
      // The open refuses such a count (by the rule every reader of a dictionary follows); one made since is as
      // much the dictionary's fault.
      const std::string message = "Section [Questionnaire], key \"Number of " + std::string(kind) + "s\": " +
                                  std::to_string(count) + " is not a count: a count is a whole number from 0 to 32767.";
      orvINIException e(message.c_str(), kClass, nullptr);
      e.SetSectionName("Questionnaire");
      throw e;
    }
    if (!numbered && count != 0 && count != 1)
      ZdGenerateException("Error:  only one un-numbered section can be loaded.", kClass);
    // Supplements that are only estimates (not asked) are not variables of the record; a missing
    // "Is Question" means not asked for them, as the analysis reads it.
    const bool askedByDefault =
        std::strcmp(kind, "Single Supplement") != 0 && std::strcmp(kind, "MultiVitamin") != 0;
    ZdString columns;
    for (int32_t i = 1; i <= Bounded(count); ++i) {
      const std::string name = numbered ? std::string(NumberedKey(kind, i)) : std::string(kind);
      const ZdIniSection* section = FindSection(*qdd_, name.c_str());
      if (!section || section->GetNumLines() == 0) {
        if (mustExist) {
          const std::string message = "Missing " + name + " section in QDD File";
          ThrowINIException(message.c_str(), kClass);
        }
        continue;
      }
      if (!section->GetBool("Is Question", askedByDefault))
        continue;
      GetColumns(columns, section, variableType, mustExist);
      if (columns.IsEmpty())
        continue;
      const char* description = section->GetString("Description", "");
      if (!*description)
        ThrowINIException(("Description key missing from QDD file: section [" + name + "] has no \"Description\".").c_str(),
                          kClass);
      TVarRow row;
      row.caption = description;
      row.columns = columns;
      row.typeText = kind;
      row.variableType = variableType;
      row.data = static_cast<int32_t>(rows_.size());
      rows_.push_back(std::move(row));
    }
  });
}

ZdString& TEditorContext::GetColumns(ZdString& text, const ZdIniSection* section, int16_t variableType,
                                     bool mustExist) {
  return ZdTraced("GetColumns()", kClass, [&]() -> ZdString& {
    text.Clear();
    if (!section || !qdd_)
      ZdGenerateException("Invalid call to GetColumns", kClass);
    const ZdIniSection& s = *section;
    ColumnList list;
    if (variableType >= 8 && variableType <= 13) {
      list.AddField(s, "Start Column", "Length");
    } else if (variableType == 7) {
      if (s.GetInt("Start Column", 0) > 0) {
        list.AddField(s, "Start Column", "Length");
      } else {
        if (std::strcmp(s.GetString("Definition", ""), "Calculate from Dates") != 0)
          ThrowINIException("ERROR:  Start column not specified for [Age] in QDD File.", kClass);
        static const struct {
          const char* description;
          const char* message;
        } kDates[] = {
            {"Birth Date", "ERROR - Age defined as calculate from dates.  Birth Date is missing."},
            {"Today's Date", "ERROR - Age defined as calculate from dates.  Today's Date is missing."},
        };
        for (const auto& date : kDates) {
          const ZdIniSection* field = qdd_->FindFirstSection("Description", date.description);
          if (!field || field->GetInt("Start Column", 0) <= 0 || field->GetInt("Length", 1) <= 0)
            ThrowINIException(date.message, kClass);
          list.AddField(*field, "Start Column", "Length");
        }
      }
    } else if (variableType >= 0 && variableType <= 6) {
      list.AddField(s, "Start Column", "Length");
      list.Add(s.GetInt("Yes/No Column", 0));
      if (s.GetInt("Frequency Column", 0) > 0) {
        list.AddField(s, "Frequency Column", "Frequency Length");
      } else if (s.GetInt("Shared Freq Question", 0) > 0) {
        // An Add Food question takes its frequency from its base food question.
        if (const ZdIniSection* base =
                qdd_->FindFirstSection("Food Question ID", s.GetString("Shared Freq Question", "")))
          list.AddField(*base, "Frequency Column", "Frequency Length");
        list.Add(s.GetInt("Shared Prop Column", 0));
      }
      list.Add(s.GetInt("Size Column", 0));
      list.AddNumbered(s, "Size Column");
      const int32_t proportions = Bounded(s.GetInt("Num Prop Questions", 0));
      for (int32_t i = 1; i <= proportions; ++i)
        list.Add(s.GetInt(NumberedKey("Prop Column", i), 0));
      list.Add(s.GetInt("Duration Column", 0));
      list.Add(s.GetInt("List Supp Column", 0));
      list.AddNumbered(s, "Type Column");
    }
    if (list.IsEmpty()) {
      if (mustExist) {
        const std::string message = std::string("ERROR - No columns specified for:  ") + s.GetString("Description", "");
        ThrowINIException(message.c_str(), kClass);
      }
      return text;
    }
    ZdFormatLine line(list.Text().c_str(), nullptr, 'S');
    line.CompressLine('S');
    text = line.GetValueString();
    return text;
  });
}

void TEditorContext::SortVariables() {
  ZdTraced("SortVariables()", kClass, [&] {
    compareFailed_ = false;
    if (sortColumn_ != 0) {
      const int32_t length = RecordLength();
      if (length < 1)
        ThrowINIException("Record length is not set or is invalid: section [Line Format], key \"Length\".", kClass);
      // Columns are 16-bit numbers everywhere: a longer record could be listed but never saved.
      if (length > INT16_MAX)
        ThrowINIException(
            "Error in QDD file - number of characters is not set or is invalid: section [Line Format], key \"Length\".",
            kClass);
      columns1_ = std::make_unique<ZdSet>(length);
      columns2_ = std::make_unique<ZdSet>(length);
      const int32_t parameter = sortColumn_ - 1;
      std::stable_sort(rows_.begin(), rows_.end(), [this, parameter](const TVarRow& a, const TVarRow& b) {
        return MyCompare(a, b, parameter) < 0;
      });
    } else {
      std::stable_sort(rows_.begin(), rows_.end(), [](const TVarRow& a, const TVarRow& b) {
        const int order = strcasecmp(a.caption, b.caption);
        return order != 0 ? order < 0 : std::strcmp(a.caption, b.caption) < 0;
      });
    }
    // One box for the sort, however many comparisons failed.
    if (compareFailed_) {
      compareFailed_ = false;
      Box(compareCallpath_, compareMessage_, orvButtons::OK, orvIcon::Error);
    }
  });
}

void TEditorContext::SortBy(int32_t column) {
  ZdTraced("listVariablesColumnClick()", kClass, [&] {
    sortColumn_ = column;
    SortVariables();
    ListChanged();
  });
}

int TEditorContext::MyCompare(const TVarRow& first, const TVarRow& second, int32_t parameter) {
  try {
    return ZdTraced("MyCompare()", kClass, [&]() -> int {
      if (parameter == 1) {
        const bool firstEmpty = first.typeText.IsEmpty();
        const bool secondEmpty = second.typeText.IsEmpty();
        if (firstEmpty || secondEmpty)
          return firstEmpty == secondEmpty ? 0 : firstEmpty ? 1 : -1;
        const int order = std::strcmp(first.typeText, second.typeText);
        return order < 0 ? -1 : order > 0 ? 1 : 0;
      }
      if (parameter != 0)
        return 0;
      if (!columns1_ || !columns2_) {
        const int32_t length = RecordLength();
        if (length < 1)
          ThrowINIException("Record length is not set or is invalid: section [Line Format], key \"Length\".", kClass);
        columns1_ = std::make_unique<ZdSet>(length);
        columns2_ = std::make_unique<ZdSet>(length);
      }
      FillColumnSet(*columns1_, first.columns);
      FillColumnSet(*columns2_, second.columns);
      // The lowest column that only one of the rows uses decides.
      columns1_->XorSet(*columns2_);
      const int32_t lowest = columns1_->GetNextInSet(0);
      if (lowest == 0)
        return 0;
      return columns2_->GetIsInSet(lowest) ? 1 : -1;
    });
  } catch (ZdException& e) {
    if (!compareFailed_) {
      compareFailed_ = true;
      compareCallpath_ = e.GetCallpath();
      compareMessage_ = e.GetErrorMessage();
    }
    return 0;
  }
}

// -------------------------------------------------------------------------------------- caption, saving

ZdString& TEditorContext::GetCaption(ZdString& caption) const {
  caption.Clear();
  if (!qdd_) {
    caption << "Data Dictionary Editor";
    return caption;
  }
  caption << "Data Dictionary - " << " [" << (qdd_->GetFileName() ? qdd_->GetFileName() : "") << "]";
  const bool modified = IsModified();
  if (modified && readOnly_)
    caption << " (Modified / Read-only)";
  else if (modified)
    caption << " (Modified)";
  else if (readOnly_)
    caption << " (Read-only)";
  return caption;
}

bool TEditorContext::CheckIfNeedSave() {
  return ZdTraced("CheckIfNeedSave()", kClass, [&] {
    if (!qdd_ || !IsModified())
      return true;
    ZdString text;
    text << "Unsaved changes have been made to the Data Dictionary:\n\n"
         << (qdd_->GetFileName() ? qdd_->GetFileName() : "") << "\n\nWould you like to save the changes?";
    switch (Box(text, "Data Dictionary Has Been Changed", orvButtons::YesNoCancel, orvIcon::Question)) {
      case orvAnswer::Yes:
        // A save that did not happen (Save As cancelled) keeps the window and the changes.
        return SaveQDDFile();
      case orvAnswer::No:
        return true;
      default:
        return false;
    }
  });
}

void TEditorContext::VerifyMultiVitamins() {
  ZdTraced("VerifyMultiVitamins()", kClass, [&] {
    ZdIniFile& qdd = *qdd_;
    int32_t count = Bounded(CountOf(qdd, "Number of MultiVitamins"));
    for (int32_t i = 1; i <= count;) {
      const ZdIniSection* section = FindSection(qdd, NumberedKey("MultiVitamin", i));
      if (section && !section->GetBool("Is Question", false)) {
        const int32_t id = section->GetInt("Supplement ID", 0);
        if (id <= 0)
          ZdGenerateException("Invalid Supp ID for MultiVit section in check.", kClass);
        ZdString list;
        if (!IsUsedInList(&qdd, id, list)) {
          const ZdString description(section->GetString("Description", ""));
          // The section is found again by its description: it must be this one.
          if (description.IsEmpty() || qdd.FindFirstSection("Description", description) != section)
            ZdGenerateException("Error in QDD File.  The description of [MultiVitamin%d] is not unique.", kClass,
                                static_cast<int>(i));
          DeleteSection(description, &qdd, true);
          --count;
          continue;
        }
      }
      ++i;
    }
  });
}

void TEditorContext::VerifySingleSupps() {
  ZdTraced("VerifySingleSupps()", kClass, [&] {
    ZdIniFile& qdd = *qdd_;
    const int32_t count = Bounded(CountOf(qdd, "Number of Single Supplements"));
    for (int32_t i = 1; i <= count; ++i) {
      ZdIniSection* section = FindSection(qdd, NumberedKey("Single Supplement", i));
      if (!section || section->GetBool("Is Question", false))
        continue;
      const int32_t id = section->GetInt("Supplement ID", 0);
      if (id <= 0)
        ZdGenerateException("Invalid Supp ID for Single Supplement section in check.", kClass);
      ZdString list;
      if (!IsUsedInList(&qdd, id, list)) {
        section->RemoveLine("Default Freq");
        section->RemoveLine("Default Size");
      }
    }
  });
}

bool TEditorContext::SaveQDDFile() {
  return ZdTraced("SaveQDDFile()", kClass, [&] {
    if (!qdd_)
      ZdGenerateException("Invalid call:  dictionary information has not been loaded from the QDD file.", kClass);
    // The generated sections are rebuilt by the commands that change the variables; a save keeps them as
    // they are (a dictionary saved without a change is the file it was), unless it drops variables itself.
    const int32_t sections = qdd_->GetNumSections();
    VerifyMultiVitamins();
    VerifySingleSupps();
    if (qdd_->GetNumSections() != sections)
      EditExclusionSections(qdd_.get());
    if (readOnly_)
      return SaveQDDFileAs();
    qdd_->DeleteSection("Database");
    return WriteDictionary();
  });
}

bool TEditorContext::WriteDictionary() {
  return ZdTraced("WriteDictionary()", kClass, [&] {
    const std::string path = qdd_->GetFileName() ? qdd_->GetFileName() : "";
    if (path.empty())
      ZdGenerateException("Cannot write without a file", kClass);
    // Until the file holds the dictionary, it counts as changed (writing the text clears the sections' flags);
    // a save that goes no further leaves it as changed as it was.
    const bool wasModified = IsModified();
    changed_ = true;
    const std::string text = DictionaryText(*qdd_);
    const std::string old = FileBytes(path.c_str());
    // A file that reads as the dictionary is left as it is, byte for byte: its line ends, blank lines and
    // spacing stay whatever they were. Nothing is written, so nothing of another's is lost either.
    bool same = false;
    if (ZdIO::Exists(path.c_str()) && !old.empty()) {
      try {
        ZdIniFile onDisk(path.c_str(), true, false, kQddOpenFlags);
        same = DictionaryText(onDisk) == text;
      } catch (ZdException&) {
        // A file that does not read as a dictionary is replaced.
      }
    }
    if (same) {
      snapshot_ = ZdFileSnapshot::OfBytes(old.data(), old.size());
    } else {
      // The file is replaced only when it is the one this session read or last wrote, or the person says so;
      // the check and the replacement are one step.
      const auto replace = [&] {
        // The file keeps its own manner; a new one (or an empty one) takes that of the file the dictionary
        // was opened from. What it holds now is read again: the question may have taken its time.
        const std::string current = FileBytes(path.c_str());
        const std::string written = InManner(text, current.empty() ? manner_ : opTextMannerOf(current));
        ReplaceWith(path.c_str(), written);
        snapshot_ = ZdFileSnapshot::OfBytes(written.data(), written.size());
      };
      switch (orvCheckSaveTarget(orvGetWindowServices(), path.c_str(), snapshot_, replace)) {
        case orvSaveTarget::SaveAs:
          if (SaveQDDFileAs())
            return true;
          changed_ = wasModified;
          return false;
        case orvSaveTarget::Cancel:
          changed_ = wasModified;
          return false;
        case orvSaveTarget::Replace:
          break;
      }
      // The stream the dictionary keeps open stands on the replaced file.
      qdd_->SetName(path.c_str(), false, kQddOpenFlags);
    }
    changed_ = false;
    return true;
  });
}

orvWriteTargets TEditorContext::SessionTargets() const {
  orvWriteTargets files;
  files.Add(databasePath_.GetCString(), "the foods and nutrients database");
  for (const opSessionFile& file : sessionFiles_)
    files.Add(file.path, file.role);
  return files;
}

std::optional<opSessionFile> TEditorContext::SessionFileAt(const char* name) const { return SessionTargets().At(name); }

bool TEditorContext::SaveQDDFileAs() {
  return ZdTraced("SaveQDDFileAs()", kClass, [&] {
    if (!qdd_)
      ZdGenerateException("Invalid call:  dictionary information has not been loaded from the QDD file.", kClass);
    orvWindowServices& services = orvGetWindowServices();
    orvFileDialog dialog;
    dialog.title = kSaveAsTitle;
    dialog.filters = {"Questionnaire Description File (*.qdd)|*.qdd"};
    dialog.defaultExtension = "qdd";
    dialog.overwritePrompt = false;
    dialog.mustExist = false;
    dialog.fileName = qdd_->GetFileName() ? qdd_->GetFileName() : "";
    std::string chosen;
    ZdString name;
    for (;;) {
      if (!services.PickSaveFile(dialog, chosen))
        return false;
      name = chosen.c_str();
      opQddSaveName(name);
      // A name that is a symbolic link saves over the file it leads to: that file is the one named.
      const std::string replaced = ZdPlatform::ReplacementTarget(name.GetCString());
      ZdString shown;
      if (replaced != name.GetCString())
        shown << name << " is a link to " << replaced.c_str() << ".\n\n" << replaced.c_str();
      else
        shown << name;
      if (const std::optional<opSessionFile> file = SessionFileAt(name)) {
        Box(orvWriteTargets::Refusal(name.GetCString(), *file, "The data dictionary cannot be saved over it").c_str(),
            kSaveAsTitle, orvButtons::OK, orvIcon::Warning);
        dialog.fileName.clear();
        continue;
      }
      if (ZdIO::Exists(name)) {
        ZdString text(shown);
        if (opIsReadOnlyFile(name)) {
          text << " can not be saved.  The file is read-only.";
          Box(text, kSaveAsTitle, orvButtons::OK, orvIcon::Warning);
          dialog.fileName.clear();
          continue;
        }
        text << " already exists.  Do you want to replace?";
        if (Box(text, kSaveAsTitle, orvButtons::YesNo, orvIcon::Question) != orvAnswer::Yes) {
          dialog.fileName = name.GetCString();
          continue;
        }
      }
      break;
    }
    const std::string previousName = qdd_->GetFileName() ? qdd_->GetFileName() : "";
    const bool previousReadOnly = readOnly_;
    const ZdFileSnapshot previousSnapshot = snapshot_;
    const bool existed = ZdIO::Exists(name);
    readOnly_ = false;
    qdd_->SetName(name, true, kQddOpenFlags);
    // The person has chosen to replace the file as it is now; the dictionary's own file, under whatever name
    // or link it was chosen, is judged by what this session read or last wrote of it.
    const bool ownFile = previousName == name.GetCString() || orvSameFile(name.GetCString(), previousName);
    snapshot_ = ownFile ? previousSnapshot : ZdFileSnapshot::Take(qdd_->GetFileName());
    bool saved = false;
    try {
      saved = SaveQDDFile();
    } catch (ZdException&) {
      saved = false;
      RestoreAfterSaveAs(name, existed, previousName, previousReadOnly, previousSnapshot);
      throw;
    }
    if (!saved) {
      // The file changed again while the person was asked about it, and the save went no further.
      RestoreAfterSaveAs(name, existed, previousName, previousReadOnly, previousSnapshot);
      return false;
    }
    if (OnSavedAs)
      OnSavedAs(qdd_->GetFileName());
    return true;
  });
}

void TEditorContext::RestoreAfterSaveAs(const char* name, bool existed, const std::string& previousName,
                                        bool previousReadOnly, const ZdFileSnapshot& previousSnapshot) {
  // The dictionary stays bound to the file it came from; a file made only for this save goes.
  if (!existed) {
    try {
      ZdIO::Delete(name);
    } catch (ZdException&) {
    }
  }
  try {
    if (!previousName.empty())
      qdd_->SetName(previousName.c_str(), false, kQddOpenFlags);
  } catch (ZdException&) {
  }
  readOnly_ = previousReadOnly;
  snapshot_ = previousSnapshot;
}

// ----------------------------------------------------------------------------------------- verify report

bool TEditorContext::CreateVerifyReport(const std::function<bool(char& option)>& askOption) {
  return ZdTraced("sbVerifyClick()", kClass, [&] {
    if (!qdd_)
      ZdGenerateException("Invalid call:  dictionary information has not been loaded from the QDD file.", kClass);
    orvFileDialog dialog;
    dialog.title = "Save Report As";
    dialog.initialFolder = reportDirectory_.GetCString();
    dialog.defaultExtension = "txt";
    dialog.filters = {"Report File (*.txt)|*.txt"};
    dialog.overwritePrompt = true;
    dialog.mustExist = false;
    // The report never replaces a file of the session: the dictionary itself, its foods database, the
    // session's data file, outputs or session file.
    orvWriteTargets files = SessionTargets();
    files.Add(qdd_->GetFileName() ? qdd_->GetFileName() : "", "the data dictionary");
    std::string path;
    for (;;) {
      if (!orvGetWindowServices().PickSaveFile(dialog, path))
        return false;
      const std::string refused = files.Refuse({path}, "The verify report cannot be written over it");
      if (refused.empty())
        break;
      Box(refused.c_str(), "Save Report As", orvButtons::OK, orvIcon::Warning);
      dialog.fileName.clear();
    }
    const ZdFileName chosen(path.c_str());
    reportDirectory_.Clear();
    reportDirectory_ << chosen.GetDrive() << chosen.GetDirectory();
    char option = 2;
    if (askOption && !askOption(option))
      return false;
    WriteVerifyReport(path.c_str(), option);
    if (ZdIO::Exists(path.c_str()))
      LaunchEditor(path.c_str());
    return true;
  });
}

void TEditorContext::WriteVerifyReport(const char* path, char option) {
  ZdTraced("WriteVerifyReport()", kClass, [&] {
    if (!qdd_ || !path)
      ZdGenerateException("Invalid call to WriteVerifyReport", kClass);
    // Written beside the report and put in its place whole: a report that fails half-way replaces nothing.
    ZdString temporary;
    ZdIO::CreateReplacement(temporary, path);
    try {
      ZdIO report(temporary, ZDIO_OPEN_READ | ZDIO_OPEN_WRITE | ZDIO_OPEN_TRUNCATE);
      report.SetBufferSize(32000);
      WriteVerifyReportHeader(report, qdd_->GetFileName(), databasePath_);
      TVerify map;
      map.LoadFromVarList(qdd_.get(), GetRowCaptions());
      map.ExcludeMessages(option);
      map.Write(report);
      report.Sync();
      report.Close();
    } catch (...) {
      try {
        ZdIO::Delete(temporary);
      } catch (ZdException&) {
      }
      throw;
    }
    ZdIO::ReplaceFile(temporary, path);
  });
}
