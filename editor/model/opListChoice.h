// How a choice of a supplement list counts in the analysis, without a window: the properties the wizard's
// choices page shows, the keys that move with a choice, and the list-choice dialog's values, checks and
// writing (not analysed; one single supplement estimate at a weekly frequency; or a multivitamin with its
// own content and weekly frequency).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ZdIniFile.h"
#include "opGenFormat.h"

// What the choices page shows of one choice.
struct TChoiceProperties {
  std::string name;
  std::string type;
  std::string freq;
  std::string unit;
  std::string amount;
  bool unitShown = true;    // the unit and amount labels
  bool amountsShown = false;  // the multivitamin's amounts
  std::vector<std::string> amounts;  // one per estimate, in section order
};

// The properties of choice index (from 0) of the list, whose line on the page is line. A choice that counts
// for an ID no section carries raises "Supplement ID key missing from QDD file." (IDs compared as text).
TChoiceProperties opLoadChoiceProperties(ZdIniFile& qdd, const ZdIniSection& list, int32_t index,
                                         const std::string& line);

// Swaps the keys of choices a and b (from 0): "Choice" + i, and the "Text" + i of a choice not analysed
// ("0" or "M"), which moves with it.
void opChangeChoiceKey(ZdIniSection& list, int32_t a, int32_t b);

// The list-choice dialog's options.
enum class opChoiceOption { None, Single, Multi };

// The list-choice dialog ("Is this item used in the analysis?") for choice n of a list, on its own copy of
// the wizard's scratch dictionary.
class TListChoice {
public:
  // "Error in parameters" for a missing list or dictionary or n below 1.
  TListChoice(ZdIniSection* list, ZdIniFile* qdd, int16_t n);

  void ClearAll();
  // The estimates: every one in the grid (with "0.0"), the ones neither asked nor in a list in the
  // single-supplement list.
  void LoadComboSupplements();
  // The choice's keys into the values; a multivitamin's section is taken out of the dictionary, to be
  // written anew on OK.
  void LoadChoice();
  // The text of the amount used for the selected estimate.
  void SetLabDefaultSize();

  // The checks of OK for the selected option, with the first refusal.
  bool CheckForm(opRefusal& refusal);
  bool CheckSingles(opRefusal& refusal);
  bool CheckMulti(opRefusal& refusal);
  // Writes the choice (and for a multivitamin its new section) after the checks passed.
  void SaveChanges();

  // The estimate of an item of the lists (its name with or without the unit suffix); null when none.
  ZdIniSection* EstimateOf(const std::string& item) const;

  // The dialog's values.
  opChoiceOption option = opChoiceOption::None;
  std::string noName;
  std::vector<std::string> singles;  // the single supplements that may be chosen, sorted
  int single = -1;
  std::string singleFreq;
  std::string defaultSizeText;
  std::string multiName;
  std::string multiFreq;
  std::vector<std::string> gridNames;  // one row per estimate, in section order
  std::vector<std::string> gridAmounts;

  ZdIniSection* List() const { return list_; }
  ZdIniFile* Dictionary() const { return qdd_; }
  int16_t Number() const { return n_; }

private:
  ZdIniSection* list_;
  ZdIniFile* qdd_;
  int16_t n_;
};

// An estimate's name as the choice lists show it: with " (" + unit + ")" when it has a unit.
std::string opEstimateItem(const ZdIniSection& estimate);
