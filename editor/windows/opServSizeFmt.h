// The serving-size format dialog ("Define the Serving Size Format"): a format's label and, for each
// response code, the serving size of the foods database it stands for, edited in a scratch copy of the
// dictionary.
#pragma once

#include <cstdint>

#include "TControls.h"
#include "TForm.h"
#include "TLists.h"
#include "opSizeFormat.h"

class ZdIniFile;
class TformSizeCode;

class TformSizeFormat : public TForm {
public:
  explicit TformSizeFormat(QWidget* owner);

  TLabel* labDescription;
  TEdit* ebDescription;
  TListView* lvSizeFormat;
  TButton* pbAdd;
  TButton* pbEdit;
  TButton* pbDelete;
  TButton* pbOK;
  TButton* pbCancel;
  TButton* pbHelp;
  // The code dialog this dialog opens.
  TformSizeCode* formSizeCode;

  void AddFormat(ZdIniFile* qdd, int16_t servingSizes);
  void EditFormat(ZdIniFile* qdd, const char* description, int16_t servingSizes);
  void Init(ZdIniFile* qdd, int16_t servingSizes);
  void LoadControls();

  void lvSizeFormatClick();
  void pbAddClick();
  void pbEditClick();
  void pbDeleteClick();
  void pbOKClick();
  void pbHelpClick();

  const TSizeFormatEdit& Format() const { return format_; }

private:
  void ShowCodes();
  int SelectedRow() const;

  TSizeFormatEdit format_;
};
