// The define-food and nutrient dialogs without their windows: the checks of the typed file names, and
// what each OK button does with them (the checks, the reading pass, the question about values that would
// be lost, the merge). Boxes go through the window services.
#pragma once

#include <string>
#include <vector>

#include "dbUtil.h"

// Whether the file opens as a gram-weight file: a CSV file of exactly the six columns "Food ID", "Name",
// "Sex", "Age Group", "Size" and "Gram Weight", in any order. When it is not, a box says why.
bool bIsGramFile(const char* fileName);

// The define-food dialog's gram check of the typed name: a name, an existing file, a gram-weight file.
bool CheckGrams(const char* gramText);
// The define-food dialog's nutrient check: without a name the person is asked whether the new foods get
// zeros (Yes passes); otherwise an existing file that is a nutrient file.
bool CheckDefineFoodNutrients(const char* nutrientText);
// The nutrient dialog's check: a name, an existing file, a nutrient file.
bool CheckNutrients(const char* nutrientText);

// The question put before a merge that would turn values of existing foods into 0.00 (at most 20 foods
// are named).
std::string dbZeroingQuestion(const std::vector<dbZeroedFood>& zeroed);
// True when nothing would be lost or the person answered Yes.
bool dbConfirmZeroing(const std::vector<dbZeroedFood>& zeroed);

// What an OK button came to: whether the dialog closes with OK, and whether the database changed.
struct dbMergeResult {
  bool close = false;
  bool changed = false;
};

// The define-food dialog's OK on the database (the working copy) with the typed names. The dialog stays
// open after a failed check, a merge refused on its own box and a No to the question about lost values;
// it closes when the merge ran, and when the database has no gram-weight column.
dbMergeResult dbDefineFoodOK(const char* databaseName, const char* gramText, const char* nutrientText);
// The nutrient dialog's OK likewise.
dbMergeResult dbNutrientOK(const char* databaseName, const char* nutrientText);
