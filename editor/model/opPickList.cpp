#include "opPickList.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "ZdException.h"
#include "ZdIO.h"
#include "ZdIniFile.h"
#include "ZdString.h"
#include "orvDbFile.h"
#include "orvUtil.h"

namespace {

const char kUnit[] = "opPickList";
const char kLoadClass[] = "TformLoadCSV";

// Bytes of one stored line, its CR LF included.
constexpr int64_t kStoredLine = kPickListLineLength + 2;

void WriteStructureFile(const char* name) {
  ZdIniFile structure(name, true, true, ZDIO_OPEN_READ);
  ZdIniSection* info = structure.GetSection("FileInfo");
  info->SetString("Title", "Food Info");
  info->SetInt("NumberOfFields", 1);
  info->SetInt("RecordLength", kPickListLineLength);
  info->SetInt("StartingCol", 1);
  ZdIniSection* field = structure.GetSection("Field1");
  field->SetString("FieldName", "Food Id/Name");
  field->SetString("Type", "A");
  field->SetInt("Length", kPickListLineLength);
  field->SetInt("ByteOffset", 1);
  structure.Write(true, ZDIO_OPEN_READ);
}

// The Food ID that begins a pick-list line (digits up to the blank); false when the line begins otherwise.
bool LineFoodId(const char* line, int32_t& id) {
  const char* p = line;
  bool negative = false;
  if (*p == '-') {
    negative = true;
    ++p;
  }
  if (*p < '0' || *p > '9')
    return false;
  int64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > INT32_MAX)
      return false;
  }
  if (*p != ' ')
    return false;
  id = static_cast<int32_t>(negative ? -value : value);
  return true;
}

}  // namespace

ZdString& MakePickListLine(ZdString& line, int32_t foodId, const char* name) {
  char id[16];
  std::snprintf(id, sizeof id, "%03d", static_cast<int>(foodId));
  std::string text(id);
  text += ' ';
  // A line break or another control byte in a name would break the file's fixed lines.
  for (const char* p = name ? name : ""; *p; ++p)
    text += static_cast<unsigned char>(*p) < 32 ? ' ' : *p;
  if (text.size() > static_cast<size_t>(kPickListLineLength)) {
    size_t cut = kPickListLineLength - 3;
    // Never cut a UTF-8 character in two: step back to its first byte.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
      --cut;
    text.resize(cut);
    text += "...";
  }
  text.resize(kPickListLineLength, ' ');
  line = text.c_str();
  return line;
}

void SetDBFormat(TDatabaseCounts& counts, int16_t ageGroup, int16_t sex, int16_t size) {
  ZdTraced("SetDBFormat()", kLoadClass, [&] {
    if (ageGroup + 1 > counts.ageGroups + 1)
      ZdGenerateException("Error in CSV file.  Check sort order.  Age group codes must go from 0 to n-1, where "
                          "n = number of age groups.",
                          kLoadClass);
    if (ageGroup + 1 == counts.ageGroups + 1)
      counts.ageGroups = static_cast<int16_t>(ageGroup + 1);
    if (size + 1 > counts.servingSizes + 1)
      ZdGenerateException("Error in CSV file.  Check sort order.  Size codes must go from 0 to n-1, where n = "
                          "number of serving sizes.",
                          kLoadClass);
    if (size + 1 == counts.servingSizes + 1)
      counts.servingSizes = static_cast<int16_t>(size + 1);
    if (sex != 0 && sex != 1 && sex != 2)
      ZdGenerateException("Error in foods database (CSV file).  Invalid code for sex (0, 1, 2 are valid).",
                          kLoadClass);
    if (counts.firstSexCode == -1)
      counts.firstSexCode = sex;
    if (sex == counts.firstSexCode) {
      counts.sexGroups = 1;
    } else {
      if (counts.firstSexCode != 0 || (sex == 2 && counts.sexGroups == 1))
        ZdGenerateException("Error in CSV file.  Check sort order.  Codes for sex must go from 0 to n-1, where "
                            "n = number of gender groups.",
                            kLoadClass);
      counts.sexGroups = sex == 1 ? 2 : 3;
    }
  });
}

namespace {

// The number of a column the foods database must have; its absence is said in so many words.
int16_t RequiredField(const orvDbFile& csv, const char* name) {
  const int16_t field = csv.GetFieldNumber(name);
  if (field < 0) ZdGenerateException("The foods database has no \"%s\" column.", kLoadClass, name);
  return field;
}

}  // namespace

void DeleteTemporaryFile(ZdString& name) {
  if (!name.IsEmpty() && ZdIO::Exists(name))
    ZdIO::Delete(name);
  name.Clear();
}

void MakePickList(const char* csvPath, ZdString& pickListName, ZdString& structureName, TDatabaseCounts& counts,
                  const opPickListStep& step) {
  counts = TDatabaseCounts{};
  std::unique_ptr<orvDbFile> csv;
  std::unique_ptr<ZdIO> list;
  bool reading = false;
  int32_t recordNumber = 0;
  std::string foodId;
  try {
    DeleteTemporaryFile(pickListName);
    DeleteTemporaryFile(structureName);
    ZdIO::GetTempFileName(pickListName, nullptr, "");
    ZdIO::GetTempFileName(structureName, nullptr, "");
    WriteStructureFile(structureName);

    // The database is read as the analysis reads it: one version of the file, its Food IDs, codes and names
    // by the same rule (blanks, tabs and quotes around them left out).
    csv = std::make_unique<orvDbFile>(csvPath);
    csv->RequireFoodsDatabase();
    list = std::make_unique<ZdIO>(pickListName, ZDIO_OPEN_READ | ZDIO_OPEN_WRITE | ZDIO_OPEN_TRUNCATE);
    list->SetBufferSize(32000);

    const int32_t records = csv->CountRows();
    if (step)
      step(0, records);
    const int16_t idField = RequiredField(*csv, "Food ID");
    const int16_t nameField = RequiredField(*csv, "Name");
    // The fields of the dimensions are looked up at the first row of Food ID 1, which needs them.
    int16_t ageField = -1;
    int16_t sexField = -1;
    int16_t sizeField = -1;

    ZdString line;
    MakePickListLine(line, 0, "No nutrient value");
    list->WriteLine(line);

    std::string name;
    bool first = true;
    int16_t previous = 0;
    int32_t done = 0;
    while (csv->NextRow()) {
      reading = true;
      recordNumber = csv->GetRowNumber();
      foodId = csv->GetValue(idField);
      const int16_t id = csv->GetShort(idField);
      if (first || id != previous) {
        // At most 255 bytes of a name are read.
        name = csv->GetValue(nameField).substr(0, 255);
        list->WriteLine(MakePickListLine(line, id, name.c_str()));
      }
      if (id == 1) {
        if (ageField < 0) {
          ageField = RequiredField(*csv, "Age Group");
          sexField = RequiredField(*csv, "Sex");
          sizeField = RequiredField(*csv, "Size");
        }
        SetDBFormat(counts, csv->GetShort(ageField), csv->GetShort(sexField), csv->GetShort(sizeField));
      }
      first = false;
      previous = id;
      reading = false;
      if (step)
        step(++done, records);
    }
    list->Close();
    csv.reset();
  } catch (ZdException& e) {
    try {
      if (list)
        list->Close();
    } catch (ZdException&) {
    }
    ZdString message("Error loading Foods Database.\n\n");
    // Where it went wrong, when a record was being read, and what.
    if (reading)
      message << "  First error was encountered for Food ID = " << foodId.c_str() << "\n"
              << "  Record Number = " << recordNumber << "\n\n";
    message << "  " << e.GetErrorMessage();
    ThrowINIException(message, kLoadClass, "Error Loading Database");
  }
}

opPickListReader::opPickListReader(const char* pickListName) : name_(pickListName ? pickListName : "") {}

opPickListReader::~opPickListReader() = default;

bool opPickListReader::ReadLine(int64_t index, char* line) {
  if ((index + 1) * kStoredLine > length_)
    return false;
  list_->Seek(index * kStoredLine, 0);
  list_->Read(line, kPickListLineLength, true);
  line[kPickListLineLength] = '\0';
  return true;
}

ZdString& opPickListReader::GetFoodName(ZdString& text, int32_t foodId) {
  return ZdTraced("GetFoodName", kUnit, [&]() -> ZdString& {
    if (foodId < 0 || name_.empty())
      ZdGenerateException("Invalid Food ID", kUnit);
    if (!list_) {
      list_ = std::make_unique<ZdIO>(name_.c_str(), ZDIO_OPEN_READ);
      length_ = list_->GetLength();
    }
    char line[kPickListLineLength + 1];
    int32_t id = 0;
    // With Food IDs 1 .. n in order, line n holds Food ID n; otherwise the first line of the Food ID.
    bool found = ReadLine(foodId, line) && LineFoodId(line, id) && id == foodId;
    if (!found) {
      if (!lineOf_) {
        auto lines = std::make_unique<std::unordered_map<int32_t, int64_t>>();
        for (int64_t i = 0; ReadLine(i, line); ++i)
          if (LineFoodId(line, id))
            lines->emplace(id, i);
        lineOf_ = std::move(lines);
      }
      const auto at = lineOf_->find(foodId);
      found = at != lineOf_->end() && ReadLine(at->second, line);
    }
    if (!found)
      ZdGenerateException("Invalid Food ID", kUnit);
    text = line;
    text.Deblank();
    return text;
  });
}

ZdString& GetFoodName(ZdString& text, const char* pickListName, int32_t foodId) {
  return opPickListReader(pickListName).GetFoodName(text, foodId);
}
