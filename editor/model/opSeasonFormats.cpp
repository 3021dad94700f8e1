#include "opSeasonFormats.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "ZdException.h"
#include "ZdIniFile.h"
#include "ZdString.h"
#include "opUtil.h"
#include "orvUtil.h"
#include "quRegistry.h"

namespace {

const char kUnit[] = "opSeason";
const char kQuestionnaire[] = "Questionnaire";
const char kCountKey[] = "Number of Season Formats";
const char kSeasonKind[] = "Season Format";

int32_t SeasonCount(ZdIniFile& qdd, int32_t missing) {
  const ZdIniSection* questionnaire = FindSection(qdd, kQuestionnaire);
  return questionnaire ? questionnaire->GetInt(kCountKey, missing) : missing;
}

std::string Trimmed(const std::string& text) { return std::string(ZdTrimmed(text)); }

// The proportion as a number: true only when the whole text, without the blanks around it (as the other
// dialogs read typed numbers), is one; value is 0 otherwise.
bool ProportionValue(const std::string& text, double& value) {
  if (!quStrToD(Trimmed(text).c_str(), &value)) {
    value = 0;
    return false;
  }
  return true;
}

// Rows from the second are written; the first only when it was added in this opening (the dictionary
// had no season at all), since the analysis needs every season from 1 to the count.
bool IsWritten(const std::vector<TSeasonRow>& rows, size_t index) { return index > 0 || rows[index].number < 0; }

// The description is the dialog's to set from the eighth season on, and for a season it adds.
bool WritesDescription(const TSeasonRow& row, size_t index) {
  return static_cast<int32_t>(index) >= kFixedSeasons || row.number < 0;
}

// A season as the checks name it: its description, or its section when it has none.
std::string SeasonName(const TSeasonRow& row) {
  if (!row.description.empty() && !row.missing)
    return row.description;
  return row.number > 0 ? "[" + std::string(NumberedKey(kSeasonKind, row.number)) + "]" : std::string("(no name)");
}

}  // namespace

std::vector<TSeasonRow> LoadSeasonRows(ZdIniFile* qdd) {
  return ZdTraced("LoadSeasonRows()", kUnit, [&] {
    if (!qdd)
      ZdGenerateException("Invalid call to LoadSeasonRows", kUnit);
    const int32_t count = std::clamp(SeasonCount(*qdd, 0), 0, static_cast<int32_t>(INT16_MAX));
    std::vector<TSeasonRow> rows;
    rows.reserve(static_cast<size_t>(count));
    for (int32_t n = 1; n <= count; ++n) {
      const ZdIniSection* section = FindSection(*qdd, NumberedKey(kSeasonKind, n));
      TSeasonRow row;
      row.missing = !section || section->GetNumLines() == 0;
      if (section) {
        row.description = section->GetString("Description", "");
        row.proportion = section->GetString("Proportion", "");
      }
      row.number = n;
      rows.push_back(std::move(row));
    }
    return rows;
  });
}

bool CheckProportion(const char* text) {
  double value = 0;
  return ProportionValue(text ? text : "", value) && value > 0 && value <= 1;
}

std::string Checkmatch(const std::vector<TSeasonRow>& rows) {
  std::string lines;
  // Rows 2 and 3, 4 and 5, 6 and 7 (indexes 1 and 2, 3 and 4, 5 and 6).
  for (size_t first = 1; first + 1 < rows.size() && first + 1 < static_cast<size_t>(kFixedSeasons); first += 2) {
    const TSeasonRow& a = rows[first];
    const TSeasonRow& b = rows[first + 1];
    double x = 0;
    double y = 0;
    ProportionValue(a.proportion, x);
    ProportionValue(b.proportion, y);
    if (x + y == 1.0)
      continue;
    if (a.missing && b.missing) {
      lines.append(SeasonName(a)).append(" and ").append(SeasonName(b))
          .append(" are missing from the dictionary; their proportions must equal 1.\n");
    } else if (a.missing || b.missing) {
      const TSeasonRow& gone = a.missing ? a : b;
      const TSeasonRow& kept = a.missing ? b : a;
      lines.append(SeasonName(gone)).append(" is missing from the dictionary; ").append(SeasonName(kept))
          .append("'s proportion + its proportion must equal 1.\n");
    } else {
      lines.append(SeasonName(a)).append("'s proportion + ").append(SeasonName(b)).append("'s proportion must equal 1.\n");
    }
  }
  return lines;
}

std::string CheckProportions(const std::vector<TSeasonRow>& rows) {
  std::string lines;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (IsWritten(rows, i) && !CheckProportion(rows[i].proportion.c_str()))
      lines.append(6, ' ').append(rows[i].description).append(5, ' ').append(rows[i].proportion).append("\n");
  }
  return lines;
}

void WriteSeasons(ZdIniFile* qdd, const std::vector<TSeasonRow>& rows) {
  ZdTraced("WriteSeasons()", kUnit, [&] {
    if (!qdd)
      ZdGenerateException("Invalid call to WriteSeasons", kUnit);
    if (rows.size() > static_cast<size_t>(INT16_MAX))
      ZdGenerateException("Too many season formats.", kUnit);
    // Nothing that a dictionary line cannot hold gets as far as the first change.
    for (const TSeasonRow& row : rows) {
      for (const std::string* text : {&row.description, &row.proportion})
        if (text->find_first_of("\r\n") != std::string::npos)
          ZdGenerateException("A season's description or proportion cannot hold a line end.", kUnit);
    }

    const int32_t n = static_cast<int32_t>(rows.size());
    const int32_t old = SeasonCount(*qdd, n);
    qdd->GetSection(kQuestionnaire)->SetInt(kCountKey, n);
    for (int32_t i = 1; i <= std::max(n, old); ++i) {
      const NumberedKey name(kSeasonKind, i);
      if (i > n) {
        qdd->DeleteSection(name);
        continue;
      }
      const size_t index = static_cast<size_t>(i - 1);
      const TSeasonRow& row = rows[index];
      if (!IsWritten(rows, index))
        continue;
      // A season that moved up takes the questions that use it along. Rows only ever move up (a deletion
      // closes a gap), so a number given here is never one a later row still has to find.
      if (row.number > 0 && row.number != i) {
        for (int32_t s = 0; s < qdd->GetNumSections(); ++s) {
          ZdIniSection* section = qdd->GetSection(s);
          if (section->FindKey(kSeasonKind) >= 0 && section->GetInt(kSeasonKind, INT32_MIN) == row.number)
            section->SetInt(kSeasonKind, i);
        }
      }
      ZdIniSection* section = qdd->GetSection(name);
      if (WritesDescription(row, index))
        section->SetString("Description", row.description.c_str());
      // Written as the analysis reads it: the number alone, without the blanks typed around it.
      section->SetString("Proportion", Trimmed(row.proportion).c_str());
    }
  });
}

TSeasonOk SeasonsOk(ZdIniFile* qdd, const std::vector<TSeasonRow>& rows, bool changed) {
  return ZdTraced("pbOKClick()", kUnit, [&] {
    TSeasonOk result;
    result.warning = Checkmatch(rows);
    if (!result.warning.empty())
      return result;
    if (changed) {
      const std::string faults = CheckProportions(rows);
      if (!faults.empty()) {
        result.warning = "The following proportions have to be between 0 and 1.\n\n" + faults;
        return result;
      }
      WriteSeasons(qdd, rows);
    }
    result.close = true;
    return result;
  });
}

std::vector<std::string> SeasonUsers(ZdIniFile* qdd, int32_t number) {
  return ZdTraced("SeasonUsers()", kUnit, [&] {
    if (!qdd)
      ZdGenerateException("Invalid call to SeasonUsers", kUnit);
    std::vector<std::string> users;
    if (number <= 0)
      return users;
    const ZdIniFile& dictionary = *qdd;
    for (int32_t s = 0; s < dictionary.GetNumSections(); ++s) {
      const ZdIniSection* section = dictionary.GetSection(s);
      if (section->FindKey(kSeasonKind) >= 0 && section->GetInt(kSeasonKind, INT32_MIN) == number)
        users.emplace_back(section->GetString("Description", "None"));
    }
    return users;
  });
}

std::string SeasonDeleteRefusal(ZdIniFile* qdd, const std::vector<TSeasonRow>& rows, size_t row) {
  return ZdTraced("SeasonDeleteRefusal()", kUnit, [&] {
    if (row >= rows.size())
      ZdGenerateException("Invalid call to SeasonDeleteRefusal", kUnit);
    std::string text =
        "The definition for this season can not be deleted.  Seasons defined for Tamber versions of the ORV can be "
        "edited but not deleted.";
    if (row < static_cast<size_t>(kFixedSeasons))
      return text;
    const std::vector<std::string> users = SeasonUsers(qdd, rows[row].number);
    if (users.empty())
      return std::string();
    text.append(" ").append(rows[row].description).append(" can not be deleted.\n");
    text.append("The following questions use this format:\n\n");
    for (const std::string& user : users)
      text.append("   ").append(user).append("   \n");
    return text;
  });
}

bool SeasonDescriptionTaken(ZdIniFile* qdd, const std::vector<TSeasonRow>& rows, int32_t editedRow,
                            const char* description) {
  return ZdTraced("SeasonDescriptionTaken()", kUnit, [&] {
    if (!qdd)
      ZdGenerateException("Invalid call to SeasonDescriptionTaken", kUnit);
    const std::string wanted = Trimmed(description ? description : "");
    for (size_t i = 0; i < rows.size(); ++i) {
      if (static_cast<int32_t>(i) != editedRow && ZdEqualNoCase(Trimmed(rows[i].description), wanted))
        return true;
    }
    // The season formats of the dictionary are the rows (under their old numbers), so only the other
    // sections count.
    const ZdIniFile& dictionary = *qdd;
    for (int32_t s = 0; s < dictionary.GetNumSections(); ++s) {
      const ZdIniSection* section = dictionary.GetSection(s);
      ZdString kind;
      if (GetSectionType(section->GetName(), kind) == kSeasonKind)
        continue;
      if (section->FindKey("Description") >= 0 &&
          ZdEqualNoCase(ZdTrimmed(section->GetString("Description", "")), wanted))
        return true;
    }
    return false;
  });
}
