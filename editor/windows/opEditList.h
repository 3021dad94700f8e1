// The list-choice dialog (TformEditList): which foods a choice of a Food List Question stands for, one
// database food or a Food Type Question with a database food for each of its types. It shows what its model
// (TEditListEdit) holds and checks it on OK.
#pragma once

#include <string>

#include "TControls.h"
#include "TForm.h"
#include "TLists.h"
#include "opEditListEdit.h"

class TEditorContext;

class TformEditList : public TForm {
  Q_OBJECT
public:
  // text: the choice's text, shown in the caption.
  TformEditList(QWidget* owner, TEditListEdit& model, TEditorContext& context, const std::string& text);

  TRadioButton* rbOneFood;
  TListBox* lbFoodName;
  TButton* pbSelectFood;
  TRadioButton* rbFoodType;
  TComboBox* comboFoodTypes;
  TListView* lvTypeFoods;
  TButton* pbSelectTypeFood;
  TButton* pbOk;
  TButton* pbCancel;
  TButton* pbHelp;

  TEditListEdit& Model() { return model_; }
  void ReadControls();
  void ShowModel();
  void pbOkClick();

private:
  void Exchange(bool toControls);
  void Step(const std::function<void()>& body);

  TEditListEdit& model_;
  bool showing_ = false;
};
