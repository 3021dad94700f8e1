// The date fields dialog: the format and place of the birth date or of the date the questionnaire was
// filled in ("Today's Date", with the date to use when a record leaves it blank), written into a scratch
// copy of the dictionary. One instance serves both dates; each opening starts with LoadVarInfo.
#pragma once

#include <cstdint>

#include "TControls.h"
#include "TForm.h"
#include "TLists.h"
#include "TPickers.h"
#include "opDateEdit.h"

class ZdIniFile;
struct opDialogCall;
struct opDialogEnd;

class TformOPDate : public TForm {
public:
  explicit TformOPDate(QWidget* owner);

  TLabel* labInstructions;
  TLabel* labFormat;
  TComboBox* comboFormat;
  TLabel* labStartColumn;
  TEdit* ebStartColumn;
  TLabel* Label4;
  TDateTimePicker* DateTimePicker1;
  TButton* pbOK;
  TButton* pbCancel;
  TButton* pbhelp;

  // Starts editing "Birth Date" or "Today's Date" of the scratch dictionary (the section is taken out of it
  // until OK writes it back). Stored values the dialog cannot show raise; the dialog is then not shown.
  void LoadVarInfo(const char* name, ZdIniFile* qdd);
  // Whether OK wrote the date: a new date, or a change of the person's. Read by the opener after OK.
  bool Changed() const { return changed_ != 0; }
  // What the dialog shows.
  TDateValues Values() const;

  void OnChange();
  void pbOKClick();
  void pbhelpClick();
  void ValidInt(char& key);

private:
  TDateEdit edit_;
  uint8_t changed_ = 0;
  bool filling_ = false;
};

// New and Edit of the call's date on its scratch copy; the dialog's result is whether OK wrote the date.
opDialogEnd opOpenDateDialog(TformOPDate& form, const opDialogCall& call);
