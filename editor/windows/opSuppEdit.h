// The estimate dialog ("Supplement Output Variable"): the name, unit and default amount of a supplement
// estimate, new (an empty name) or existing, in the dictionary it is given.
#pragma once

#include <memory>

#include "TControls.h"
#include "TForm.h"
#include "opSuppEstimates.h"

class ZdIniFile;

class TformSupplementEdit : public TForm {
public:
  // Starts the estimate at once: a new one is added to the dictionary, an existing one taken out of it.
  TformSupplementEdit(QWidget* owner, const char* name, ZdIniFile* qdd);

  TLabel* labExplain;
  TLabel* labName;
  TEdit* ebName;
  TLabel* labUnit;
  TEdit* ebUnit;
  TLabel* labAmount;
  TEdit* ebAmount;
  TButton* pbOk;
  TButton* pbCancel;
  TButton* pbHelp;

  const TSupplementEstimate& Estimate() const { return *estimate_; }

  void pbOkClick();
  void pbHelpClick();

private:
  std::unique_ptr<TSupplementEstimate> estimate_;
};
