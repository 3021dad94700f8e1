// The default serving size dialog ("Set the Default Serving Size"): the foods-database serving size used
// when a respondent skips a serving-size question, set in a scratch copy of the dictionary.
#pragma once

#include <cstdint>

#include "TControls.h"
#include "TForm.h"
#include "TLists.h"

class ZdIniFile;

class TformSizeDefault : public TForm {
public:
  explicit TformSizeDefault(QWidget* owner);

  TLabel* labInstructions;
  TComboBox* comboSizeDefault;
  TButton* pbOK;
  TButton* pbCancel;
  TButton* pbHelp;

  // The scratch copy to set the default in and the foods database's number of serving sizes.
  void EditSizeDefault(ZdIniFile* qdd, int16_t servingSizes);
  void Init();
  void LoadSizes();
  // Whether the selection differs from the stored default; only then does the caller put the copy in place.
  bool MadeChanges();

  void pbOKClick();
  void pbHelpClick();

  int32_t StoredDefault() const { return stored_; }

private:
  ZdIniFile* qdd_ = nullptr;
  int32_t stored_ = -1;
  int16_t servingSizes_ = 0;
};
