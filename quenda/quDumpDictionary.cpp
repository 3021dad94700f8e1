#include "quDumpDictionary.h"

#include <charconv>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ZdException.h"
#include "ZdFileName.h"
#include "ZdIO.h"
#include "ZdIniFile.h"
#include "ZdString.h"
#include "orvDbFile.h"
#include "orvIniReading.h"
#include "orvDictionary.h"
#include "orvFoodGroup.h"
#include "orvUtil.h"

namespace {

const char kClass[] = "TDumpDictionary";

// One line of the dump; an empty value writes none. A line end inside a value (a quoted food name may
// hold one) would end the entry there and turn the rest into a line of its own, so line ends become blanks.
void AddEntry(ZdIniSection& section, const char* key, std::string_view value) {
  if (value.empty())
    return;
  std::string oneLine(value);
  for (char& c : oneLine)
    if (c == '\r' || c == '\n')
      c = ' ';
  section.AddLine(key, oneLine.c_str());
}

void AddEntry(ZdIniSection& section, const char* key, const ZdString& value) {
  AddEntry(section, key, std::string_view(value.GetCString(), value.GetLength()));
}

// Keys are the IDs in full decimal, however many digits they take.
template <class Value>
void AddEntry(ZdIniSection& section, int32_t key, const Value& value) {
  char digits[16];
  *std::to_chars(digits, digits + sizeof(digits) - 1, key).ptr = '\0';
  AddEntry(section, digits, value);
}

}  // namespace

TDumpDictionary::TDumpDictionary(const char* detailFile, const char* dataFile, const char* qddFile,
                                 const char* databaseFile) {
  Init();
  Set(detailFile, dataFile, qddFile, databaseFile);
}

TDumpDictionary::TDumpDictionary(const char* detailFile, const char* dataFile, const char* qddFile,
                                 const orvRunReadings& readings) {
  Init();
  Set(detailFile, dataFile, qddFile, readings.database ? readings.database->path.c_str() : "");
  database_ = readings.database;
  dictionary_ = readings.dictionary;
}

TDumpDictionary::~TDumpDictionary() { Free(); }

void TDumpDictionary::Init() {
  detailFile_ = "";
  dataFile_ = "";
  qddFile_ = "";
  databaseFile_ = "";
  database_.reset();
  dictionary_.reset();
}

void TDumpDictionary::Set(const char* detailFile, const char* dataFile, const char* qddFile,
                          const char* databaseFile) {
  detailFile_ = detailFile ? detailFile : "";
  dataFile_ = dataFile ? dataFile : "";
  qddFile_ = qddFile ? qddFile : "";
  databaseFile_ = databaseFile ? databaseFile : "";
}

void TDumpDictionary::Free() noexcept {
  try {
    Init();
  } catch (...) {
    // Emptying strings gives nothing back to report.
  }
}

std::string TDumpDictionary::GetDumpFileName(const char* detailFile) {
  ZdFileName name(detailFile);
  name.SetExtension("dic");
  return name.GetFullPath();
}

void TDumpDictionary::LoadFile() { LoadFile(nullptr); }

void TDumpDictionary::LoadFile(const char* dumpPath) {
  ZdTraced("LoadFile()", kClass, [&] {
    if (detailFile_.GetLength() == 0)
      ZdGenerateException("No detailed analysis file was given for the dictionary file.", kClass);
    const std::string dumpName = dumpPath ? ZdFileName(dumpPath).GetFullPath() : GetDumpFileName(detailFile_.GetCString());
    // A detail file that already ends in ".dic" would be replaced by its own dump.
    if (dumpName == ZdFileName(detailFile_.GetCString()).GetFullPath())
      ZdGenerateException("The dictionary file would replace the detailed analysis file.\nFile:  %s", kClass,
                          dumpName.c_str());

    auto description = std::make_unique<ZdIniSection>("Description");
    auto variableIDs = std::make_unique<ZdIniSection>("Variable IDs");
    auto foodIDs = std::make_unique<ZdIniSection>("Food IDs");
    AddDescription(*description);
    AddVariableIDs(*variableIDs);
    AddFoodIDs(*foodIDs);

    // The old file's sections are never read: the dump replaces it whole.
    const bool existed = ZdIOInterface::Exists(dumpName.c_str());
    try {
      ZdIniFile iniFile;
      iniFile.SetName(dumpName.c_str(), true, ZDIO_OPEN_READ);
      iniFile.AddSection(description.get());
      description.release();
      iniFile.AddSection(variableIDs.get());
      variableIDs.release();
      iniFile.AddSection(foodIDs.get());
      foodIDs.release();
      iniFile.Write(false, ZDIO_OPEN_READ);
    } catch (...) {
      if (!existed) {
        try {
          ZdIOInterface::Delete(dumpName.c_str());
        } catch (...) {
          // The write's own failure is the one worth reporting.
        }
      }
      throw;
    }
  });
}

void TDumpDictionary::AddDescription(ZdIniSection& section) const {
  AddEntry(section, "Detailed Analysis File", detailFile_);
  AddEntry(section, "Questionnaire Data File", dataFile_);
  AddEntry(section, "Data Dictionary", qddFile_);
  AddEntry(section, "Foods Database", databaseFile_);
}

void TDumpDictionary::AddVariableIDs(ZdIniSection& section) const {
  ZdTraced("AddVariableIDs()", kClass, [&] {
    // The dictionary is read for its texts alone (no foods database is loaded), from one reading of its file.
    const std::shared_ptr<const orvIniReading> reading =
        dictionary_ ? dictionary_ : orvIniReading::ReadDictionary(ZdFileName(qddFile_.GetCString()).GetFullPath());
    TDictionary dictionary(reading, "");
    const int32_t foodQuests = dictionary.GetNumFoodQuests();
    const int32_t foodLists = dictionary.GetNumFoodLists();
    const int32_t openLists = dictionary.GetNumOpenFoodLists();
    ZdString text;

    for (int32_t i = 0; i < foodQuests; ++i) {
      dictionary.GetFoodQuestText(text, static_cast<int16_t>(i));
      AddEntry(section, i + 1, text);
    }
    for (int32_t i = 0; i < foodLists; ++i) {
      dictionary.GetListText(text, static_cast<int16_t>(i));
      AddEntry(section, foodQuests + i + 1, text);
    }
    if (openLists > 0) {
      // The dictionary keeps an open list's description on each of its entries, and keeps no list
      // numbers to tell whose entry is whose; the list's own section holds it, read as the loader reads it.
      const ZdIniFile& qdd = *reading->sections;
      std::string name;
      for (int32_t n = 1; n <= openLists; ++n) {
        name.assign("Open Food List").append(std::to_string(n));
        const int32_t index = qdd.GetSectionIndex(name.c_str());
        text = index < 0 ? "" : qdd.GetSection(index)->GetString("Description", "");
        text.Deblank();
        AddEntry(section, foodQuests + foodLists + n, text);
      }
    }
    // The same numbers the analysis gives the other foods these groups add, so the dump labels what the
    // detail file holds.
    const int16_t groups = dictionary.GetNumFoodGroups();
    for (int16_t i = 0; i < groups; ++i) {
      const int32_t variableID = dictionary.GetFoodGroup(i).GetOtherFoodVariableID();
      if (variableID <= 0)
        continue;
      dictionary.GetGroupText(text, i);
      AddEntry(section, variableID, text);
    }
  });
}

void TDumpDictionary::AddFoodIDs(ZdIniSection& section) const {
  ZdTraced("AddFoodIDs()", kClass, [&] {
    // Entries in the order their food IDs first appear; a later run of an ID replaces its name where it
    // stands, and an empty name takes its entry out (a run after that appends it again).
    struct Entry {
      int16_t id;
      bool present;
      std::string name;
    };
    std::vector<Entry> entries;
    std::unordered_map<int16_t, size_t> entryOf;

    const char* path = databaseFile_.GetCString();
    // Food IDs and names are read as the analysis reads them.
    orvDbFile file(database_ ? database_ : orvDbReading::Read(path));
    file.RequireFoodsDatabase();
    const int16_t idField = file.GetFieldNumber("Food ID");
    const int16_t nameField = file.GetFieldNumber("Name");
    std::string name;
    bool first = true;
    int16_t previous = 0;
    while (file.NextRow()) {
      const int16_t id = file.GetShort(idField);
      if (!first && id == previous)
        continue;
      first = false;
      previous = id;
      // At most 255 bytes of a name are read.
      name = file.GetValue(nameField).substr(0, 255);
      const auto found = entryOf.find(id);
      if (name.empty()) {
        if (found != entryOf.end()) {
          entries[found->second].present = false;
          entryOf.erase(found);
        }
      } else if (found != entryOf.end()) {
        entries[found->second].name = name;
      } else {
        entryOf.emplace(id, entries.size());
        entries.push_back({id, true, name});
      }
    }
    for (const Entry& entry : entries)
      if (entry.present)
        AddEntry(section, entry.id, std::string_view(entry.name));
  });
}
