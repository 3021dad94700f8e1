// The frequency format dialog ("Define a Frequency Format"): a format's label and its response codes, each
// with its questionnaire text, number of times and unit of time, edited in a scratch copy of the
// dictionary.
#pragma once

#include "TControls.h"
#include "TForm.h"
#include "TLists.h"
#include "opFreqFormat.h"

class ZdIniFile;
class TformFreqCode;

class TformFreqFormat : public TForm {
public:
  explicit TformFreqFormat(QWidget* owner);

  TLabel* labDescription;
  TEdit* edtDescription;
  TLabel* labInstructions;
  TListView* lvwFreqFormat;
  TButton* btnAdd;
  TButton* btnEdit;
  TButton* btnDelete;
  TButton* btnOK;
  TButton* btnCancel;
  TButton* pbHelp;
  // The code dialog this dialog opens.
  TformFreqCode* formFreqCode;

  void AddFormat(ZdIniFile* qdd);
  void EditFormat(ZdIniFile* qdd, const char* description);
  void Init(ZdIniFile* qdd);
  void LoadControls();

  void OnAddClick();
  void DeleteCode();
  void OnEditClick();
  void OnOKClick();
  void EnableButtons();

  void btnAddClick();
  void btnDeleteClick();
  void btnEditClick();
  void btnOKClick();
  void pbHelpClick();

  const TFreqFormatEdit& Format() const { return format_; }

private:
  // Shows the codes, one row each, captioned with their response codes.
  void ShowCodes();
  // The selected row, -1 for none.
  int SelectedRow() const;

  TFreqFormatEdit format_;
};
