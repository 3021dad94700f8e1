/*
 * Asks which serving-size questions to remove, then removes them from the dictionary given through
 * SetQDD. Each showing unchecks both boxes, and Apply is enabled only while at least one box is
 * checked. Apply asks for confirmation before opRemoveServingSizes changes the dictionary. The
 * dialog closes with OK only after the removal returns; an exception is shown instead and the
 * dialog stays open.
 */
#include "opServSizeRemove.h"

#include "ZdException.h"
#include "opDialogBoxes.h"
#include "opSizeFormat.h"
#include "quHelp.h"

namespace {

const char kClass[] = "TformServSizeRemove";

}  // namespace

TformServSizeRemove::TformServSizeRemove(QWidget* owner)
    : TForm(owner, "formServSizeRemove", "Remove Serving Size", 740, 330) {
  SetBorderStyle(TBorderStyle::Dialog, true);
  SetPosition(TFormPosition::OwnerCenter);

  RichEdit1 = new TRichEdit("RichEdit1", this, QRect(12, 10, 716, 104));
  RichEdit1->SetReadOnly(true);
  RichEdit1->SetTabStop(false);
  RichEdit1->Lines().SetText(
      "This removes serving size questions from the data dictionary: their record columns are taken out of the "
      "record and the columns of all variables after them are adjusted.\n\n"
      "Food List Questions are handled separately: a list that asks serving size questions is set to the Default "
      "Serving Size (Settings > Serving Size > Set Default Serving Size).");
  gbRemove = new TGroupBox("gbRemove", this, QRect(12, 124, 716, 150), "Remove serving size questions from:");
  cbQuestion = new TCheckBox("cbQuestion", gbRemove, QRect(14, 30, 690, 48),
                             "All Food Questions (the Default Serving Size will be used)");
  cbList = new TCheckBox("cbList", gbRemove, QRect(14, 84, 690, 48),
                         "All Food List Questions (lists that currently have a serving size question will be set "
                         "to the Default Serving Size)");
  cbQuestion->OnClick = [this] { CheckBoxClick(); };
  cbList->OnClick = [this] { CheckBoxClick(); };

  pbApply = new TButton("pbApply", this, QRect(468, 290, 80, 27), "Apply");
  pbApply->OnClick = [this] { pbApplyClick(); };
  pbApply->SetDefault(true);
  pbCancel = new TButton("pbCancel", this, QRect(558, 290, 80, 27), "Cancel");
  pbCancel->SetModalResult(mrCancel);
  pbCancel->SetCancel(true);
  pbHelp = new TButton("pbHelp", this, QRect(648, 290, 80, 27), "Help");
  pbHelp->OnClick = [this] { pbHelpClick(); };

  // FormCreate runs on every showing, so choices from an earlier opening never carry over.
  OnShow = [this] { FormCreate(); };
}

void TformServSizeRemove::FormCreate() {
  cbQuestion->SetChecked(false);
  cbList->SetChecked(false);
  // With both boxes cleared, this disables Apply.
  CheckBoxClick();
}

void TformServSizeRemove::CheckBoxClick() { pbApply->setEnabled(cbQuestion->Checked() || cbList->Checked()); }

bool TformServSizeRemove::DoYouConfirm() {
  return ZdTraced("DoYouConfirm", kClass, [&] {
    const ZdString text = opRemoveSizeConfirmText(cbQuestion->Checked(), cbList->Checked());
    // The box offers Yes, No and Cancel; only Yes counts as confirmation, and No and Cancel both
    // return false.
    return Application->MessageBox(text, "Confirm", orvButtons::YesNoCancel, orvIcon::Question) == orvAnswer::Yes;
  });
}

void TformServSizeRemove::pbApplyClick() {
  try {
    // SetQDD must be called before Apply; without a dictionary this raises an exception, which the
    // catch below shows.
    if (!qdd_)
      ZdGenerateException("Invalid call:  dictionary information has not been loaded from the QDD file.", kClass);
    if (!DoYouConfirm())
      return;
    {
      // The hourglass lives only inside this block, so it ends as soon as the removal returns,
      // before the dialog closes.
      const THourGlass busy;
      opRemoveServingSizes(*qdd_, cbQuestion->Checked(), cbList->Checked());
    }
    SetModalResult(mrOk);
  } catch (ZdException& e) {
    opShowErrorBox(e, "pbApplyClick", kClass);
  }
}

void TformServSizeRemove::pbHelpClick() { opShowHelp(this, "Serving_Size", "pbHelpClick", kClass); }
