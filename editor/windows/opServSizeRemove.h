// The removal dialog ("Remove Serving Size"): takes the serving-size questions out of the food questions,
// the food list questions or both, in the editor's own dictionary, and closes the gaps they leave in the
// record.
#pragma once

#include "TControls.h"
#include "TForm.h"

class ZdIniFile;

class TformServSizeRemove : public TForm {
public:
  explicit TformServSizeRemove(QWidget* owner);

  TRichEdit* RichEdit1;
  TGroupBox* gbRemove;
  TCheckBox* cbQuestion;
  TCheckBox* cbList;
  TButton* pbApply;
  TButton* pbCancel;
  TButton* pbHelp;

  // The dictionary to change (the editor's own).
  void SetQDD(ZdIniFile* qdd) { qdd_ = qdd; }

  void FormCreate();
  void CheckBoxClick();
  void pbApplyClick();
  bool DoYouConfirm();
  void pbHelpClick();

private:
  ZdIniFile* qdd_ = nullptr;
};
