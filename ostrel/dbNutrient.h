// The nutrient dialog: a file of nutrient values per 100 g merged into the database the main window
// passes (its working copy), adding or updating values of existing foods.
#pragma once

#include "TControls.h"
#include "TDialogs.h"
#include "TForm.h"
#include "ZdString.h"

namespace ostrel {

class TformNutrient : public TForm {
public:
  // databaseName: the working copy the merge changes; a name that is empty (or blanks) raises.
  // shownName: the database's file as the person knows it, named when a merge fails (the working copy
  // when none is given).
  TformNutrient(QWidget* owner, const char* databaseName, const char* shownName = nullptr);

  TLabel* labIntro;
  TLabel* labNutrientFile;
  TEdit* ebNutrientFile;
  TButton* pbBrowse;
  TButton* pbOK;
  TButton* pbCancel;
  TButton* pbHelp;
  TOpenDialog OpenNutDialog;

  // Checks the file; when it passes, merges it and closes with OK. A failed check, or No to a question,
  // keeps the dialog open.
  void pbOKClick();
  void pbBrowseClick();
  void pbHelpClick();
  // F1 on any control opens the dialog's help page.
  void MyKeyDown(int& key);

  const ZdString& DatabaseName() const { return sDatabaseName; }
  // Whether the OK that closed the dialog changed the database.
  bool Changed() const { return bChanged; }

private:
  ZdString sDatabaseName;
  ZdString sShownName;
  bool bChanged = false;
};

}  // namespace ostrel
