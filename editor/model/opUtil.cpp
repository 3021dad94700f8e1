#include "opUtil.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ZdException.h"
#include "ZdIniFile.h"
#include "ZdString.h"
#include "orvUtil.h"

namespace {

const char kUnit[] = "opUtil";
const char kQuestionnaire[] = "Questionnaire";
const char kMarkedSection[] = "MARKED/UNMARKED COLUMNS";
const char kMissingSection[] = "COLUMNS TO CHECK FOR MISSING DATA";

// "Number of " + kind + "s": the count of a numbered kind in [Questionnaire].
std::string CountKey(const char* kind) { return std::string("Number of ").append(kind).append("s"); }

// The count of a kind as written, 0 when [Questionnaire] or the key is missing.
int32_t ReadCount(ZdIniFile& qdd, const char* kind) {
  const ZdIniSection* questionnaire = FindSection(qdd, kQuestionnaire);
  return questionnaire ? questionnaire->GetInt(CountKey(kind).c_str(), 0) : 0;
}

// The count as a loop bound: numbered sections are numbered by 16-bit numbers.
int16_t LoopCount(ZdIniFile& qdd, const char* kind) {
  const int32_t count = ReadCount(qdd, kind);
  return static_cast<int16_t>(count < 0 ? 0 : count > INT16_MAX ? INT16_MAX : count);
}

void WriteCount(ZdIniFile& qdd, const char* kind, int32_t count) {
  qdd.GetSection(kQuestionnaire)->SetInt(CountKey(kind).c_str(), count);
}

// The section's index in the dictionary (by identity, so a repeated name finds the right one), -1 if absent.
int32_t IndexOf(const ZdIniFile& qdd, const ZdIniSection* section) {
  for (int32_t i = 0; i < qdd.GetNumSections(); ++i)
    if (qdd.GetSection(i) == section)
      return i;
  return -1;
}

bool HasLines(ZdIniFile& qdd, const char* name) {
  const ZdIniSection* section = FindSection(qdd, name);
  return section && section->GetNumLines() > 0;
}

// A section of that name that is about to be created by a rename or an append: an empty one (left by a
// lookup that created it) is dropped so that the name stays unique; one with lines is a numbering fault.
void ClearTheWayFor(ZdIniFile& qdd, const char* name, const char* message) {
  const int32_t index = qdd.GetSectionIndex(name);
  if (index < 0)
    return;
  if (qdd.GetSection(index)->GetNumLines() > 0)
    ZdGenerateException("%s", kUnit, message);
  qdd.DeleteSection(index);
}

// Renames kind + from to kind + to.
void Renumber(ZdIniFile& qdd, const char* kind, int32_t from, int32_t to) {
  ZdIniSection* section = FindSection(qdd, NumberedKey(kind, from));
  if (!section || section->GetNumLines() == 0)
    ZdGenerateException("Error re-numbering sections", kUnit);
  section->SetName(NumberedKey(kind, to));
}

// A section's first and last column ("Start Column", "Length" 1 when missing); false when it has no field.
bool FieldOf(const ZdIniSection& section, int32_t& first, int32_t& last) {
  first = section.GetInt("Start Column", 0);
  const int32_t length = section.GetInt("Length", 1);
  if (first <= 0 || length <= 0)
    return false;
  const int64_t end = static_cast<int64_t>(first) + length - 1;
  last = end > INT16_MAX ? INT16_MAX : static_cast<int32_t>(end);
  return first <= last;
}

// Replaces the lines of target by those of built unless they are the same, so that a rebuild that finds
// nothing new leaves the dictionary unmodified.
void ReplaceLines(ZdIniSection& target, const ZdIniSection& built) {
  bool same = target.GetNumLines() == built.GetNumLines();
  for (int32_t i = 0; same && i < built.GetNumLines(); ++i) {
    same = std::strcmp(target.GetLine(i)->GetKey(), built.GetLine(i)->GetKey()) == 0 &&
           std::strcmp(target.GetLine(i)->GetValue(), built.GetLine(i)->GetValue()) == 0;
  }
  if (same)
    return;
  target.ClearSection();
  for (int32_t i = 0; i < built.GetNumLines(); ++i)
    target.AddLine(built.GetLine(i)->GetKey(), built.GetLine(i)->GetValue());
}

}  // namespace

ZdIniSection* FindSection(ZdIniFile& qdd, const char* name) {
  const int32_t index = qdd.GetSectionIndex(name);
  return index < 0 ? nullptr : qdd.GetSection(index);
}

ZdString& GetSectionType(const char* sectionName, ZdString& kind) {
  return ZdTraced("GetSectionType()", kUnit, [&]() -> ZdString& {
    std::string text = sectionName ? sectionName : "";
    if (!text.empty() && text.front() == '[')
      text.erase(0, 1);
    if (!text.empty() && text.back() == ']')
      text.pop_back();
    while (!text.empty() && text.back() >= '0' && text.back() <= '9')
      text.pop_back();
    kind = text.c_str();
    return kind;
  });
}

ZdString& GetSectionType(const ZdIniSection* section, ZdString& kind) {
  return GetSectionType(section ? section->GetName() : "", kind);
}

int16_t GetSectionNumber(const char* sectionName) {
  return ZdTraced("GetSectionNumber()", kUnit, [&]() -> int16_t {
    ZdString kind;
    GetSectionType(sectionName, kind);
    std::string text = sectionName ? sectionName : "";
    const size_t at = kind.IsEmpty() ? std::string::npos : text.find(kind.GetCString());
    if (at != std::string::npos)
      text.erase(at, kind.GetLength());
    if (!text.empty() && text.front() == '[')
      text.erase(0, 1);
    if (!text.empty() && text.back() == ']')
      text.pop_back();
    if (text.empty() || !IsAllDigits(text.c_str(), false))
      return 0;
    // A number that no count can reach is no section number of ours.
    if (text.size() > 5 || std::stol(text) > INT16_MAX)
      ZdGenerateException("Invalid section number in %s", kUnit, sectionName);
    return static_cast<int16_t>(std::stol(text));
  });
}

int16_t GetSectionNumber(const ZdIniSection* section) {
  return GetSectionNumber(section ? section->GetName() : "");
}

void AddSectionToFile(const ZdIniSection* section, ZdIniFile* qdd, int32_t position) {
  ZdTraced("AddSectionToFile()", kUnit, [&] {
    if (!section || !qdd)
      ZdGenerateException("Invalid call to AddSectionToFile", kUnit);
    // The caller may hand in a section of the dictionary itself: it is copied before anything is renamed,
    // and the copy is the one the dictionary takes.
    auto copy = std::make_unique<ZdIniSection>(*section);
    ZdString kind;
    GetSectionType(copy->GetName(), kind);
    const int16_t n = GetSectionNumber(copy->GetName());
    if (n > 0) {
      // Everything is checked before the first change, so a refused insertion changes nothing.
      const int32_t count = ReadCount(*qdd, kind);
      if (n > static_cast<int64_t>(count) + 1)
        ZdGenerateException("Error inserting section in QDD File.", kUnit);
      for (int32_t i = n; i <= count; ++i)
        if (!HasLines(*qdd, NumberedKey(kind, i)))
          ZdGenerateException("Error re-numbering sections", kUnit);
      ClearTheWayFor(*qdd, NumberedKey(kind, count + 1), "Error re-numbering sections");
      WriteCount(*qdd, kind, count + 1);
      for (int32_t i = count + 1; i > n; --i)
        Renumber(*qdd, kind, i - 1, i);
    } else {
      ClearTheWayFor(*qdd, copy->GetName(), "Section already exists.");
    }
    if (position >= 0 && position <= qdd->GetNumSections())
      qdd->InsertSection(copy.get(), position);
    else
      qdd->AddSection(copy.get());
    copy.release();
  });
}

namespace {

// The edited section's lines laid on the opened section's: the opened lines whose key the edited section
// still holds take its value (a key that stands twice matches occurrence by occurrence), the others go, and
// the edited lines left over are appended in their order. A section of many lines costs their count, not
// its square: keys are found through the sections' key tables, and the lines that go leave in one pass.
void LayOnOpened(ZdIniSection& filed, const ZdIniSection& edited) {
  static constexpr int32_t kNone = -1;
  // The lines of each key (case aside) of a section, in their order: a chain from the key's first line, which
  // the section's key table finds, through the later ones. from[first] is where the key's walk stands.
  struct Chains {
    std::vector<int32_t> next;
    std::vector<int32_t> from;
    explicit Chains(const ZdIniSection& section)
        : next(static_cast<size_t>(section.GetNumLines()), kNone), from(next.size()) {
      std::vector<int32_t> last(next.size());
      for (int32_t i = 0; i < section.GetNumLines(); ++i) {
        const int32_t first = section.FindKey(section.GetLine(i)->GetKey());
        from[i] = last[i] = i;
        if (first >= 0 && first != i) {
          next[last[first]] = i;
          last[first] = i;
        }
      }
    }
    // The key's line the walk stands at (kNone past its last), and the walk moved on when asked.
    int32_t At(int32_t first) const { return from[first]; }
    void Step(int32_t first) { from[first] = next[from[first]]; }
  };
  Chains edits(edited);
  std::vector<char> placed(edits.next.size(), 0);
  // The opened lines in order: each takes the next edited line of its key, or goes.
  std::vector<int32_t> gone;
  for (int32_t i = 0; i < filed.GetNumLines(); ++i) {
    ZdIniLine* line = filed.GetLine(i);
    const int32_t first = edited.FindKey(line->GetKey());
    const int32_t match = first >= 0 ? edits.At(first) : kNone;
    if (match == kNone) {
      gone.push_back(i);
      continue;
    }
    edits.Step(first);
    placed[match] = 1;
    const char* value = edited.GetLine(match)->GetValue();
    if (std::strcmp(value, line->GetValue()) != 0)
      line->SetValue(value);
  }
  // Each line that goes is taken as RemoveLine(key, value) takes it, one after the other: the first line of
  // its key still there, when that line's value matches. The lines so taken are the first ones of their
  // keys, so one removal naming each key as often takes the same lines, with the same comments left behind.
  if (!gone.empty()) {
    Chains lines(filed);
    std::vector<std::string> keys;
    for (const int32_t i : gone) {
      const ZdIniLine* line = filed.GetLine(i);
      const int32_t first = filed.FindKey(line->GetKey());
      const int32_t at = lines.At(first);
      if (at != kNone && ZdEqualNoCase(std::string_view(filed.GetLine(at)->GetValue()), line->GetValue())) {
        lines.Step(first);
        keys.emplace_back(line->GetKey());
      }
    }
    filed.RemoveLines(keys);
  }
  for (int32_t i = 0; i < edited.GetNumLines(); ++i)
    if (!placed[i]) {
      const ZdIniLine* line = edited.GetLine(i);
      filed.AddLine(line->GetKey(), line->GetValue());
    }
}

}  // namespace

void opFileEditedSection(ZdIniSection& section, ZdIniFile* qdd, const ZdIniSection* opened, int32_t position) {
  if (opened && opened->GetNumLines() > 0) {
    ZdIniSection filed(*opened);
    filed.SetName(section.GetName());
    LayOnOpened(filed, section);
    section = std::move(filed);
  }
  AddSectionToFile(&section, qdd, position);
}

int32_t CopyIniSections(ZdIniFile* source, ZdIniFile* destination) {
  return ZdTraced("CopyIniSections()", kUnit, [&]() -> int32_t {
    if (!source || !destination)
      ZdGenerateException("Error calling CopyIniFile", kUnit);
    if (source == destination)
      return source->GetNumSections();
    // The copies are made first: a failure leaves the destination as it was.
    std::vector<std::unique_ptr<ZdIniSection>> copies;
    copies.reserve(static_cast<size_t>(source->GetNumSections()));
    for (int32_t i = 0; i < source->GetNumSections(); ++i) {
      const ZdIniSection* section = source->GetSection(i);
      if (source->GetSectionIndex(section->GetName()) != i)
        ZdGenerateException("Error calling CopyIniFile:  section %s appears twice.", kUnit, section->GetName());
      copies.push_back(std::make_unique<ZdIniSection>(*section));
    }
    destination->Clear();
    for (auto& copy : copies) {
      destination->AddSection(copy.get());
      copy.release();
    }
    return static_cast<int32_t>(copies.size());
  });
}

int32_t DeleteSection(const char* description, ZdIniFile* qdd, bool force) {
  return ZdTraced("DeleteSection()", kUnit, [&]() -> int32_t {
    if (!qdd)
      ZdGenerateException("Error calling DeleteSection", kUnit);
    // An empty description would find the first section without one, such as [Questionnaire].
    ZdIniSection* section =
        description && *description ? qdd->FindFirstSection("Description", description) : nullptr;
    if (!section)
      ZdGenerateException("Error calling DeleteSection:  section not found.", kUnit);
    const std::string name = section->GetName();
    const bool supplement = name.find("Single Supplement") != std::string::npos;
    const bool sex = name.find("Sex") != std::string::npos;

    if (force || (!supplement && !sex)) {
      ZdString kind;
      GetSectionType(name.c_str(), kind);
      const int16_t n = GetSectionNumber(name.c_str());
      int32_t count = 0;
      if (n > 0) {
        count = ReadCount(*qdd, kind);
        // A count that does not reach the section is as broken as a count of 0.
        if (count <= 0 || n > count)
          ZdGenerateException("Error in QDD File.", kUnit);
        for (int32_t i = n + 1; i <= count; ++i)
          if (!HasLines(*qdd, NumberedKey(kind, i)))
            ZdGenerateException("Error re-numbering sections", kUnit);
      }
      const int32_t index = IndexOf(*qdd, section);
      qdd->DeleteSection(index);
      if (n > 0) {
        WriteCount(*qdd, kind, count - 1);
        for (int32_t i = n + 1; i <= count; ++i)
          Renumber(*qdd, kind, i, i - 1);
      }
      return index;
    } else if (supplement) {
      // The supplement stays, still counted, so that supplement lists can go on naming it.
      const std::string kept[] = {section->GetString("Description", ""), section->GetString("Supplement ID", ""),
                                  section->GetString("Unit", "")};
      section->ClearSection();
      section->SetString("Description", kept[0].c_str());
      section->SetString("Supplement ID", kept[1].c_str());
      section->SetString("Unit", kept[2].c_str());
      section->SetBool("Is Question", false);
    } else {
      const std::string defaultSex = section->GetString("Default", "");
      section->ClearSection();
      section->SetString("Description", "Sex");
      section->SetBool("Is Question", false);
      section->SetString("Default", defaultSex.c_str());
    }
    return -1;
  });
}

void AddFreqColumn(const char* kind, int16_t count, ZdIniFile* qdd, ZdIniSection* target, int32_t& key) {
  ZdTraced("AddFreqColumn()", kUnit, [&] {
    if (!kind || !qdd || !target)
      ZdGenerateException("Invalid call to AddFreqColumn", kUnit);
    for (int32_t i = 1; i <= count; ++i) {
      const ZdIniSection* section = FindSection(*qdd, NumberedKey(kind, i));
      if (!section || section->GetInt("Frequency Length", 0) != 2)
        continue;
      const int32_t column = section->GetInt("Frequency Column", 0);
      if (column <= 0)
        continue;
      target->SetInt(NumberedKey("Marked Column", key), column);
      ++key;
    }
  });
}

void AddListColumns(const char* kind, int16_t count, ZdIniFile* qdd, ZdIniSection* target, int32_t& key) {
  ZdTraced("AddListColumns()", kUnit, [&] {
    if (!kind || !qdd || !target)
      ZdGenerateException("Invalid call to AddListColumns", kUnit);
    const bool otherQuestion = std::strcmp(kind, "Other Question") == 0;
    for (int32_t i = 1; i <= count; ++i) {
      const ZdIniSection* section = FindSection(*qdd, NumberedKey(kind, i));
      if (!section)
        continue;
      if (otherQuestion && std::strcmp(section->GetString("Missing Format", ""), "Zeroes") != 0)
        continue;
      int32_t first = 0;
      int32_t last = 0;
      if (!FieldOf(*section, first, last))
        continue;
      for (int32_t column = first; column <= last; ++column) {
        target->SetInt(NumberedKey("Marked Column", key), column);
        ++key;
      }
    }
  });
}

void AddRange(const ZdIniSection* section, std::vector<bool>& mask) {
  ZdTraced("AddRange()", kUnit, [&] {
    int32_t first = 0;
    int32_t last = 0;
    if (!section || !FieldOf(*section, first, last))
      return;
    for (int32_t column = first; column <= last; ++column)
      if (static_cast<size_t>(column) <= mask.size())
        mask[static_cast<size_t>(column - 1)] = false;
  });
}

void EditCheckMissing(ZdIniFile* qdd) {
  ZdTraced("EditCheckMissing()", kUnit, [&] {
    if (!qdd)
      ZdGenerateException("Error calling EditCheckMissing", kUnit);
    const ZdIniSection* lineFormat = FindSection(*qdd, "Line Format");
    const int32_t length = lineFormat ? lineFormat->GetInt("Length", 0) : 0;
    if (length > INT16_MAX)
      ZdGenerateException("Error in QDD file - number of characters is not set or is invalid.", kUnit);
    std::vector<bool> check(static_cast<size_t>(length > 0 ? length : 0), true);
    auto uncheck = [&](int32_t column) {
      if (column >= 1 && static_cast<size_t>(column) <= check.size())
        check[static_cast<size_t>(column - 1)] = false;
    };

    // The two century digits of the birth year are never asked for.
    if (const ZdIniSection* birthDate = FindSection(*qdd, "Birth Date")) {
      const int32_t start = birthDate->GetInt("Start Column", 0);
      if (start > 0 && start < INT16_MAX - 5) {
        const char* format = birthDate->GetString("Date Format", "");
        const int32_t century = format[0] == 'Y' ? start : std::strcmp(format, "MY") == 0 ? start + 2 : start + 4;
        uncheck(century);
        uncheck(century + 1);
      }
    }
    const int16_t others = LoopCount(*qdd, "Other Question");
    for (int32_t i = 1; i <= others; ++i) {
      const ZdIniSection* section = FindSection(*qdd, NumberedKey("Other Question", i));
      if (section && std::strcmp(section->GetString("Missing Format", ""), "None") == 0)
        AddRange(section, check);
    }
    AddRange(FindSection(*qdd, "Respondent ID"), check);

    ZdIniSection built(kMissingSection);
    int32_t ranges = 0;
    for (size_t c = 0; c < check.size();) {
      if (!check[c]) {
        ++c;
        continue;
      }
      const size_t first = c;
      while (c < check.size() && check[c])
        ++c;
      ZdString range;
      range << static_cast<int>(first + 1) << '-' << static_cast<int>(c);
      built.SetString(NumberedKey("Range", ++ranges), range);
    }
    built.SetInt("Number of Ranges", ranges);
    ReplaceLines(*qdd->GetSection(kMissingSection), built);
  });
}

void EditExclusionSections(ZdIniFile* qdd) {
  ZdTraced("EditExclusionSections()", kUnit, [&] {
    if (!qdd)
      ZdGenerateException("Error calling EditExclusionSections", kUnit);
    ZdIniSection* marked = qdd->GetSection(kMarkedSection);
    ZdIniSection built(kMarkedSection);
    int32_t key = 1;
    ZdIniFile& dictionary = *qdd;
    AddFreqColumn("Food Question", LoopCount(dictionary, "Food Question"), qdd, &built, key);
    AddFreqColumn("Food List Question", LoopCount(dictionary, "Food List Question"), qdd, &built, key);
    AddListColumns("Food List Question", LoopCount(dictionary, "Food List Question"), qdd, &built, key);
    AddFreqColumn("Single Supplement", LoopCount(dictionary, "Single Supplement"), qdd, &built, key);
    AddFreqColumn("MultiVitamin", LoopCount(dictionary, "MultiVitamin"), qdd, &built, key);
    AddListColumns("Open Food List", LoopCount(dictionary, "Open Food List"), qdd, &built, key);
    AddListColumns("List Supplement", LoopCount(dictionary, "List Supplement"), qdd, &built, key);
    AddListColumns("Other Question", LoopCount(dictionary, "Other Question"), qdd, &built, key);
    ReplaceLines(*marked, built);
    EditCheckMissing(qdd);
  });
}

bool IsUsedInList(ZdIniFile* qdd, int32_t id, ZdString& description) {
  return ZdTraced("IsUsedInList()", kUnit, [&]() -> bool {
    if (!qdd || id == 0)
      ZdGenerateException("Error calling IsUsedInList", kUnit);
    const int16_t lists = LoopCount(*qdd, "List Supplement");
    for (int32_t i = 1; i <= lists; ++i) {
      const ZdIniSection* section = FindSection(*qdd, NumberedKey("List Supplement", i));
      if (!section)
        continue;
      const int32_t choices = section->GetInt("Length", 0);
      for (int32_t j = 1; j <= choices && j <= INT16_MAX; ++j) {
        if (section->GetInt(NumberedKey("Choice", j), 0) == id) {
          description = section->GetString("Description", "");
          return true;
        }
      }
    }
    return false;
  });
}

std::vector<ZdString> LoadFreqFormats(ZdIniFile* qdd) {
  return ZdTraced("LoadFreqFormats()", kUnit, [&] {
    if (!qdd)
      ZdGenerateException("Error calling LoadFreqFormats", kUnit);
    std::vector<ZdString> descriptions;
    const int16_t formats = LoopCount(*qdd, "Frequency Format");
    descriptions.reserve(static_cast<size_t>(formats));
    for (int32_t i = 1; i <= formats; ++i) {
      const ZdIniSection* section = FindSection(*qdd, NumberedKey("Frequency Format", i));
      ZdString description(section ? section->GetString("Description", "") : "");
      description.Deblank();
      if (description.IsEmpty())
        ZdGenerateException("Missing Frequency Format Section in QDD File.", kUnit);
      descriptions.push_back(std::move(description));
    }
    return descriptions;
  });
}

void RenumberEmptyFields(ZdIniFile* qdd) {
  ZdTraced("RenumberEmptyFields()", kUnit, [&] {
    if (!qdd)
      ZdGenerateException("Error calling RenumberEmptyFields", kUnit);
    const int16_t fields = LoopCount(*qdd, "Empty Field");
    for (int32_t i = 1; i <= fields; ++i) {
      const NumberedKey name("Empty Field", i);
      if (ZdIniSection* section = FindSection(*qdd, name))
        section->SetString("Description", name);
    }
  });
}

int32_t GetNewID(ZdIniFile* qdd) {
  return ZdTraced("GetNewID()", kUnit, [&]() -> int32_t {
    if (!qdd)
      ZdGenerateException("Error calling GetNewID", kUnit);
    ZdIniSection* questionnaire = FindSection(*qdd, kQuestionnaire);
    const int32_t id = questionnaire ? questionnaire->GetInt("Next Unique ID", -1) : -1;
    if (id < 0 || id == INT32_MAX)
      ZdGenerateException("Error in [Questionnaire] section of QDD File. Cannot get ID", kUnit);
    // Every key an ID is kept under, the editor's own and those of older dictionaries.
    static const char* const kIDKeys[] = {"Food Question ID", "Food Type ID",          "Food List ID",
                                          "Supplement ID",    "Open Food ID",          "Food Type Question ID",
                                          "Food List Question ID", "Food Group ID"};
    ZdString text;
    text << id;
    for (const char* key : kIDKeys)
      if (qdd->FindFirstSection(key, text))
        ZdGenerateException("Error in QDD File.  Cannot get new unique ID.", kUnit);
    questionnaire->SetInt("Next Unique ID", id + 1);
    return id;
  });
}

ZdString& GetIDKey(ZdString& key, const ZdIniSection* section) {
  return ZdTraced("GetIDKey()", kUnit, [&]() -> ZdString& {
    ZdString name(section ? section->GetName() : "");
    name.Deblank();
    auto has = [&](const char* text) { return name.Find(text) >= 0; };
    if (name.IsEmpty() || !(has("Food Question") || has("Food Type Question") || has("Food List Question") ||
                            has("MultiVitamin") || has("Food Group") || has("Supplement") || has("Open Food List")))
      ZdGenerateException("Need ID key for section type = %s", kUnit, name.GetCString());
    if (has("MultiVitamin") || has("Supplement")) {
      key = "Supplement ID";
    } else if (has("Food Group")) {
      key = "Food Group ID";
    } else if (has("Open Food List")) {
      key = "Open Food ID";
    } else {
      ZdString text(name);
      if (text.BeginsWith("["))
        text.Remove(0, 1);
      text.Replace("Question", "Question ID");
      text.Truncate(static_cast<uint32_t>(text.Find("Question ID")) + 11);
      key = text;
    }
    return key;
  });
}

void SetIDKey(ZdIniSection* section, ZdIniFile* qdd) {
  ZdTraced("SetIDKey()", kUnit, [&] {
    if (!section || !qdd)
      ZdGenerateException("Invalid call to SetIDKey()", kUnit);
    ZdString key;
    GetIDKey(key, section);
    section->SetInt(key, GetNewID(qdd));
  });
}

bool opIsReservedName(std::string_view name) { return ZdStartsWithNoCase(name, "Empty Field"); }

const char kFoodNameMissingText[] = "Please enter a descriptive name for this food question.";
const char kFoodNameMissingCaption[] = "Error:  Name Not Specified";

const char kReservedNameText[] =
    "\"Empty Field\" is a reserved name in the Quenda system.  Please use a different name for this field.";
