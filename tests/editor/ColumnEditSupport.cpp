/*
 * Checks a dictionary held in a ZdIniFile against the rules the column edits keep, and returns one
 * readable line for each breach. CheckColumns measures each variable's column keys against the
 * record length from [Line Format]. A column map loaded through TVerify then catches Empty Fields
 * that sit on used columns or on each other. Last, the "Number of ..." counts in [Questionnaire]
 * are matched against the numbered sections, and an empty result means every check passed.
 */
#include "ColumnEditSupport.h"

#include <climits>
#include <map>

#include "ZdString.h"
#include "opUtil.h"
#include "orvUtil.h"

namespace {

std::string Where(const ZdIniSection& section, const std::string& key) {
  return std::string(section.GetName()) + " " + key;
}

// (a) for one variable section.
void CheckColumns(const ZdIniSection& section, int32_t length, std::vector<std::string>& out) {
  // A zero or absent key is skipped and returns 0, which ends the numbered loops below. Otherwise
  // the span value .. value + extent - 1 must fit in 1 .. length, so Frequency Column 27 with
  // Frequency Length 2 needs a length of at least 28.
  auto check = [&](const std::string& key, int32_t extent) {
    const int32_t value = section.GetInt(key.c_str(), 0);
    if (value == 0)
      return value;
    const int64_t last = static_cast<int64_t>(value) + (extent > 1 ? extent - 1 : 0);
    if (value < 0 || last > length)
      out.push_back(Where(section, key) + " = " + std::to_string(value) + " outside 1 .. " + std::to_string(length));
    return value;
  };
  check("Start Column", section.GetInt("Start Column", 0) > 0 ? section.GetInt("Length", 1) : 1);
  check("Frequency Column", section.GetInt("Frequency Length", 1));
  for (const char* key : {"Yes/No Column", "Shared Prop Column", "Size Column", "Duration Column", "List Supp Column",
                          "Type Column"})
    check(key, 1);
  // The numbered size keys are read until the first one that is absent or zero, so a gap hides
  // every later number; INT16_MAX bounds the loop.
  for (int32_t i = 1; i <= INT16_MAX && check(NumberedKey("Size Column", i).str(), 1) != 0; ++i) {
  }
  const int32_t props = section.GetInt("Num Prop Questions", 0);
  // Proportion keys are read up to Num Prop Questions instead of stopping at a zero, so a zero in
  // the middle does not stop the later ones.
  for (int32_t i = 1; i <= props && i <= INT16_MAX; ++i)
    check(NumberedKey("Prop Column", i).str(), 1);
  for (int32_t i = 1; i <= INT16_MAX && check(NumberedKey("Type Column", i).str(), 1) != 0; ++i) {
  }
}

}  // namespace

std::vector<std::string> InvariantViolations(ZdIniFile& qdd) {
  std::vector<std::string> out;
  const int32_t lineFormat = qdd.GetSectionIndex("Line Format");
  // Without a [Line Format] section the length is 0, so every nonzero column key is reported
  // outside 1 .. 0.
  const int32_t length = lineFormat >= 0 ? qdd.GetSection(lineFormat)->GetInt("Length", 0) : 0;
  const int32_t questionnaireIndex = qdd.GetSectionIndex("Questionnaire");
  const ZdIniSection* questionnaire = questionnaireIndex >= 0 ? qdd.GetSection(questionnaireIndex) : nullptr;

  // (a)
  for (int32_t i = 0; i < qdd.GetNumSections(); ++i) {
    const ZdIniSection* section = qdd.GetSection(i);
    if (section->FindKey("Description") >= 0)
      CheckColumns(*section, length, out);
  }

  // (b)
  TVerify map;
  map.LoadFromFile(&qdd);
  struct Field {
    std::string name;
    int32_t first, last;
  };
  std::vector<Field> fields;
  for (int32_t i = 0; i < qdd.GetNumSections(); ++i) {
    const ZdIniSection* section = qdd.GetSection(i);
    ZdString kind;
    GetSectionType(section, kind);
    if (kind != "Empty Field" || section->GetNumLines() == 0)
      continue;
    const int32_t first = section->GetInt("Start Column", 0);
    const int32_t count = section->GetInt("Length", 0);
    if (first <= 0 || count <= 0) {
      out.push_back(std::string(section->GetName()) + " is broken");
      continue;
    }
    fields.push_back({section->GetName(), first, first + count - 1});
    for (int32_t c = first; c < first + count && c <= INT16_MAX; ++c)
      if (map.GetColumn(static_cast<int16_t>(c)))
        out.push_back(std::string(section->GetName()) + " holds column " + std::to_string(c) + ", which a variable uses");
  }
  // Each pair is compared once; the inclusive ranges 20 .. 22 and 22 .. 25 overlap because 20 <=
  // 25 and 22 <= 22.
  for (size_t a = 0; a < fields.size(); ++a)
    for (size_t b = a + 1; b < fields.size(); ++b)
      if (fields[a].first <= fields[b].last && fields[b].first <= fields[a].last)
        out.push_back(fields[a].name + " overlaps " + fields[b].name);

  // (c)
  std::map<std::string, int32_t> counts;
  for (int32_t i = 0; questionnaire && i < questionnaire->GetNumLines(); ++i) {
    const std::string key = questionnaire->GetLine(i)->GetKey();
    // The key "Number of Food Questions" (24 characters) yields the kind "Food Question": the
    // ten-character prefix and the final 's' are dropped, and the size test leaves at least one
    // character.
    if (key.size() > 11 && key.compare(0, 10, "Number of ") == 0 && key.back() == 's')
      counts[key.substr(10, key.size() - 11)] = questionnaire->GetInt(key.c_str(), 0);
  }
  for (const auto& [kind, count] : counts) {
    for (int32_t n = 1; n <= count && n <= INT16_MAX; ++n) {
      const int32_t index = qdd.GetSectionIndex(NumberedKey(kind.c_str(), n));
      if (index < 0 || qdd.GetSection(index)->GetNumLines() == 0)
        out.push_back("[" + kind + std::to_string(n) + "] missing, count " + std::to_string(count));
    }
  }
  for (int32_t i = 0; i < qdd.GetNumSections(); ++i) {
    const ZdIniSection* section = qdd.GetSection(i);
    const int16_t number = GetSectionNumber(section);
    if (number <= 0 || section->GetNumLines() == 0)
      continue;
    ZdString kind;
    GetSectionType(section, kind);
    const auto count = counts.find(kind.GetCString());
    // A numbered section whose kind has no count at all is reported too, as is one numbered past
    // its count.
    if (count == counts.end() || number > count->second)
      out.push_back(std::string(section->GetName()) + " beyond its count");
  }
  return out;
}
