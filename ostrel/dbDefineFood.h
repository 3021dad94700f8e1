// The define-food dialog: a gram-weight file (and, when given, a nutrient file) merged into the database
// the main window passes, which is its working copy.
#pragma once

#include "TControls.h"
#include "TDialogs.h"
#include "TForm.h"
#include "ZdString.h"

namespace ostrel {

class TformDefineFood : public TForm {
public:
  // databaseName: the working copy the merge changes.
  // shownName: the database's file as the person knows it, named when a merge fails (the working copy
  // when none is given).
  TformDefineFood(QWidget* owner, const char* databaseName, const char* shownName = nullptr);

  TLabel* labGramIntro;
  TLabel* labGramFile;
  TEdit* ebGramFile;
  TButton* pbBrowseFood;
  TLabel* labNutrientIntro;
  TLabel* labNutrientFile;
  TEdit* ebNutrientFile;
  TButton* pbBrowseNut;
  TButton* pbOK;
  TButton* pbCancel;
  TButton* pbHelp;
  // One picker for both Browse buttons.
  TOpenDialog OpenDialog;

  // Checks both files; when they pass, merges them and closes with OK. A failed check, or No to a
  // question, keeps the dialog open.
  void pbOKClick();
  void pbBrowseFoodClick();
  void pbBrowseNutClick();
  void pbHelpClick();
  // F1 on any control opens the dialog's help page.
  void MyKeyDown(int& key);
  // Empties both file boxes.
  void ClearAll();

  const ZdString& DatabaseName() const { return sDatabaseName; }
  // Whether the OK that closed the dialog changed the database.
  bool Changed() const { return bChanged; }

private:
  void Browse(TEdit* edit, const char* title);

  ZdString sDatabaseName;
  ZdString sShownName;
  bool bChanged = false;
};

}  // namespace ostrel
