/*
 * A dialog that lists the formats of one kind, frequency or serving size, from a dictionary the
 * caller passes in, and lets the user add, edit or delete them. EditFormats stores the dictionary,
 * the mode and the serving-size count, and it must run before the dialog is shown because
 * LoadFormats and every handler read those fields. Add and Edit copy the dictionary's sections
 * into a local scratch file and hand it to the matching format dialog. They copy it back and
 * reload the list only when that dialog returns OK. Delete asks opFormatDeleteRefusal first and
 * then removes the format by the number kept in the row's data, and lvFormatClick keeps Edit and
 * Delete enabled only while a row is selected.
 */
#include "opFormatList.h"

#include "ZdException.h"
#include "ZdIniFile.h"
#include "opDialogBoxes.h"
#include "opFreqFmt.h"
#include "opServSizeFmt.h"
#include "opUtil.h"
#include "quHelp.h"

namespace {

// The class name passed to traces and error reports from this file.
const char kClass[] = "TformFormatList";

}  // namespace

TformFormatList::TformFormatList(QWidget* owner) : TForm(owner, "formFormatList", "Frequency Formats", 500, 392) {
  SetBorderStyle(TBorderStyle::Dialog, true);
  SetPosition(TFormPosition::OwnerCenter);

  labText = new TLabel("labText", this, QRect(12, 10, 476, 84), "");
  labText->SetWordWrap(true);
  labText->SetAlignment(Qt::AlignLeft | Qt::AlignTop);
  lvFormat = new TListView("lvFormat", this, QRect(12, 100, 370, 240));
  lvFormat->SetReadOnly(true);
  lvFormat->SetRowSelect(true);
  lvFormat->AddColumn("Current Formats for Frequency Questions", 350);
  // A double click does the same as the Edit button, so pbEditClick checks the selection itself
  // instead of relying on the disabled button.
  lvFormat->OnChange = [this](TListItem*) { lvFormatClick(); };
  lvFormat->OnDblClick = [this] { pbEditClick(); };

  pbAdd = new TButton("pbAdd", this, QRect(396, 100, 92, 27), "Add");
  pbAdd->OnClick = [this] { pbAddClick(); };
  pbEdit = new TButton("pbEdit", this, QRect(396, 134, 92, 27), "Edit");
  pbEdit->OnClick = [this] { pbEditClick(); };
  pbDelete = new TButton("pbDelete", this, QRect(396, 168, 92, 27), "Delete");
  pbDelete->OnClick = [this] { pbDeleteClick(); };

  pbOK = new TButton("pbOK", this, QRect(228, 354, 80, 27), "OK");
  pbOK->SetModalResult(mrOk);
  pbOK->SetDefault(true);
  pbCancel = new TButton("pbCancel", this, QRect(318, 354, 80, 27), "Cancel");
  pbCancel->SetModalResult(mrCancel);
  pbCancel->SetCancel(true);
  pbHelp = new TButton("pbHelp", this, QRect(408, 354, 80, 27), "Help");
  pbHelp->OnClick = [this] { pbHelpClick(); };

  // Both format dialogs are created once, owned by this form, and reused for every Add and Edit;
  // which one is used depends on frequency_.
  formFreqFormat = new TformFreqFormat(this);
  formSizeFormat = new TformSizeFormat(this);

  // Syncs the Edit and Delete buttons with the selection when the form first appears and again
  // when it is reactivated, for example after a child dialog closes.
  OnShow = [this] { lvFormatClick(); };
  OnActivate = [this] { lvFormatClick(); };
}

// A null dictionary raises an exception before any field is set, so the previous dictionary and
// mode stay in place.
void TformFormatList::EditFormats(ZdIniFile* qdd, bool frequency, int16_t servingSizes) {
  ZdTraced("EditFormats", kClass, [&] {
    if (!qdd)
      ZdGenerateException("Null pointer passed as parameter.", kClass);
    qdd_ = qdd;
    frequency_ = frequency;
    servingSizes_ = servingSizes;
    LoadFormats();
    SetText();
  });
}

void TformFormatList::LoadFormats() {
  ZdTraced("LoadFormats", kClass, [&] {
    lvFormat->Clear();
    // Only the column caption and the list's contents change with the mode, so one form serves
    // both kinds.
    lvFormat->Column(0)->SetCaption(frequency_ ? "Current Formats for Frequency Questions"
                                               : "Current Formats for Serving Size Questions");
    // qdd_ is null here only if EditFormats has never succeeded.
    if (!qdd_)
      ZdGenerateException("Null pointer passed as parameter.", kClass);
    // Each row's caption is the format's description and its data is the format's number; Edit
    // goes by the caption and Delete goes by the number.
    for (const TFormatRow& row : opLoadFormats(*qdd_, Kind())) {
      TListItem* item = lvFormat->AddItem();
      item->SetCaption(row.description);
      item->SetData(row.number);
    }
    // Recomputes the button state for the rebuilt list.
    lvFormatClick();
  });
}

bool TformFormatList::IsFormatUsed(int index) {
  // Returns false instead of raising when no dictionary is set.
  return ZdTraced("IsFormatUsed", kClass, [&] { return qdd_ && opIsFormatUsed(*qdd_, Kind(), index); });
}

void TformFormatList::SetText() {
  labText->SetCaption(
      "A format defines the number and meaning of response codes for a question.  You may modify the coding scheme "
      "associated with a format or add new formats.\n\nFormats can not be deleted if they are being used by a "
      "question in the Variable List.");
  SetCaption(frequency_ ? "Frequency Formats" : "Serving Size Formats");
}

int TformFormatList::SelectedRow() const {
  const TListItem* item = lvFormat->Selected();
  // -1 stands for no selection.
  return item ? item->Index() : -1;
}

void TformFormatList::lvFormatClick() {
  const bool selected = lvFormat->Selected() != nullptr;
  pbEdit->setEnabled(selected);
  pbDelete->setEnabled(selected);
}

void TformFormatList::pbAddClick() {
  try {
    // The format dialog works on a second copy: its Cancel leaves the list's dictionary as it was.
    ZdIniFile scratch;
    // The scratch file is local, so on Cancel it is simply dropped at the end of the try block.
    CopyIniSections(qdd_, &scratch);
    TForm* dialog;
    if (frequency_) {
      formFreqFormat->AddFormat(&scratch);
      dialog = formFreqFormat;
    } else {
      formSizeFormat->AddFormat(&scratch, servingSizes_);
      dialog = formSizeFormat;
    }
    // Only OK copies the scratch sections back and rebuilds the list, so the new format appears in
    // it.
    if (dialog->ShowModal() == mrOk) {
      CopyIniSections(&scratch, qdd_);
      LoadFormats();
    }
  } catch (ZdException& e) {
    // Failures from copying or from the dialog are reported and the list dialog stays open.
    opShowErrorBox(e, "pbAddClick()", kClass);
  }
}

void TformFormatList::pbEditClick() {
  try {
    const int row = SelectedRow();
    if (row < 0) {
      opShowRefusal("Please select a format from the list to edit.");
      return;
    }
    // The format dialog locates the format by this description text, so the caption is what
    // identifies it.
    const std::string description = lvFormat->Item(row)->Caption();
    ZdIniFile scratch;
    CopyIniSections(qdd_, &scratch);
    TForm* dialog;
    if (frequency_) {
      formFreqFormat->EditFormat(&scratch, description.c_str());
      dialog = formFreqFormat;
    } else {
      formSizeFormat->EditFormat(&scratch, description.c_str(), servingSizes_);
      dialog = formSizeFormat;
    }
    if (dialog->ShowModal() == mrOk) {
      CopyIniSections(&scratch, qdd_);
      LoadFormats();
      // The row index is restored, not the format; for example, if row 4 was edited and the
      // reloaded list has only 4 rows (indices 0 to 3), nothing is selected.
      if (row < lvFormat->Count())
        lvFormat->SetSelected(lvFormat->Item(row));
    }
  } catch (ZdException& e) {
    opShowErrorBox(e, "pbEditClick", kClass);
  }
}

void TformFormatList::pbDeleteClick() {
  try {
    const int row = SelectedRow();
    // A non-null result is the message to show and cancels the delete; row may be -1 here, and it
    // is passed together with the row count before Item(row) is used below.
    if (const char* refusal = opFormatDeleteRefusal(*qdd_, Kind(), row, lvFormat->Count())) {
      opShowRefusal(refusal);
      return;
    }
    // Deletion works directly on qdd_, with no scratch copy, using the format number stored in the
    // row's data narrowed to 32 bits.
    opDeleteFormat(*qdd_, Kind(), static_cast<int32_t>(lvFormat->Item(row)->Data()));
    LoadFormats();
  } catch (ZdException& e) {
    opShowErrorBox(e, "pbDeleteClick", kClass);
  }
}

void TformFormatList::pbHelpClick() {
  // The help topic follows the mode.
  opShowHelp(this, frequency_ ? "Frequency_Formats" : "Serving_Size", "pbHelpClick", kClass);
}
