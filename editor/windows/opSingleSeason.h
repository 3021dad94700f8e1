// The single-season dialog: adds a season to the seasons dialog's list, or edits its selected row (the
// description only from the eighth season on, the proportion of every season but the first).
#pragma once

#include "TControls.h"
#include "TForm.h"

class TformSeason;

class TformSingleSeason : public TForm {
public:
  // Reads the seasons dialog's selected row (an edit) or none (an add), as FormCreate.
  TformSingleSeason(TformSeason& seasons);

  TLabel* Label1;
  TLabel* Label2;
  TEdit* ebDescription;
  TEdit* ebProportion;
  TButton* pbOK;
  TButton* pbCancel;
  TButton* pbHelp;

  void FormCreate();
  void pbOKClick();
  // The proportion's key filter: digits and backspace; a "." only while the field holds none or the
  // selection being replaced holds it.
  void ValidFloat(char& key);
  void pbHelpClick();

private:
  TformSeason& seasons_;
};
