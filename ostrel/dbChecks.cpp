/*
 * Checks the file names typed in the define-food and nutrient dialogs and runs each OK button's
 * merge. Each check trims the name, requires it to be non-empty and an existing file, then tests
 * the file's kind. On failure it shows an error box through the window services. The OK entry
 * points run the checks first. RunMerge then opens the merge, collects the values that would
 * become zero, asks about them, and adds foods or nutrients. Each step is wrapped in ZdTraced with
 * a handler name and a class name.
 */
#include "dbChecks.h"

#include <algorithm>
#include <iterator>

#include "ZdException.h"
#include "ZdString.h"
#include "orvWindowServices.h"
#include "quRegistry.h"

namespace {

constexpr const char* kFoodQuestClass = "TformFoodQuest";
constexpr const char* kDefineFoodClass = "TformDefineFood";
constexpr const char* kNutrientClass = "TformNutrient";
constexpr const char* kGramFileText =
    "is not a valid Gram Weight file.\nPlease verify that the correct file has been specified.\nThe Gram Weight "
    "file format is described in help.";
constexpr const char* kNutrientMissingText = "The file containing the nutrient values does not exist.";
// Foods named in the question about lost values; the rest are counted.
constexpr size_t kNamedFoods = 20;

void ShowError(const char* text) {
  orvGetWindowServices().MessageBox(text, "Error", orvButtons::OK, orvIcon::Error);
}

ZdString Trimmed(const char* text) {
  ZdString trimmed(text);
  trimmed.Deblank();
  return trimmed;
}

}  // namespace

bool bIsGramFile(const char* fileName) {
  return ZdTraced("bIsGramFile", kDefineFoodClass, [&] {
    // The lambda gets the opened CSV's columns and returns false with a reason when the header is
    // not a gram-weight header.
    return dbIsColumnsFile(fileName, kDbGramFileKind, kGramFileText, [](const dbCSVColumns& file,
                                                                        std::string& reason) {
      static constexpr const char* kColumns[] = {"Food ID", "Name", "Sex", "Age Group", "Size", "Gram Weight"};
      std::vector<std::string> names;
      // First pass: any column outside the six fails, compared without regard to case, so a
      // seventh column fails even when all six are present.
      for (int16_t i = 0; i < file.GetNumberOfFields(); ++i) {
        const std::string& name = file.GetFieldName(i);
        names.push_back(name);
        if (std::none_of(std::begin(kColumns), std::end(kColumns),
                         [&](const char* column) { return ZdEqualNoCase(name, column); })) {
          reason = "The column \"" + name +
                   "\" is not one of the six columns of a gram weight file (Food ID, Name, Sex, Age Group, Size "
                   "and Gram Weight).";
          return false;
        }
      }
      // A repeated name fails next; an empty reason means dbTwiceNamedText found none.
      reason = dbTwiceNamedText(names, "a gram weight file");
      if (!reason.empty()) return false;
      // Last, each of the six must be found, so a file with only five valid columns fails, naming
      // the first one missing.
      for (const char* column : kColumns) {
        if (file.GetFieldNumber(column) < 0) {
          reason = std::string("The file has no column \"") + column + "\".";
          return false;
        }
      }
      return true;
    });
  });
}

bool CheckGrams(const char* gramText) {
  return ZdTraced("CheckGrams", kFoodQuestClass, [&] {
    const ZdString name = Trimmed(gramText);
    // Trimmed deblanks the text, so a name of only spaces counts as empty.
    if (name.IsEmpty()) {
      ShowError("Please specify the file containing the gram amounts.");
      return false;
    }
    if (!FileOK(name)) {
      ShowError("The file containing the gram weights does not exist.");
      return false;
    }
    return bIsGramFile(name);
  });
}

bool CheckDefineFoodNutrients(const char* nutrientText) {
  return ZdTraced("CheckNutrients", kDefineFoodClass, [&] {
    const ZdString name = Trimmed(nutrientText);
    if (name.IsEmpty()) {
      // Here an empty name is not an error: Yes lets the merge go on without a nutrient file, and
      // No fails the check.
      return orvGetWindowServices().MessageBox(
                 "You did not specify a nutrient file.  Do you want all nutrient values set to zero for the new "
                 "foods?",
                 "Confirm", orvButtons::YesNo, orvIcon::Question) == orvAnswer::Yes;
    }
    if (!FileOK(name)) {
      ShowError(kNutrientMissingText);
      return false;
    }
    return bIsNutrientFile(name);
  });
}

bool CheckNutrients(const char* nutrientText) {
  return ZdTraced("CheckNutrients", kNutrientClass, [&] {
    const ZdString name = Trimmed(nutrientText);
    if (name.IsEmpty()) {
      ShowError("Please specify a nutrient file.");
      return false;
    }
    if (!FileOK(name)) {
      ShowError(kNutrientMissingText);
      return false;
    }
    return bIsNutrientFile(name);
  });
}

std::string dbZeroingQuestion(const std::vector<dbZeroedFood>& zeroed) {
  std::string text = "These nutrient values of existing foods will be set to 0.00:\n\n";
  // Only the first kNamedFoods foods are listed, one per line with their columns joined by commas.
  // For example, 23 foods name 20 and end with "... and 3 more foods".
  for (size_t i = 0; i < zeroed.size() && i < kNamedFoods; ++i) {
    if (i > 0) text += '\n';
    text += "Food ID " + std::to_string(zeroed[i].foodID) + ":  ";
    for (size_t j = 0; j < zeroed[i].columns.size(); ++j) {
      if (j > 0) text += ", ";
      text += zeroed[i].columns[j];
    }
  }
  if (zeroed.size() > kNamedFoods) text += "\n... and " + std::to_string(zeroed.size() - kNamedFoods) + " more foods";
  text += "\n\nDo you want to continue?";
  return text;
}

bool dbConfirmZeroing(const std::vector<dbZeroedFood>& zeroed) {
  // With nothing to zero, no question is put and the merge goes on.
  if (zeroed.empty()) return true;
  return orvGetWindowServices().MessageBox(dbZeroingQuestion(zeroed).c_str(), "Confirm", orvButtons::YesNo,
                                           orvIcon::Question) == orvAnswer::Yes;
}

namespace {

// The merge of either dialog once its checks passed: the reading pass, the question, the merge.
dbMergeResult RunMerge(const char* databaseName, const ZdString& nutrientName, const ZdString& gramName) {
  // A gram name means a food merge; an empty one, as the nutrient dialog passes, means a nutrient
  // merge.
  const bool withFoods = !gramName.IsEmpty();
  TORVOstrel merge(databaseName, nutrientName, gramName);
  dbMergeResult result;
  // close starts true, so a merge whose construction sets the error flag closes the dialog with
  // changed still false.
  result.close = true;
  if (merge.GetErrorFlag()) return result;
  // A merge refused on its own box keeps the dialog open, so that a file can be mended and OK pressed
  // again without typing both names anew.
  std::vector<dbZeroedFood> zeroed;
  if (!merge.CheckMerge(withFoods, zeroed) || !dbConfirmZeroing(zeroed)) {
    result.close = false;
    return result;
  }
  // close follows changed, so a merge that ran but changed nothing keeps the dialog open.
  result.changed = withFoods ? merge.AddFoods() : merge.AddNutrients();
  result.close = result.changed;
  return result;
}

}  // namespace

dbMergeResult dbDefineFoodOK(const char* databaseName, const char* gramText, const char* nutrientText) {
  // The && runs the nutrient check only after the gram check passed, so a bad gram file is
  // reported before the person is asked about a missing nutrient file.
  const bool checked = ZdTraced("CheckForm", kFoodQuestClass, [&] {
    return CheckGrams(gramText) && CheckDefineFoodNutrients(nutrientText);
  });
  // A failed check gives the default result: the dialog stays open and the database is unchanged.
  if (!checked) return {};
  return ZdTraced("AddFood()", kDefineFoodClass,
                  [&] { return RunMerge(databaseName, Trimmed(nutrientText), Trimmed(gramText)); });
}

dbMergeResult dbNutrientOK(const char* databaseName, const char* nutrientText) {
  if (!CheckNutrients(nutrientText)) return {};
  // An empty gram name makes RunMerge add nutrients only.
  return RunMerge(databaseName, Trimmed(nutrientText), ZdString());
}
