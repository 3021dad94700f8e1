// The food pick list: the foods database read once into a temporary file of fixed-width lines (Food ID and
// name) with its own structure file, which the food dialogs and wizards name and search foods by; and the
// dimensions of the database (age groups, sex groups, serving sizes, first sex code) found on the way.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "ZdString.h"

class ZdIO;

// Every line of the pick list holds this many bytes before its CR LF.
inline constexpr int32_t kPickListLineLength = 54;
// Line 0, which stands for "no nutrient data".
inline constexpr const char* kNoNutrientValue = "000 No nutrient value";

// The dimensions of a foods database, counted from the rows of Food ID 1.
struct TDatabaseCounts {
  int16_t ageGroups = 0;
  int16_t sexGroups = 0;
  int16_t servingSizes = 0;
  int16_t firstSexCode = -1;
};

// Called once with (0, records) before the first record and with (n, records) after record n: whoever
// shows the load advances its bar and lets pending window events run.
using opPickListStep = std::function<void(int32_t done, int32_t records)>;

// Builds the pick list and its structure file from the foods database at csvPath. Existing files named by
// pickListName and structureName are deleted first; both names then receive new temporary files in the
// user's temporary folder. counts receives the database's dimensions. Any failure raises an orvINIException
// whose extra text is "Error Loading Database" and whose message names the Food ID and record number of
// the row being read ("Error loading Foods Database.\n\n  First error was encountered for Food ID = ...").
void MakePickList(const char* csvPath, ZdString& pickListName, ZdString& structureName, TDatabaseCounts& counts,
                  const opPickListStep& step);

// Counts the dimensions from one row of Food ID 1: codes of age groups and serving sizes must run
// 0 .. n - 1 (repeats allowed), sex codes 0, 1, 2 as the database's sex groups allow.
void SetDBFormat(TDatabaseCounts& counts, int16_t ageGroup, int16_t sex, int16_t size);

// The pick-list line of a fixed width for a food: "%03d", a blank and the name, cut to 51 bytes and "..."
// when longer, padded with blanks to kPickListLineLength.
ZdString& MakePickListLine(ZdString& line, int32_t foodId, const char* name);

// The pick-list line of the Food ID, without its padding ("000 No nutrient value" for 0). The line whose
// Food ID is foodId is returned; "Invalid Food ID" for a negative ID or one the list does not hold.
ZdString& GetFoodName(ZdString& text, const char* pickListName, int32_t foodId);

// The pick list opened once for the names of many foods, as GetFoodName gives them: a question of thousands
// of foods costs one open of the list, and a list whose lines do not follow its Food IDs is read through
// once, not once a food. The list is opened at the first name asked for, and read as it was then.
class opPickListReader {
public:
  explicit opPickListReader(const char* pickListName);
  opPickListReader(const opPickListReader&) = delete;
  opPickListReader& operator=(const opPickListReader&) = delete;
  ~opPickListReader();

  ZdString& GetFoodName(ZdString& text, int32_t foodId);

private:
  // Reads line index (without CR LF) into line; false past the end.
  bool ReadLine(int64_t index, char* line);

  std::string name_;
  std::unique_ptr<ZdIO> list_;
  int64_t length_ = 0;
  // The first line of each Food ID, made when a Food ID is not on the line of its number.
  std::unique_ptr<std::unordered_map<int32_t, int64_t>> lineOf_;
};

// Deletes the file when the name is not empty and the file exists, and empties the name.
void DeleteTemporaryFile(ZdString& name);
