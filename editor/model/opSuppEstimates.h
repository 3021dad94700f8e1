// Supplement estimates without a window: the list of a dictionary's estimates ([Single Supplement<n>]: a
// named supplement with its unit and default daily amount), one estimate added or changed, and its default
// amount set. Each works on the scratch copy its caller backs up and restores unless the dialog ends with OK.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ZdIniFile.h"
#include "opGenFormat.h"

// One estimate as the list shows it.
struct TSuppRow {
  std::string name;    // "Description"
  std::string unit;    // "Unit", trimmed
  std::string amount;  // "Default Size"
};

// The estimates 1 .. "Number of Single Supplements", sorted by name as the list shows them. A counted
// estimate whose section is missing or empty raises "Missing Single Supplement Section in QDD File.".
std::vector<TSuppRow> opLoadSupplements(ZdIniFile& qdd);

// The order of the lists sorted by name: ASCII letters without regard to case, then byte by byte.
bool opNameBefore(const std::string& first, const std::string& second);

// An estimate being added (an empty name) or changed.
class TSupplementEstimate {
public:
  // A new estimate: the count is raised and [Single Supplement<n + 1>] gets a new "Supplement ID". An
  // existing one is copied and taken out of the dictionary (forced), to be filed back at its number.
  TSupplementEstimate(ZdIniFile* qdd, const char* name);
  TSupplementEstimate(const TSupplementEstimate&) = delete;
  TSupplementEstimate& operator=(const TSupplementEstimate&) = delete;

  // The three boxes.
  std::string name;
  std::string unit;
  std::string amount;

  bool IsNew() const { return isNew_; }
  // The checks of OK, in order: a name, one no other section carries, not beginning "Empty Field" (in any
  // case), a unit that is not only blanks. Then the section is written: "Description" (trimmed), "Unit"
  // (trimmed), "Default Size" (removed when empty); a new estimate is "Is Question" false, an existing one
  // goes back under its old name and number with its ID and question keys.
  bool Save(opRefusal& refusal);

private:
  ZdIniFile* qdd_;
  bool isNew_;
  // The new estimate's own section, or the copy of an existing one.
  ZdIniSection* section_ = nullptr;
  std::unique_ptr<ZdIniSection> copy_;
};

// The amount dialog's texts for an estimate: "Supplement:  " + name, and the amount's caption.
std::string opAmountNameText(const ZdIniSection& estimate);
std::string opAmountCaptionText(const ZdIniSection& estimate);
// The amount shown at the start: "Default Size", or "0" when missing.
std::string opAmountStartText(const ZdIniSection& estimate);
// OK of the amount dialog: the text must be a whole decimal number, not empty and not below 0 (else false,
// "Please specify a value for amount."). "Default Size" := the trimmed text; changed tells whether the
// number differs from the old one ("0.0" when missing).
bool opSaveAmount(ZdIniSection& estimate, const std::string& text, bool& changed, opRefusal& refusal);
