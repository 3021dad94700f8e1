// The proportion-question dialogs of the food question wizard: a standard proportion question
// (TfrmPropStandard), a question of a split-proportion food question (TfrmPropSplit) and a proportion
// question of a stand-alone Food Type Question (TfrmPropType). Each shows what its model (TPropDialogEdit)
// holds and runs its checks on OK; an unchanged dialog closes with Cancel.
#pragma once

#include "TControls.h"
#include "TForm.h"
#include "TLists.h"
#include "opPropChecks.h"

class TEditorContext;

// What the three dialogs share: the column, the default proportion, OK, Cancel and Help.
class TPropDialogForm : public TForm {
  Q_OBJECT
public:
  TEdit* ebColumn;
  TComboBox* comboDefault;
  TButton* pbOK;
  TButton* pbCancel;
  TButton* pbHelp;

  TPropDialogEdit& Model() { return model_; }
  void ReadControls();
  void ShowModel();
  void pbOKClick();

protected:
  TPropDialogForm(QWidget* owner, const char* name, const char* caption, int width, int height,
                  TPropDialogEdit& model, TEditorContext& context);
  // A food picked through the food search: true with the chosen line after OK.
  bool PickFood(std::string& line);
  virtual void Exchange(bool toControls) = 0;
  // Runs a step between reading the controls and showing the result; a failure is shown in a box.
  void Step(const std::function<void()>& body);

  TPropDialogEdit& model_;
  TEditorContext& context_;
  bool showing_ = false;
};

class TfrmPropStandard : public TPropDialogForm {
  Q_OBJECT
public:
  TfrmPropStandard(QWidget* owner, TPropDialogEdit& model, TEditorContext& context);
  TListBox* lbFoodName;
  TButton* pbSelectFood;
  void pbSelectFoodClick();

private:
  void Exchange(bool toControls) override;
};

class TfrmPropSplit : public TPropDialogForm {
  Q_OBJECT
public:
  TfrmPropSplit(QWidget* owner, TPropDialogEdit& model, TEditorContext& context);
  TRadioButton* rbSplit;
  TRadioButton* rbStdProp;
  TListBox* lbFood1;
  TButton* pbSelect1;
  TCheckBox* cbSplitter;
  TListBox* lbFood2;
  TButton* pbSelect2;
  void pbSelect1Click();
  void pbSelect2Click();

private:
  void Exchange(bool toControls) override;
};

class TfrmPropType : public TPropDialogForm {
  Q_OBJECT
public:
  TfrmPropType(QWidget* owner, TPropDialogEdit& model, TEditorContext& context);
  TEdit* ebFoodText;

private:
  void Exchange(bool toControls) override;
};
