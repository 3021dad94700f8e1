// The rename dialog of a Food List Question's choice (TformRenameChoice): the choice's text, refused when
// blank; returned as typed.
#pragma once

#include <string>

#include "TControls.h"
#include "TForm.h"

class TformRenameChoice : public TForm {
  Q_OBJECT
public:
  TformRenameChoice(QWidget* owner, const char* text);

  TEdit* ebChoice;
  TButton* pbAdd;
  TButton* pbCancel;
  TButton* pbHelp;

  std::string GetChoice() const { return ebChoice->Text(); }
  void pbAddClick();
};
