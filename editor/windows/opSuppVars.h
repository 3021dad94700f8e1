// The estimates dialog ("Supplement Estimates"): the dictionary's supplement estimates sorted by name, with
// Add and Edit. It changes the dictionary it is given; its caller backs that up and restores it unless the
// dialog ends with OK.
#pragma once

#include "TControls.h"
#include "TForm.h"
#include "TLists.h"

class ZdIniFile;

class TformSuppVars : public TForm {
public:
  TformSuppVars(QWidget* owner, ZdIniFile* qdd);

  TLabel* labExplain1;
  TLabel* labExplain2;
  TListView* lvSupplements;
  TButton* pbAdd;
  TButton* pbEdit;
  TButton* pbOk;
  TButton* pbCancel;
  TButton* pbHelp;

  void LoadSupplements();
  // The selected row's position in the list as shown (sorted by name), -1 when none.
  int16_t GetSelectedIndex() const;

  void pbAddClick();
  void pbEditClick();
  void pbHelpClick();

private:
  // Selects the row of that name, when there is one.
  void Select(const std::string& name);

  ZdIniFile* qdd_;
};
