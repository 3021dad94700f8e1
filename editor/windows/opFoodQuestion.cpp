/*
 * Runs the food question wizard: every page is a group box placed on the same rectangle, and the
 * window shows only the one its model, TFoodQuestEdit, names in its state. Values go between
 * controls and model through the namespace-scope Exchange overloads, chosen by control type, and
 * ShowModel writes them out, then sets pages, panels and navigation buttons from the state. Each
 * person's action goes through Step with a model handler. The opener calls AddSection or
 * EditSection before ShowModal, and each of these calls ShowModel and then ForgetChanges. From
 * then on, edits mark the question changed, and a Cancel asks before it discards them.
 */
#include "opFoodQuestion.h"
#include "opWizardKeys.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ZdException.h"
#include "ZdIniFile.h"
#include "dbrenamechoice.h"
#include "opAddDatabaseFood.h"
#include "opEditList.h"
#include "opEditListEdit.h"
#include "opEditorContext.h"
#include "opModelStep.h"
#include "opPropDialogs.h"

namespace {

// The class name handed to AddCallpath when the constructor passes on a ZdException.
const char kClass[] = "TformFoodQuest";

// The window's client area, the place all pages share and the navigation buttons' row.
constexpr int kWidth = 720;
// The pages start 8 pixels in from the left and top. At 704 wide they also leave 8 pixels on the
// right (8 + 704 = 712 = 720 - 8).
constexpr int kHeight = 484;
// Every page shares this rectangle, so only the page the model names may be visible at once. Its
// bottom lies at 8 + 428 = 436.
const QRect kPage(8, 8, 704, 428);
// The row of navigation buttons sits 12 pixels below the pages. Its 27-pixel buttons end at 475,
// inside the 484-pixel client height.
constexpr int kButtonsTop = 448;

// A long text broken into lines of about width characters at blanks (radio buttons and check boxes do
// not wrap by themselves).
std::string Wrapped(const std::string& text, size_t width) {
  // The text is copied character by character. A blank becomes a line break only once the current
  // line has grown past width.
  std::string out;
  // lineStart is the index in out where the current line begins. lastBreak is the last blank seen
  // since then, or npos when there is none.
  size_t lineStart = 0;
  size_t lastBreak = std::string::npos;
  // A trace with width 10 and "aaa bbb cccc dd": at the eleventh character the line holds "aaa bbb
  // ccc", the blank at 7 turns into '\n' and the next line starts at 8, giving "aaa bbb\ncccc dd".
  for (size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == ' ')
      lastBreak = out.size() - 1;
    // A word longer than width has no blank to break at. It stays whole, and the line is broken at
    // the first blank after it. The test lastBreak > lineStart never turns a blank at the very
    // start of a line into a break.
    if (out.size() - lineStart > width && lastBreak != std::string::npos && lastBreak > lineStart) {
      // The line before the break holds at most width characters when a blank was found in time,
      // since the test first passes when the line is width + 1 long.
      out[lastBreak] = '\n';
      lineStart = lastBreak + 1;
      lastBreak = std::string::npos;
    }
  }
  // Only blanks are replaced, so the result is exactly as long as text.
  return out;
}

// A plain caption on a page. wrap is off by default, so a caption longer than bounds is cut off
// unless the caller asks for wrapping.
TLabel* Label(QWidget* parent, const char* name, QRect bounds, const char* caption, bool wrap = false) {
  // The label is parented to parent, which takes care of it, so the returned pointer only serves
  // callers that change the caption later.
  auto* label = new TLabel(name, parent, bounds, caption);
  label->SetWordWrap(wrap);
  return label;
}

// A read-only text on a panel: the explanations of page 1 and of the proportion algorithms.
TLabel* Explanation(QWidget* parent, const char* name, QRect bounds, const char* text) {
  // The text wraps and starts at the top left, so an explanation of several paragraphs reads from
  // the top of its box.
  auto* label = new TLabel(name, parent, bounds, text);
  label->SetWordWrap(true);
  label->SetAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

// A one-line list box that shows one food: the person changes it only through its Select button.
TListBox* FoodDisplay(QWidget* parent, const char* name, QRect bounds) {
  // The box is given exactly one empty line, which is the single line that the food-display
  // Exchange overload replaces.
  auto* box = new TListBox(name, parent, bounds);
  box->Add("");
  // Input is turned off so the line can only change through the model, which the Select button
  // reaches.
  SetInputEnabled(box, false);
  return box;
}

// ------------------------------------------------------------------------------ controls <-> values

void Exchange(TEdit* edit, TFqEdit& value, bool toControls) {
  // Reading takes only the text. Enabled and visible belong to the model and are never read back
  // from the edit.
  if (!toControls) {
    value.text = edit->Text();
    return;
  }
  // The text is written only when it differs, so a field already showing the value is left as it
  // is while the person works in it.
  if (edit->Text() != value.text)
    edit->SetText(value.text.c_str());
  edit->setEnabled(value.enabled);
  // Visibility comes from the model as well, which is how a field built hidden, such as
  // ebChoiceFoodType, can still appear.
  edit->setVisible(value.visible);
}

// Check boxes and radio buttons share this overload. TRadioButton is set through its own
// SetChecked, and any other button through QAbstractButton::setChecked.
void Exchange(QAbstractButton* box, TFqCheck& value, bool toControls) {
  if (!toControls) {
    // Only the checked state is read back; enabled stays the model's.
    value.checked = box->isChecked();
    return;
  }
  if (box->isChecked() != value.checked) {
    if (auto* radio = dynamic_cast<TRadioButton*>(box))
      radio->SetChecked(value.checked);
    else
      box->setChecked(value.checked);
  }
  box->setEnabled(value.enabled);
}

// The combo's selected index is all that is read back. Its items belong to the model.
void Exchange(TComboBox* combo, TFqCombo& value, bool toControls) {
  if (!toControls) {
    value.index = combo->ItemIndex();
    return;
  }
  // The items are compared one by one, and the combo is filled again only on a difference, so an
  // unchanged list keeps its state.
  bool same = combo->Count() == static_cast<int>(value.items.size());
  for (int i = 0; same && i < combo->Count(); ++i)
    same = combo->Item(i) == value.items[static_cast<size_t>(i)];
  if (!same)
    combo->SetItems(value.items);
  // The index is set after the items, so it refers to the list just written. The same index is
  // left untouched.
  if (combo->ItemIndex() != value.index)
    combo->SetItemIndex(value.index);
  combo->setEnabled(value.enabled);
}

// Reading resizes selected to the model's item count with every entry false. Entries the list box
// has no line for stay false, and lines beyond the model's items are ignored.
void Exchange(TListBox* list, TFqList& value, bool toControls) {
  if (!toControls) {
    // With 3 model items and a list box of 2 lines, selected becomes {line0, line1, false}.
    value.selected.assign(value.items.size(), false);
    for (int i = 0; i < list->Count() && static_cast<size_t>(i) < value.items.size(); ++i)
      value.selected[static_cast<size_t>(i)] = list->Selected(i);
    // itemIndex is read for both single and multiple selection.
    value.itemIndex = list->ItemIndex();
    return;
  }
  // The list is rebuilt only when a count or any item text differs from the model. Otherwise the
  // existing lines keep their selection until it is set below.
  bool same = list->Count() == value.Count();
  for (int i = 0; same && i < list->Count(); ++i)
    same = list->Item(i) == value.items[static_cast<size_t>(i)];
  if (!same) {
    list->Clear();
    for (const std::string& item : value.items)
      list->Add(item.c_str());
  }
  // A multiple-selection list gets each line's selection from the model, then the current item.
  // The order matters because setting the item index may itself touch the selection.
  if (list->MultiSelect()) {
    for (int i = 0; i < list->Count(); ++i)
      list->SetSelected(i, value.IsSelected(i));
    list->SetItemIndex(value.itemIndex);
  } else {
    // In a single-selection list any negative itemIndex is passed on as -1; for example, -3
    // becomes -1, which means no selected line.
    list->SetItemIndex(value.itemIndex >= 0 ? value.itemIndex : -1);
  }
}

// A list box whose selected item is a number of the values (page 1's kinds, the proportion algorithms).
void Exchange(TListBox* list, int32_t& index, bool toControls) {
  if (!toControls)
    index = list->ItemIndex();
  else if (list->ItemIndex() != index)
    list->SetItemIndex(index);
}

// A one-line food display.
void Exchange(TListBox* display, std::string& line, bool toControls) {
  if (!toControls)
    return;
  // If the box ever holds other than one line, it is reset to one empty line first, so Item(0) and
  // SetItem(0) always have a line to work on.
  if (display->Count() != 1)
    display->Clear(), display->Add("");
  if (display->Item(0) != line)
    display->SetItem(0, line.c_str());
}

void Exchange(TListView* view, TFqRows& value, bool toControls) {
  // Reading records the row indexes of the selected and the focused item, with -1 for either when
  // there is none.
  if (!toControls) {
    TListItem* selected = view->Selected();
    value.selected = selected ? selected->Index() : -1;
    TListItem* focused = view->ItemFocused();
    value.focused = focused ? focused->Index() : -1;
    return;
  }
  // Rows are compared by caption, by number of sub-items and by each sub-item text. The view is
  // rebuilt only when one of these differs.
  bool same = view->Count() == value.Count();
  for (int i = 0; same && i < view->Count(); ++i) {
    const TListItem* item = view->Item(i);
    const TFqRow& row = value.rows[static_cast<size_t>(i)];
    same = item->Caption() == row.caption && item->SubItemCount() == static_cast<int>(row.subItems.size());
    for (int s = 0; same && s < item->SubItemCount(); ++s)
      same = item->SubItem(s) == row.subItems[static_cast<size_t>(s)];
  }
  if (!same) {
    // A rebuild clears the view, so the selection and focus are set again below from the model in
    // both cases.
    view->Clear();
    for (const TFqRow& row : value.rows) {
      TListItem* item = view->AddItem();
      item->SetCaption(row.caption.c_str());
      for (const std::string& sub : row.subItems)
        item->AddSubItem(sub.c_str());
    }
  }
  // An index outside 0..Count()-1, including -1, selects nothing, so a model selection of -1
  // clears the view's selection.
  TListItem* selected = value.selected >= 0 && value.selected < view->Count() ? view->Item(value.selected) : nullptr;
  if (view->Selected() != selected)
    view->SetSelected(selected);
  // Focus is only ever moved to a valid row. An out-of-range or -1 focus in the model leaves the
  // view's current focus where it is.
  TListItem* focused = value.focused >= 0 && value.focused < view->Count() ? view->Item(value.focused) : nullptr;
  if (focused && view->ItemFocused() != focused)
    view->SetItemFocused(focused);
}

// Buttons carry only an enabled state from model to window. Nothing is read back from them.
void Exchange(TButton* button, TFqButton& value, bool toControls) {
  if (toControls)
    button->setEnabled(value.enabled);
}

// The radio group's chosen item is a number in the model, read back as is and written only when it
// differs.
void Exchange(TRadioGroup* group, int32_t& index, bool toControls) {
  if (!toControls)
    index = group->ItemIndex();
  else if (group->ItemIndex() != index)
    group->SetItemIndex(index);
}

}  // namespace

// --------------------------------------------------------------------------------------------- the form

TformFoodQuest::TformFoodQuest(QWidget* owner, TEditorContext& context)
    : TForm(owner, "formFoodQuest", "Food Question Wizard", kWidth, kHeight), context_(context), model_(context) {
  // Any ZdException raised while building is given this constructor and kClass in its call path
  // and then passed on unchanged.
  try {
    SetBorderStyle(TBorderStyle::Dialog, true);
    SetPosition(TFormPosition::OwnerCenter);
    // The pages are built before the navigation buttons, and the event wiring below uses controls
    // both of them create.
    BuildPages();

    // Back, Next, Finish, Cancel: the order of the supplement wizard's buttons.
    pbBack = new TButton("pbBack", this, QRect(364, kButtonsTop, 80, 27), "< Back");
    // Back, Next and Finish go through member handlers that pass the matching model call to Step.
    pbBack->OnClick = [this] { pbBackClick(); };
    pbNext = new TButton("pbNext", this, QRect(450, kButtonsTop, 80, 27), "Next >");
    // Next is the button that opWizardGoesOn and opFocusAfterChoice consider first when they
    // choose where Return goes on.
    pbNext->OnClick = [this] { pbNextClick(); };
    pbFinish = new TButton("pbFinish", this, QRect(538, kButtonsTop, 80, 27), "Finish");
    pbFinish->OnClick = [this] { pbFinishClick(); };
    pbCancel = new TButton("pbCancel", this, QRect(630, kButtonsTop, 80, 27), "Cancel");
    // Cancel closes with mrCancel; the OnCloseQuery set in WatchForChanges then decides whether
    // the window may really close.
    pbCancel->SetModalResult(mrCancel);
    pbCancel->SetCancel(true);

    // The key filters of the fields.
    for (TEdit* edit : {ebFreqColumn, ebAddFoodPropCol, ebSizeColumn, ebFoodListColumn, ebFoodListLength, ebSkipColumn,
                        ebSummaryFreqColumn, ebPageNum, ebOpenStartColumn, ebOpenLength, ebChoiceSizeCol,
                        ebChoiceFoodType, ebListColumn, ebSodaCol[0], ebSodaCol[1], ebSodaCol[2]})
      edit->OnKeyPress = [](char& key) { opValidIntKey(key); };
    // The frequency field takes a decimal number. Its filter is also given the current text and
    // selection, so it can judge the key against what the field would become.
    ebOpenFreq->OnKeyPress = [this](char& key) { opValidFloatKey(key, ebOpenFreq->Text(), ebOpenFreq->SelText()); };
    // The frequency length is a single character, matching the "1 or 2" its label asks for.
    ebFreqLength->SetMaxLength(1);
    // The length field has its own key filter, opFreqLengthKey, instead of the integer filter used
    // for the other fields.
    ebFreqLength->OnKeyPress = [](char& key) { opFreqLengthKey(key); };

    // The food searches of the pages.
    model_.SetFoodPicker([this](bool multiple, const char* caption, std::string& selection) {
      // A new search dialog is made for each request and closed when the lambda returns. multiple
      // says whether more than one food may be chosen.
      TformAddDbFood search(this, context_, caption, multiple);
      // When the search is not closed with OK, the picker returns false and leaves selection as it
      // was.
      if (search.ShowModal() != mrOk)
        return false;
      // On OK the dialog's selection replaces selection as a C string.
      selection = search.GetSelection().GetCString();
      return true;
    });
    // The dialogs of the pages, made for one use each.
    model_.SetPropDialog([this](TPropDialogEdit& dialog) {
      // The property dialog is chosen by the kind of the edited proportion question. The form
      // lives only for this one ShowModal.
      std::unique_ptr<TPropDialogForm> form;
      switch (dialog.Kind()) {
        case opPropDialog::Standard: form = std::make_unique<TfrmPropStandard>(this, dialog, context_); break;
        case opPropDialog::Split: form = std::make_unique<TfrmPropSplit>(this, dialog, context_); break;
        case opPropDialog::Type: form = std::make_unique<TfrmPropType>(this, dialog, context_); break;
      }
      // true means the person closed the property dialog with OK.
      return form->ShowModal() == mrOk;
    });
    model_.SetEditListDialog([this](TEditListEdit& dialog, const std::string& text) {
      // The choice text is passed on so the list dialog can put it in its caption.
      TformEditList form(this, dialog, context_, text);
      // At the wizard's left edge, its bottom 20 pixels above the wizard's bottom.
      form.SetLeft(Left());
      // Not shown yet, the dialog has no frame of its own: it gets one as high as the wizard's.
      const int frame = frameGeometry().height() - height();
      // The dialog's outer bottom is placed 20 pixels above the wizard's outer bottom. With Top
      // 100, a frame of 30 (outer height 514) and a dialog 200 high, top = 100 + 514 - 20 - 230 =
      // 364, so its outer bottom falls at 594.
      form.SetTop(Top() + frameGeometry().height() - 20 - (form.height() + frame));
      return form.ShowModal() == mrOk;
    });
    model_.SetRenameDialog([this](const std::string& caption, std::string& text) {
      // The rename dialog starts with the current text, and text is replaced only when it closes
      // with OK.
      TformRenameChoice form(this, text.c_str());
      form.SetCaption(caption.c_str());
      if (form.ShowModal() != mrOk)
        return false;
      text = form.GetChoice();
      return true;
    });
    // Each button in this table runs one model handler through Step, called through a
    // member-function pointer on model_.
    const struct {
      TButton* button;
      void (TFoodQuestEdit::*handler)();
    } buttons[] = {{pbAddStdProp, &TFoodQuestEdit::pbAddStdPropClick},
                   {pbEditStdProp, &TFoodQuestEdit::pbEditStdPropClick},
                   {pbDeleteStdProp, &TFoodQuestEdit::pbDeleteStdPropClick},
                   {pbSelectOtherFood, &TFoodQuestEdit::pbSelectOtherFoodClick},
                   {pbAddSplitProp, &TFoodQuestEdit::pbAddSplitPropClick},
                   {pbEditSplitProp, &TFoodQuestEdit::pbEditSplitPropClick},
                   {pbDeleteSplitProp, &TFoodQuestEdit::pbDeleteSplitPropClick},
                   {pbAddFoodTypeProp, &TFoodQuestEdit::pbAddFoodTypePropClick},
                   {pbEditFoodTypeProp, &TFoodQuestEdit::pbEditFoodTypePropClick},
                   {pbDeleteFoodTypeProp, &TFoodQuestEdit::pbDeleteFoodTypePropClick},
                   {pbSelectTypeFood, &TFoodQuestEdit::pbSelectTypeFoodClick},
                   {pbAddList, &TFoodQuestEdit::pbAddListClick},
                   {pbDeleteList, &TFoodQuestEdit::pbDeleteListClick},
                   {pbSetDefault, &TFoodQuestEdit::pbSetDefaultClick},
                   {pbSelectChoiceFoods, &TFoodQuestEdit::pbSelectChoiceFoodsClick},
                   {pbRenameChoice, &TFoodQuestEdit::pbRenameChoiceClick},
                   {pbUpChoice, &TFoodQuestEdit::pbUpChoiceClick},
                   {pbDownChoice, &TFoodQuestEdit::pbDownChoiceClick},
                   {pbAddSummaryFood, &TFoodQuestEdit::pbAddSummaryFoodClick},
                   {pbDeleteSummaryFood, &TFoodQuestEdit::pbDeleteSummaryFoodClick}};
    // The handler is copied out of the table entry, so the lambda keeps only this and a member
    // pointer and does not depend on the local table after construction.
    for (const auto& b : buttons) {
      const auto handler = b.handler;
      b.button->OnClick = [this, handler] { Step([this, handler] { (model_.*handler)(); }); };
    }
    // A selection change in a proportion list asks the model to refresh the matching Edit and
    // Delete buttons through Step.
    lvStdProps->OnChange = [this](TListItem*) { Step([this] { model_.lvStdPropsClick(); }); };
    lvSplitProps->OnChange = [this](TListItem*) { Step([this] { model_.lvSplitPropsClick(); }); };
    lvFoodTypeProps->OnChange = [this](TListItem*) { Step([this] { model_.lvFoodTypePropsSelectItem(); }); };
    // rbAdjustTo1 and rbAddToOther have separate model handlers, so the model sees which remainder
    // rule was chosen.
    rbAdjustTo1->OnClick = [this] { Step([this] { model_.rbAdjustTo1Click(); }); };
    rbAddToOther->OnClick = [this] { Step([this] { model_.rbAddToOtherClick(); }); };
    listChoices->OnClick = [this] { Step([this] { model_.listChoicesClick(); }); };
    cbDefaultChoice->OnClick = [this] { Step([this] { model_.cbDefaultChoiceClick(); }); };
    listSummaryFoods->OnClick = [this] { Step([this] { model_.listSummaryFoodsClick(); }); };
    // The Delete key in the food lists deletes the selected lines.
    listFoods->OnKeyDown = [this](int& key) {
      // Delete in a food list is consumed by setting key to 0, and then the same model handler as
      // the Delete button runs.
      if (key == TKeys::Delete) {
        key = 0;
        Step([this] { model_.pbDeleteListClick(); });
      }
    };
    listSummaryFoods->OnKeyDown = [this](int& key) {
      // The summary food list treats Delete the same way, running its own delete handler.
      if (key == TKeys::Delete) {
        key = 0;
        Step([this] { model_.pbDeleteSummaryFoodClick(); });
      }
    };

    // A food chosen, Return goes on: the focus leaves the button for the food's line.
    const struct {
      // Each food-choosing button is paired with the control that shows what it chose.
      TButton* chooser;
      QWidget* shows;
    } choosers[] = {{pbSelectOneFood, lbOneFoodName},
                    {pbSelectOtherFood, lbOtherFood},
                    {pbSelectTypeFood, lvTypeFoods},
                    {pbSelectChoiceFoods, listChoiceFoods},
                    {pbSelectGroupOther, lbGroupOther}};
    // This runs after every OnClick above and in BuildPages has been set. Each lambda captures the
    // click already set and runs it first, so changing the order would lose the model call.
    for (const auto& c : choosers) {
      c.chooser->OnClick = [this, c, click = c.chooser->OnClick] {
        click();
        // After the choice, focus moves to the food's line and Return goes to Next when it is
        // enabled, otherwise to Finish.
        opFocusAfterChoice(c.chooser, c.shows, pbNext->isEnabled() ? pbNext : pbFinish);
      };
    }

    // The controls are filled from the model before the watchers are connected.
    ShowModel();
    // A question loaded later by AddSection or EditSection is cleared of the changes its filling
    // causes by ForgetChanges.
    WatchForChanges();
  } catch (ZdException& e) {
    e.AddCallpath("TformFoodQuest(TComponent * Owner)", kClass, nullptr);
    throw;
  }
}

// Every line edit and combo box found among the window's children marks a change. Only textEdited
// and activated are used, and both come from a person's action rather than from Exchange.
void TformFoodQuest::WatchForChanges() {
  // Signals that only a person's action sends (typing, choosing from a drop-down, a click), and toggles
  // and list choices outside the window's own filling of its controls.
  for (QLineEdit* edit : findChildren<QLineEdit*>())
    connect(edit, &QLineEdit::textEdited, this, [this] { MarkChanged(); });
  for (QComboBox* combo : findChildren<QComboBox*>())
    connect(combo, &QComboBox::activated, this, [this] { MarkChanged(); });
  // The four navigation buttons are left out, so paging through the wizard or cancelling never
  // counts as an edit.
  const std::vector<QAbstractButton*> navigation = {pbCancel, pbBack, pbNext, pbFinish};
  for (QAbstractButton* button : findChildren<QAbstractButton*>()) {
    if (std::find(navigation.begin(), navigation.end(), button) != navigation.end())
      continue;
    // Check boxes and radio buttons report through toggled; other buttons, such as Add or Delete,
    // report through clicked.
    if (button->isCheckable())
      connect(button, &QAbstractButton::toggled, this, [this] { MarkChanged(); });
    else
      connect(button, &QAbstractButton::clicked, this, [this] { MarkChanged(); });
  }
  // The kind of question and the proportion algorithm are chosen in lists; a choice the wizard refuses
  // and takes back is no change, so these are compared when the wizard closes.
  for (TListBox* list : {listQuestType, lbPropAlg})
    connect(list, &QListWidget::itemSelectionChanged, this, [this] {
      // A selection change is counted only while showing_ is false, so ShowModel's own filling of
      // the two lists does not set listsTouched_.
      if (!showing_)
        listsTouched_ = true;
    });
  // The question is asked only when the window closes with mrCancel; a close with OK passes
  // unasked.
  OnCloseQuery = [this](bool& canClose) {
    if (ModalResult() == mrCancel)
      canClose = CancelQuery();
  };
}

// Called after the question is loaded and shown. It clears both flags and takes the kind and
// algorithm the question opened with as the values a Cancel compares against.
void TformFoodQuest::ForgetChanges() {
  // Both flags are cleared together after ShowModel, so toggles caused by filling the controls do
  // not count as edits.
  changed_ = listsTouched_ = false;
  openedKind_ = model_.Values().listQuestType;
  openedAlgorithm_ = model_.Values().lbPropAlg;
}

bool TformFoodQuest::CancelQuery() {
  // A touched kind or algorithm list is read back and compared with the opening values. Picking
  // another kind and then the first one again leaves both equal, and adds no change.
  if (listsTouched_) {
    // ReadControls brings the current selections into the model before they are compared.
    ReadControls();
    const TFoodQuestValues& v = model_.Values();
    changed_ = changed_ || v.listQuestType != openedKind_ || v.lbPropAlg != openedAlgorithm_;
  }
  // With nothing changed, Cancel closes at once without a question.
  if (!changed_)
    return true;
  // Return keeps what was entered: No is the default button.
  return Application->MessageBox("Do you want to cancel all changes made to this variable?", "Confirm",
                                 orvButtons::YesNo, orvIcon::Question, orvAnswer::No) == orvAnswer::Yes;
}

// Every page is a hidden group box on kPage. ShowModel later shows the one the model's state
// names, and Frame maps each page back to its enum value.
void TformFoodQuest::BuildPages() {
  // Pages are bold, hidden group boxes on the shared rectangle.
  auto page = [this](const char* name, const char* caption) {
    auto* box = new TGroupBox(name, this, kPage, caption);
    box->SetBold(true);
    box->hide();
    return box;
  };

  // Page 1: the kind of question, with a description of the chosen kind beside the list.
  frameTypeQuest = page("frameTypeQuest", "Select Type of Question:");
  // The kinds of question come from opQuestTypeItems, and the row index is what the model holds as
  // listQuestType.
  listQuestType = new TListBox("listQuestType", frameTypeQuest, QRect(12, 28, 260, 112));
  for (const std::string& item : opQuestTypeItems())
    listQuestType->Add(item.c_str());
  // A click on a kind goes to the model, which picks the description panel and the pages that
  // follow.
  listQuestType->OnClick = [this] { Step([this] { model_.listQuestTypeClick(); }); };
  // These panels share one place to the right of the list. ShowModel shows the one whose position
  // in its kinds array equals descriptionPanel, so the order here and there must match.
  const struct {
    TPanel** panel;
    const char* name;
    const char* text;
  } panels[] = {
      {&panFreq, "panFreq",
       "A food frequency question asks how often a food was eaten (for example, \"How often did you drink "
       "milk?\"), and usually how large the usual serving was.\n\nThe food may always stand for the same "
       "database food, or the respondent may tell which varieties were eaten: by proportion questions "
       "(\"How often was it low-fat?\"), by choosing one food from a list, or by marking one or more foods in "
       "a list of choices."},
      {&panType, "panType",
       "A Food Type question asks, on its own, which types of a food are usually eaten and how often, for "
       "example regular, low-fat or fat-free versions (questions 125-130 on ORV-1).\n\nIt defines the types "
       "and their proportion questions only; the food questions that use it name a database food for each "
       "type."},
      {&panAdd, "panAdd",
       "An Add Food question is asked about a topping, sauce or condiment added to another food (the base "
       "food), for example butter on bread.\n\nIts frequency is taken from the base food question, either "
       "whole or scaled by a proportion question of its own (\"How often did you add butter?\")."},
      {&panSummary, "panSummary",
       "A summary question asks how often a whole group of foods was eaten (for example, \"How many servings "
       "of fruit did you eat per day?\"), while the foods of the group are asked individually elsewhere.\n\n"
       "The individual frequencies can be adjusted when their sum is not within 20% of the summary "
       "frequency."},
      {&panOpen, "panOpen",
       "An open ended food list is a list of foods in which the respondent marks each food eaten at least "
       "as often as the list says (for example, at least once a week).\n\nEvery marked food is given the "
       "same weekly frequency and serving size."},
  };
  // Each panel is disabled and hidden. Its explanation label is named after the panel with "Text"
  // added.
  for (const auto& p : panels) {
    *p.panel = new TPanel(p.name, frameTypeQuest, QRect(288, 28, 404, 386));
    Explanation(*p.panel, (std::string(p.name) + "Text").c_str(), QRect(10, 10, 384, 366), p.text);
    (*p.panel)->SetEnabled(false);
    (*p.panel)->hide();
  }

  // The description page.
  frameDescription = page("frameDescription", "");
  // The description page holds three group boxes placed at the same height (frameSkip,
  // groupboxSummaryFreq and frameOpenColumn). The model's state decides which of them are visible
  // for the kind of question.
  Label(frameDescription, "labName", QRect(12, 22, 130, 20), "Question Name:");
  ebName = new TEdit("ebName", frameDescription, QRect(150, 20, 420, 24));
  Label(frameDescription, "labPageNum", QRect(12, 56, 230, 20), "This question starts on page: ");
  ebPageNum = new TEdit("ebPageNum", frameDescription, QRect(250, 54, 60, 24));
  frameSkip = new TGroupBox("frameSkip", frameDescription, QRect(12, 94, 680, 180), "Skip pattern");
  // The two skip-pattern captions and the check box's caption are left empty here. Exchange fills
  // them from the model each time it writes to the controls.
  labSkipQuest1 = Label(frameSkip, "labSkipQuest1", QRect(12, 24, 656, 36), "", true);
  labSkipQuest2 = Label(frameSkip, "labSkipQuest2", QRect(36, 62, 632, 20), "");
  labSkipQuest2->SetBold(true);
  cbSkipQuest = new TCheckBox("cbSkipQuest", frameSkip, QRect(12, 90, 656, 40), "");
  // Ticking the skip question goes to the model, which enables the skip column.
  cbSkipQuest->OnClick = [this] { Step([this] { model_.cbSkipQuestClick(); }); };
  Label(frameSkip, "labSkipColumn", QRect(36, 142, 330, 20), "The skip pattern question is coded in column:");
  ebSkipColumn = new TEdit("ebSkipColumn", frameSkip, QRect(370, 140, 60, 24));
  groupboxSummaryFreq =
      new TGroupBox("groupboxSummaryFreq", frameDescription, QRect(12, 94, 680, 106), "Summary frequency");
  Label(groupboxSummaryFreq, "labSummaryFreqColumn", QRect(12, 30, 330, 20),
        "The summary frequency is coded in column:");
  ebSummaryFreqColumn = new TEdit("ebSummaryFreqColumn", groupboxSummaryFreq, QRect(350, 28, 60, 24));
  Label(groupboxSummaryFreq, "labSummaryFreqFormat", QRect(12, 68, 330, 20), "Frequency format:");
  comboSummaryFreqFormat = new TComboBox("comboSummaryFreqFormat", groupboxSummaryFreq, QRect(350, 66, 318, 24));
  frameOpenColumn = new TGroupBox("frameOpenColumn", frameDescription, QRect(12, 94, 680, 104), "Food list");
  Label(frameOpenColumn, "labOpenLength", QRect(12, 30, 330, 20), "Number of foods in the list:");
  ebOpenLength = new TEdit("ebOpenLength", frameOpenColumn, QRect(350, 28, 60, 24));
  Label(frameOpenColumn, "labOpenStartColumn", QRect(12, 66, 330, 20), "The first food is coded in column:");
  ebOpenStartColumn = new TEdit("ebOpenStartColumn", frameOpenColumn, QRect(350, 64, 60, 24));
  frameOpenFreq = new TGroupBox("frameOpenFreq", frameDescription, QRect(12, 210, 680, 104),
                                "Frequency and serving size of every food marked");
  Label(frameOpenFreq, "labOpenFreq", QRect(12, 30, 330, 20), "Weekly frequency:");
  ebOpenFreq = new TEdit("ebOpenFreq", frameOpenFreq, QRect(350, 28, 80, 24));
  Label(frameOpenFreq, "labOpenServingSize", QRect(12, 66, 330, 20), "Serving size:");
  cbOpenServingSize = new TComboBox("cbOpenServingSize", frameOpenFreq, QRect(350, 64, 318, 24));

  // How varieties are selected.
  frameSelectFoods = page("frameSelectFoods", "");
  // The ways of choosing varieties are listed as radio items. The chosen row index is the model's
  // rgSelectFoods.
  rgSelectFoods = new TRadioGroup("rgSelectFoods", frameSelectFoods, QRect(12, 20, 680, 250),
                                  "To select a specific variety of this food, the respondent...");
  // Each item is wrapped at 92 characters, because radio items do not wrap by themselves.
  for (const std::string& item : opSelectFoodsItems())
    rgSelectFoods->AddItem(Wrapped(item, 92).c_str());
  // A click on a way of choosing goes to the model, which decides the pages that follow.
  rgSelectFoods->OnClick = [this] { Step([this] { model_.rgSelectFoodsClick(); }); };
  Explanation(frameSelectFoods, "labSelectFoods", QRect(12, 284, 680, 130),
              "The answers to these questions decide which database food (or foods) stand for this question in "
              "the analysis.  Choosing another way here makes the following pages start again from what is "
              "stored for this question.");

  // Frequency and serving size.
  frameFreqSize = page("frameFreqSize", "");
  // frameFrequency and groupboxAddFreq overlap at the top of this page. The model's state shows
  // one of them, depending on whether this is an Add Food question.
  frameFrequency = new TGroupBox("frameFrequency", frameFreqSize, QRect(12, 20, 680, 170), "Frequency");
  Label(frameFrequency, "labFreqLength", QRect(12, 30, 330, 20), "Number of columns used for frequency (1 or 2):");
  // This field is limited to one character by the constructor.
  ebFreqLength = new TEdit("ebFreqLength", frameFrequency, QRect(350, 28, 40, 24));
  Label(frameFrequency, "labFreqColumn", QRect(12, 64, 330, 20), "Frequency is coded in column:");
  ebFreqColumn = new TEdit("ebFreqColumn", frameFrequency, QRect(350, 62, 60, 24));
  Label(frameFrequency, "labFreqFormat", QRect(12, 98, 330, 20), "Frequency format:");
  comboFreqFormat = new TComboBox("comboFreqFormat", frameFrequency, QRect(350, 96, 318, 24));
  Label(frameFrequency, "labSeason", QRect(12, 132, 330, 20), "Season:");
  comboSeason = new TComboBox("comboSeason", frameFrequency, QRect(350, 130, 318, 24));
  groupboxAddFreq =
      new TGroupBox("groupboxAddFreq", frameFreqSize, QRect(12, 16, 680, 198), "Frequency of the base food");
  Label(groupboxAddFreq, "labFoodQuests", QRect(12, 30, 330, 20), "The frequency is taken from the food question:");
  comboFoodQuests = new TComboBox("comboFoodQuests", groupboxAddFreq, QRect(350, 28, 318, 24));
  // The two base-frequency radio buttons each report to the model, which then enables or disables
  // the proportion column and its default.
  rbAllBaseFreq = new TRadioButton("rbAllBaseFreq", groupboxAddFreq, QRect(12, 64, 656, 22),
                                   "Add this food using the same frequency as the \"Base Food\"  (100%)");
  rbAllBaseFreq->OnClick = [this] { Step([this] { model_.rbAllBaseFreqClick(); }); };
  rbPropBaseFreq = new TRadioButton(
      "rbPropBaseFreq", groupboxAddFreq, QRect(12, 86, 656, 36),
      Wrapped("Only add this food using a proportion of the \"Base Food's\" frequency.  (See question 47B on ORV-1, "
              "\" Sour Cream on Potatoes\")",
              96)
          .c_str());
  rbPropBaseFreq->OnClick = [this] { Step([this] { model_.rbPropBaseFreqClick(); }); };
  Label(groupboxAddFreq, "labAddFoodPropCol", QRect(36, 130, 306, 20), "The proportion question is coded in column:");
  ebAddFoodPropCol = new TEdit("ebAddFoodPropCol", groupboxAddFreq, QRect(350, 128, 60, 24));
  Label(groupboxAddFreq, "labAddFoodDefaultProp", QRect(36, 164, 306, 20), "Default proportion:");
  comboAddFoodDefaultProp = new TComboBox("comboAddFoodDefaultProp", groupboxAddFreq, QRect(350, 162, 100, 24));
  frameSize = new TGroupBox("frameSize", frameFreqSize, QRect(12, 222, 680, 130), "Serving size");
  cbSizePart = new TCheckBox("cbSizePart", frameSize, QRect(12, 28, 656, 22),
                             "Serving Size is asked with this food frequency question");
  // The serving-size check box goes to the model, which enables the size column and its format.
  cbSizePart->OnClick = [this] { Step([this] { model_.cbSizePartClick(); }); };
  Label(frameSize, "labSizeColumn", QRect(36, 62, 306, 20), "Serving size is coded in column:");
  ebSizeColumn = new TEdit("ebSizeColumn", frameSize, QRect(350, 60, 60, 24));
  Label(frameSize, "labSizeFormat", QRect(36, 96, 306, 20), "Serving size format:");
  comboSizeFormat = new TComboBox("comboSizeFormat", frameSize, QRect(350, 94, 318, 24));

  // One database food.
  frameOneFoodName = page("frameOneFoodName", "Specify the database food item that provides the nutrient data");
  Label(frameOneFoodName, "labOneFoodName", QRect(12, 34, 500, 20), "Database food:");
  // The chosen food is shown on a one-line display, which is changed only through its Select
  // button.
  lbOneFoodName = FoodDisplay(frameOneFoodName, "lbOneFoodName", QRect(12, 56, 520, 28));
  pbSelectOneFood = new TButton("pbSelectOneFood", frameOneFoodName, QRect(546, 56, 120, 28), "Select Food...");
  // pbSelectOneFood gets its model handler here; the constructor later wraps this click to move
  // the focus after a choice.
  pbSelectOneFood->OnClick = [this] { Step([this] { model_.pbSelectOneFoodClick(); }); };

  // The proportion algorithm, with an example of each.
  frameProp = page("frameProp", "Select Proportion Algorithm:");
  // The proportion algorithms come from opPropAlgItems, and the row index is what the model holds
  // as lbPropAlg.
  lbPropAlg = new TListBox("lbPropAlg", frameProp, QRect(12, 28, 360, 92));
  for (const std::string& item : opPropAlgItems())
    lbPropAlg->Add(item.c_str());
  // A click on an algorithm goes to the model, which picks the example shown and the page that
  // follows.
  lbPropAlg->OnClick = [this] { Step([this] { model_.lbPropAlgClick(); }); };
  // The example boxes share one place below the list. ShowModel shows the one whose position in
  // its examples array equals algorithmPanel, so the order here and there must match.
  const struct {
    TGroupBox** box;
    const char* name;
    const char* caption;
    const char* text;
  } examples[] = {
      {&frameAlg_Standard, "frameAlg_Standard", "Standard Proportion Algorithm (most commonly used algorithm for ORV-1)",
       "Each proportion question asks how often one variety was eaten (never, 1/4, 1/2, 3/4 of the time or "
       "always), and that share of the frequency goes to its database food.\n\nExample: \"How often was the "
       "milk whole milk?  ... 2% milk?\"  When the shares add up to less than 1.0, the remainder either goes to "
       "another food (for example skim milk) or the shares are adjusted to add up to 1.0."},
      {&frameAlg_Type, "frameAlg_Type", "Use a Food Type Question:",
       "The proportion questions are those of a Food Type question asked on their own elsewhere in the "
       "questionnaire (for example, \"Were the dairy foods you ate regular, low-fat or fat-free?\").  This "
       "question names a database food for each of its food types."},
      {&frameAlg_Combos, "frameAlg_Combos", "Soda Proportion Algorithm:  (used for soda and chicken on ORV-1)",
       "Two or three proportion questions are combined: \"How often was it diet?\" and \"How often was it "
       "caffeine free?\".  Each combination of the answers (diet and caffeine free, diet with caffeine, "
       "regular and caffeine free, regular with caffeine) is one database food."},
      {&frameAlg_Split, "frameAlg_Split",
       "Example of using the Split Proportion Algorithm:  (used only for eggs on ORV-1)",
       "A split proportion question (SP: \"How often was fat added?\") divides the share of other proportion "
       "questions between two foods.  With P1 \"How often were they whole eggs?\" and P2 \"How often were "
       "they egg whites?\":\n\n    Eggs, Fat Added:  P1 x SP x F\n    Eggs, No Fat Added:  P1 x (1 - SP) x "
       "F\n    Egg Whites:  P2 x F\n\nwhere F is the frequency."},
  };
  // Each example box is hidden and holds one wrapped explanation named after the box with "Text"
  // added.
  for (const auto& e : examples) {
    *e.box = new TGroupBox(e.name, frameProp, QRect(12, 134, 680, 280), e.caption);
    Explanation(*e.box, (std::string(e.name) + "Text").c_str(), QRect(12, 26, 656, 244), e.text);
    (*e.box)->hide();
  }

  // A single food chosen from a list.
  frameListFoods = page("frameListFoods", "Specify the database food items that provide the nutrient data");
  Label(frameListFoods, "labListColumn", QRect(12, 32, 230, 20), "Food type is coded in column:");
  ebListColumn = new TEdit("ebListColumn", frameListFoods, QRect(250, 30, 60, 24));
  // Several lines may be selected at once, which is what the Delete key handler and the list
  // Exchange with multiple selection rely on.
  listFoods = new TListBox("listFoods", frameListFoods, QRect(12, 66, 540, 340));
  listFoods->SetMultiSelect(true);
  // A click in the list goes to the model, which updates the enabled state of Delete, Move and Set
  // Default.
  listFoods->OnClick = [this] { Step([this] { model_.listFoodsClick(); }); };
  const struct {
    TButton** button;
    const char* name;
    const char* caption;
  } listButtons[] = {{&pbAddList, "pbAddList", "&Add..."},
                     {&pbDeleteList, "pbDeleteList", "Delete"},
                     {&pbUpList, "pbUpList", "Move &Up"},
                     {&pbDownList, "pbDownList", "Move &Down"},
                     {&pbSetDefault, "pbSetDefault", "&Set Default"}};
  // The five list buttons are stacked 36 pixels apart from y = 66, so they land at 66, 102, 138,
  // 174 and 210.
  int top = 66;
  for (const auto& b : listButtons) {
    *b.button = new TButton(b.name, frameListFoods, QRect(566, top, 120, 27), b.caption);
    top += 36;
  }
  // Move Up and Move Down are wired here. Add, Delete and Set Default are wired through the
  // constructor's table.
  pbUpList->OnClick = [this] { Step([this] { model_.pbUpListClick(); }); };
  pbDownList->OnClick = [this] { Step([this] { model_.pbDownListClick(); }); };

  // The columns of a Food List Question.
  frameListColumns = page("frameListColumns", "");
  Label(frameListColumns, "labFoodListLength", QRect(12, 30, 330, 20), "Number of choices in the list:");
  ebFoodListLength = new TEdit("ebFoodListLength", frameListColumns, QRect(350, 28, 60, 24));
  Label(frameListColumns, "labFoodListColumn", QRect(12, 64, 330, 20), "The first choice is coded in column:");
  ebFoodListColumn = new TEdit("ebFoodListColumn", frameListColumns, QRect(350, 62, 60, 24));
  auto* listSize = new TGroupBox("groupboxListSize", frameListColumns, QRect(12, 104, 680, 160), "Serving size");
  rbListSetSize = new TRadioButton("rbListSetSize", listSize, QRect(12, 28, 656, 22),
                                   "The same portion or serving size is used for all foods.");
  // Choosing one serving size for every food goes to the model, and so does a change of that size.
  rbListSetSize->OnClick = [this] { Step([this] { model_.rbListSetSizeClick(); }); };
  comboListSetSize = new TComboBox("comboListSetSize", listSize, QRect(36, 54, 318, 24));
  comboListSetSize->OnChange = [this] { Step([this] { model_.comboListSetSizeChange(); }); };
  rbListAskSize = new TRadioButton("rbListAskSize", listSize, QRect(12, 90, 656, 22),
                                   "One or more serving size question(s) are asked.");
  // Choosing to ask for serving sizes goes straight to the model's EnableListSize.
  rbListAskSize->OnClick = [this] { Step([this] { model_.EnableListSize(); }); };
  comboListSizeFormat = new TComboBox("comboListSizeFormat", listSize, QRect(36, 116, 318, 24));

  // Standard proportions.
  frameStdProp =
      page("frameStdProp", "Set the Proportion Questions that are used to select the database food items:");
  // The standard proportions show the column, the default and the database food of each question.
  // The rows come from the model's lvStdProps.
  lvStdProps = new TListView("lvStdProps", frameStdProp, QRect(12, 28, 540, 230));
  lvStdProps->AddColumn("Column", 64);
  lvStdProps->AddColumn("Default", 70);
  lvStdProps->AddColumn("Database Food", 380);
  pbAddStdProp = new TButton("pbAddStdProp", frameStdProp, QRect(566, 28, 120, 27), "Add...");
  pbEditStdProp = new TButton("pbEditStdProp", frameStdProp, QRect(566, 64, 120, 27), "Edit...");
  pbDeleteStdProp = new TButton("pbDeleteStdProp", frameStdProp, QRect(566, 100, 120, 27), "Delete");
  Label(frameStdProp, "labAdjust", QRect(12, 270, 660, 20), "When the sum of the proportions is less than 1.0:");
  // The remainder options sit on a panel without a bevel, which keeps its two radio buttons apart
  // from the other radio buttons of the page.
  auto* remainder = new TPanel("panStdRemainder", frameStdProp, QRect(12, 292, 680, 120));
  remainder->SetBevel(false);
  rbAdjustTo1 = new TRadioButton("rbAdjustTo1", remainder, QRect(0, 4, 660, 22), "Adjust so sum = 1.0 (keep distribution).");
  rbAddToOther = new TRadioButton("rbAddToOther", remainder, QRect(0, 32, 660, 22),
                                  "Assign remainder to this food: (default codes ignored)");
  lbOtherFood = FoodDisplay(remainder, "lbOtherFood", QRect(24, 60, 500, 28));
  // The other-food Select button is wired by the constructor's table, and the chooser loop then
  // moves the focus after a choice.
  pbSelectOtherFood = new TButton("pbSelectOtherFood", remainder, QRect(538, 60, 120, 28), "Select Food...");

  // The Food Type Question of a food question.
  frameGetFoodType = page("frameGetFoodType", "Select the Food Type Question");
  Label(frameGetFoodType, "labFoodTypes", QRect(12, 34, 230, 20), "The Food Type Question is:");
  // The Food Type Question is chosen from a combo whose items the model supplies through Exchange.
  comboFoodTypes = new TComboBox("comboFoodTypes", frameGetFoodType, QRect(250, 32, 420, 24));

  // Soda proportions.
  frameSodaPropQuests =
      page("frameSodaPropQuests", "Define the Proportion Questions associated with this food question:");
  Label(frameSodaPropQuests, "labSodaCol", QRect(24, 32, 60, 20), "Column");
  Label(frameSodaPropQuests, "labSodaDefault", QRect(96, 32, 80, 20), "Default");
  Label(frameSodaPropQuests, "labSodaText", QRect(188, 32, 240, 20), "How often was it:");
  Label(frameSodaPropQuests, "labSodaAlt", QRect(440, 32, 250, 20), "Opposite of what was asked:");
  // The third soda row is marked optional in its caption only. The model decides what the rows
  // need.
  const char* sodaRows[] = {"Proportion Question 1:", "Proportion Question 2:", "Proportion Question 3:  (optional)"};
  // Rows start at y = 60, 130 and 200, and each row's fields lie 24 pixels below its caption.
  for (int i = 0; i < 3; ++i) {
    const int rowTop = 60 + i * 70;
    // The controls are named with a number from 1 to 3, such as ebSodaCol1, while the arrays are
    // indexed from 0 to 2.
    const std::string n = std::to_string(i + 1);
    Label(frameSodaPropQuests, ("labSodaRow" + n).c_str(), QRect(12, rowTop, 400, 20), sodaRows[i]);
    ebSodaCol[i] = new TEdit(("ebSodaCol" + n).c_str(), frameSodaPropQuests, QRect(24, rowTop + 24, 60, 24));
    comboSodaDefault[i] =
        new TComboBox(("comboSodaDefault" + n).c_str(), frameSodaPropQuests, QRect(96, rowTop + 24, 80, 24));
    ebSodaText[i] = new TEdit(("ebSodaText" + n).c_str(), frameSodaPropQuests, QRect(188, rowTop + 24, 240, 24));
    ebSodaAlt[i] = new TEdit(("ebSodaAlt" + n).c_str(), frameSodaPropQuests, QRect(440, rowTop + 24, 250, 24));
  }

  // Split proportions.
  frameSplitProp =
      page("frameSplitProp", "Define the Split and Proportion Questions Used for this Food Question:");
  // Each split proportion row has a main food and an alternate food for the remainder of the
  // split.
  lvSplitProps = new TListView("lvSplitProps", frameSplitProp, QRect(12, 28, 680, 340));
  lvSplitProps->AddColumn("Column", 58);
  lvSplitProps->AddColumn("Type", 108);
  lvSplitProps->AddColumn("Default", 60);
  lvSplitProps->AddColumn("Main Database Item", 160);
  lvSplitProps->AddColumn("Alternate (remainder of split prop, if used)", 280);
  pbAddSplitProp = new TButton("pbAddSplitProp", frameSplitProp, QRect(12, 380, 120, 27), "Add...");
  pbEditSplitProp = new TButton("pbEditSplitProp", frameSplitProp, QRect(144, 380, 120, 27), "Edit...");
  pbDeleteSplitProp = new TButton("pbDeleteSplitProp", frameSplitProp, QRect(276, 380, 120, 27), "Delete");

  // The choices of a Food List Question.
  frameListProperties =
      page("frameListProperties", "Define the properties and foods associated with each choice in the list:");
  // The choices list on the left selects the choice whose properties the box on the right shows.
  listChoices = new TListBox("listChoices", frameListProperties, QRect(12, 28, 254, 340));
  pbRenameChoice = new TButton("pbRenameChoice", frameListProperties, QRect(12, 378, 86, 27), "Rename...");
  pbUpChoice = new TButton("pbUpChoice", frameListProperties, QRect(102, 378, 80, 27), "Up");
  pbDownChoice = new TButton("pbDownChoice", frameListProperties, QRect(186, 378, 80, 27), "DN");
  // The box title starts as "Properties of:  " and is replaced by the model's
  // groupboxChoiceProperties each time the controls are written.
  groupboxChoiceProperties = new TGroupBox("groupboxChoiceProperties", frameListProperties,
                                           QRect(276, 28, 416, 384), "Properties of:  ");
  cbDefaultChoice = new TCheckBox(
      "cbDefaultChoice", groupboxChoiceProperties, QRect(12, 26, 396, 40),
      Wrapped("Default (if no choice is selected all those marked as a default will get an equal proportion)", 52)
          .c_str());
  // The size-column caption is empty until the model supplies it through Exchange.
  labChoiceSizeCol = Label(groupboxChoiceProperties, "labChoiceSizeCol", QRect(12, 78, 250, 20), "");
  ebChoiceSizeCol = new TEdit("ebChoiceSizeCol", groupboxChoiceProperties, QRect(270, 76, 60, 24));
  ebChoiceFoodType = new TEdit("ebChoiceFoodType", groupboxChoiceProperties, QRect(340, 76, 40, 24));
  // Hidden here; from then on, Exchange shows or hides the field according to the model's visible
  // flag.
  ebChoiceFoodType->hide();
  Label(groupboxChoiceProperties, "labChoiceFoods", QRect(12, 112, 300, 20), "Database foods of this choice:");
  listChoiceFoods = new TListBox("listChoiceFoods", groupboxChoiceProperties, QRect(12, 134, 392, 200));
  pbSelectChoiceFoods =
      new TButton("pbSelectChoiceFoods", groupboxChoiceProperties, QRect(12, 344, 130, 27), "Select Foods...");

  // The foods of the food types.
  frameTypeFoods = page("frameTypeFoods", "Select the database item for each food type");
  // Each food type of the chosen Food Type Question has one row, pairing its description with its
  // database food.
  lvTypeFoods = new TListView("lvTypeFoods", frameTypeFoods, QRect(12, 28, 540, 384));
  lvTypeFoods->AddColumn("Food Description", 240);
  lvTypeFoods->AddColumn("Database Food Item", 290);
  pbSelectTypeFood = new TButton("pbSelectTypeFood", frameTypeFoods, QRect(566, 28, 120, 27), "Select Food...");

  // A stand-alone Food Type Question.
  frameFoodTypeProps = page("frameFoodTypeProps", "");
  Label(frameFoodTypeProps, "labFoodTypeProps", QRect(12, 20, 500, 20), "Define the Proportion Questions:");
  // A stand-alone Food Type Question lists its proportion questions with their defaults and
  // descriptions.
  lvFoodTypeProps = new TListView("lvFoodTypeProps", frameFoodTypeProps, QRect(12, 44, 540, 230));
  lvFoodTypeProps->AddColumn("Column", 64);
  lvFoodTypeProps->AddColumn("Default Proportion", 130);
  lvFoodTypeProps->AddColumn("Food Description", 320);
  pbAddFoodTypeProp = new TButton("pbAddFoodTypeProp", frameFoodTypeProps, QRect(566, 44, 120, 27), "Add...");
  pbEditFoodTypeProp = new TButton("pbEditFoodTypeProp", frameFoodTypeProps, QRect(566, 80, 120, 27), "Edit...");
  pbDeleteFoodTypeProp =
      new TButton("pbDeleteFoodTypeProp", frameFoodTypeProps, QRect(566, 116, 120, 27), "Delete");
  Label(frameFoodTypeProps, "labTypeAdjust", QRect(12, 286, 660, 20), "When the sum of the proportions is less than 1.0:");
  // The remainder options of a Food Type Question sit on a panel without a bevel, apart from the
  // other controls of the page.
  auto* typeRemainder = new TPanel("panTypeRemainder", frameFoodTypeProps, QRect(12, 308, 680, 104));
  typeRemainder->SetBevel(false);
  rbTypeAdjustTo1 = new TRadioButton(
      "rbTypeAdjustTo1", typeRemainder, QRect(0, 0, 676, 34),
      Wrapped("Adjust each proportion (P) so they do sum to 1.0.  (Methodology:   P = P/Sum.  This maintains the same "
              "relative distribution.)",
              96)
          .c_str());
  rbTypeAddToOther = new TRadioButton(
      "rbTypeAddToOther", typeRemainder, QRect(0, 36, 676, 34),
      Wrapped("Assign the remainder (1 - sum of the proportions) to another food, that is, a type of the food not "
              "mentioned in the proportion questions.",
              96)
          .c_str());
  Label(typeRemainder, "labTypeOtherFoodText", QRect(24, 76, 170, 20), "Describe this food type:");
  // The description of the remainder's food type is an ordinary field exchanged with the model.
  ebTypeOtherFoodText = new TEdit("ebTypeOtherFoodText", typeRemainder, QRect(200, 74, 420, 24));

  // A food group.
  frameSummaryFoods = page("frameSummaryFoods", "Define the Food Group:");
  cbAdjustGroup = new TCheckBox(
      "cbAdjustGroup", frameSummaryFoods, QRect(12, 26, 680, 22),
      "Adjust individual food frequencies if their sum is not within 20% of the Summary Frequency");
  // The adjust check box goes to the model, which enables the two upward-adjustment options.
  cbAdjustGroup->OnClick = [this] { Step([this] { model_.cbAdjustGroupClick(); }); };
  Label(frameSummaryFoods, "labGroupAdjust", QRect(36, 52, 656, 36),
        "You must select one of the two options below for the upward adjustment.  (Downward adjustments are "
        "always proportional):",
        true);
  auto* groupRemainder = new TPanel("panGroupAdjust", frameSummaryFoods, QRect(36, 90, 656, 90));
  groupRemainder->SetBevel(false);
  rbGroupIncreaseAll = new TRadioButton("rbGroupIncreaseAll", groupRemainder, QRect(0, 2, 640, 22),
                                        "Increase the individual food frequencies proportionally.");
  // Both upward-adjustment radio buttons call the same model handler as the check box, which then
  // reads which option is chosen.
  rbGroupIncreaseAll->OnClick = [this] { Step([this] { model_.cbAdjustGroupClick(); }); };
  rbGroupAddOther = new TRadioButton("rbGroupAddOther", groupRemainder, QRect(0, 28, 640, 22),
                                     "Assign the difference to this food:");
  rbGroupAddOther->OnClick = [this] { Step([this] { model_.cbAdjustGroupClick(); }); };
  // The food that receives the difference is shown on a one-line display, and only its Select
  // button changes it.
  lbGroupOther = FoodDisplay(groupRemainder, "lbGroupOther", QRect(24, 56, 480, 28));
  pbSelectGroupOther = new TButton("pbSelectGroupOther", groupRemainder, QRect(516, 56, 120, 28), "Select Food...");
  pbSelectGroupOther->OnClick = [this] { Step([this] { model_.pbSelectGroupOtherClick(); }); };
  Label(frameSummaryFoods, "labSummaryFoods", QRect(12, 190, 500, 20), "List the database items in this food group:");
  listSummaryFoods = new TListBox("listSummaryFoods", frameSummaryFoods, QRect(12, 212, 540, 200));
  // Several group foods may be selected at once, for Delete and for the Delete key.
  listSummaryFoods->SetMultiSelect(true);
  pbAddSummaryFood = new TButton("pbAddSummaryFood", frameSummaryFoods, QRect(566, 212, 120, 27), "&Add...");
  pbDeleteSummaryFood = new TButton("pbDeleteSummaryFood", frameSummaryFoods, QRect(566, 248, 120, 27), "Delete");

  // An open food list.
  frameOpenFoods = page("frameOpenFoods", "");
  // The two captions of the open list are empty here and are written from the model each time the
  // controls are filled.
  labOpenStart = Label(frameOpenFoods, "labOpenStart", QRect(12, 22, 400, 20), "");
  labNumOpenChoices = Label(frameOpenFoods, "labNumOpenChoices", QRect(420, 22, 270, 20), "");
  lvOpenFoods = new TListView("lvOpenFoods", frameOpenFoods, QRect(12, 48, 540, 364));
  lvOpenFoods->AddColumn("Column", 70);
  lvOpenFoods->AddColumn("Food Name", 440);
  Button1 = new TButton("Button1", frameOpenFoods, QRect(566, 48, 120, 27), "&Add");
  // Button1 and Button2 add and delete lines of the open food list through the model's AddVar and
  // DeleteVar.
  Button1->OnClick = [this] { Step([this] { model_.AddVar(); }); };
  Button2 = new TButton("Button2", frameOpenFoods, QRect(566, 84, 120, 27), "&Delete");
  Button2->OnClick = [this] { Step([this] { model_.DeleteVar(); }); };
  pbMoveUp = new TButton("pbMoveUp", frameOpenFoods, QRect(566, 132, 120, 27), "Move &Up");
  // The move buttons reorder the open food list through the model.
  pbMoveUp->OnClick = [this] { Step([this] { model_.pbMoveUpClick(); }); };
  pbMoveDown = new TButton("pbMoveDown", frameOpenFoods, QRect(566, 168, 120, 27), "Move D&own");
  pbMoveDown->OnClick = [this] { Step([this] { model_.pbMoveDownClick(); }); };
}

// Maps each page value to its group box. ShowModel's loop expects every value from TypeQuest to
// OpenFoods to name a page.
TGroupBox* TformFoodQuest::Frame(opFoodFrame frame) const {
  switch (frame) {
    case opFoodFrame::TypeQuest: return frameTypeQuest;
    case opFoodFrame::Description: return frameDescription;
    case opFoodFrame::SelectFoods: return frameSelectFoods;
    case opFoodFrame::FreqSize: return frameFreqSize;
    case opFoodFrame::OneFoodName: return frameOneFoodName;
    case opFoodFrame::Prop: return frameProp;
    case opFoodFrame::ListFoods: return frameListFoods;
    case opFoodFrame::ListColumns: return frameListColumns;
    case opFoodFrame::StdProp: return frameStdProp;
    case opFoodFrame::GetFoodType: return frameGetFoodType;
    case opFoodFrame::SodaPropQuests: return frameSodaPropQuests;
    case opFoodFrame::SplitProp: return frameSplitProp;
    case opFoodFrame::ListProperties: return frameListProperties;
    case opFoodFrame::TypeFoods: return frameTypeFoods;
    case opFoodFrame::FoodTypeProps: return frameFoodTypeProps;
    case opFoodFrame::SummaryFoods: return frameSummaryFoods;
    case opFoodFrame::OpenFoods: return frameOpenFoods;
    // None names no page, and so gives nullptr; ShowModel then sets no focus on a page.
    case opFoodFrame::None: break;
  }
  return nullptr;
}

// ------------------------------------------------------------------------------------- values exchanged

void TformFoodQuest::Exchange(bool toControls) {
  // Every control is paired with its field in the model's values. The direction decides whether
  // the window is filled or read.
  TFoodQuestValues& v = model_.Values();
  // The namespace-scope overloads are reached with ::, because this member Exchange hides them by
  // name.
  const bool t = toControls;
  ::Exchange(listQuestType, v.listQuestType, t);
  ::Exchange(ebName, v.ebName, t);
  ::Exchange(ebPageNum, v.ebPageNum, t);
  ::Exchange(cbSkipQuest, v.cbSkipQuest, t);
  ::Exchange(ebSkipColumn, v.ebSkipColumn, t);
  ::Exchange(ebSummaryFreqColumn, v.ebSummaryFreqColumn, t);
  ::Exchange(comboSummaryFreqFormat, v.comboSummaryFreqFormat, t);
  ::Exchange(ebOpenLength, v.ebOpenLength, t);
  ::Exchange(ebOpenStartColumn, v.ebOpenStartColumn, t);
  ::Exchange(ebOpenFreq, v.ebOpenFreq, t);
  ::Exchange(cbOpenServingSize, v.cbOpenServingSize, t);
  ::Exchange(rgSelectFoods, v.rgSelectFoods, t);
  ::Exchange(ebFreqLength, v.ebFreqLength, t);
  ::Exchange(ebFreqColumn, v.ebFreqColumn, t);
  ::Exchange(comboFreqFormat, v.comboFreqFormat, t);
  ::Exchange(comboSeason, v.comboSeason, t);
  ::Exchange(comboFoodQuests, v.comboFoodQuests, t);
  ::Exchange(rbAllBaseFreq, v.rbAllBaseFreq, t);
  ::Exchange(rbPropBaseFreq, v.rbPropBaseFreq, t);
  ::Exchange(ebAddFoodPropCol, v.ebAddFoodPropCol, t);
  ::Exchange(comboAddFoodDefaultProp, v.comboAddFoodDefaultProp, t);
  ::Exchange(cbSizePart, v.cbSizePart, t);
  ::Exchange(ebSizeColumn, v.ebSizeColumn, t);
  ::Exchange(comboSizeFormat, v.comboSizeFormat, t);
  ::Exchange(lbOneFoodName, v.lbOneFoodName, t);
  ::Exchange(lbPropAlg, v.lbPropAlg, t);
  ::Exchange(listFoods, v.listFoods, t);
  ::Exchange(ebListColumn, v.ebListColumn, t);
  ::Exchange(pbDeleteList, v.pbDeleteList, t);
  ::Exchange(pbSetDefault, v.pbSetDefault, t);
  ::Exchange(pbUpList, v.pbUpList, t);
  ::Exchange(pbDownList, v.pbDownList, t);
  ::Exchange(ebFoodListLength, v.ebFoodListLength, t);
  ::Exchange(ebFoodListColumn, v.ebFoodListColumn, t);
  ::Exchange(rbListSetSize, v.rbListSetSize, t);
  ::Exchange(rbListAskSize, v.rbListAskSize, t);
  ::Exchange(comboListSetSize, v.comboListSetSize, t);
  ::Exchange(comboListSizeFormat, v.comboListSizeFormat, t);
  ::Exchange(lvStdProps, v.lvStdProps, t);
  ::Exchange(rbAdjustTo1, v.rbAdjustTo1, t);
  ::Exchange(rbAddToOther, v.rbAddToOther, t);
  ::Exchange(lbOtherFood, v.lbOtherFood, t);
  ::Exchange(pbSelectOtherFood, v.pbSelectOtherFood, t);
  ::Exchange(pbEditStdProp, v.pbEditStdProp, t);
  ::Exchange(pbDeleteStdProp, v.pbDeleteStdProp, t);
  ::Exchange(comboFoodTypes, v.comboFoodTypes, t);
  // The three soda rows go through arrays indexed 0 to 2.
  for (int i = 0; i < 3; ++i) {
    ::Exchange(ebSodaCol[i], v.ebSodaCol[i], t);
    ::Exchange(comboSodaDefault[i], v.comboSodaDefault[i], t);
    ::Exchange(ebSodaText[i], v.ebSodaText[i], t);
    ::Exchange(ebSodaAlt[i], v.ebSodaAlt[i], t);
  }
  ::Exchange(lvSplitProps, v.lvSplitProps, t);
  ::Exchange(pbEditSplitProp, v.pbEditSplitProp, t);
  ::Exchange(pbDeleteSplitProp, v.pbDeleteSplitProp, t);
  ::Exchange(listChoices, v.listChoices, t);
  ::Exchange(ebChoiceSizeCol, v.ebChoiceSizeCol, t);
  ::Exchange(ebChoiceFoodType, v.ebChoiceFoodType, t);
  ::Exchange(cbDefaultChoice, v.cbDefaultChoice, t);
  ::Exchange(listChoiceFoods, v.listChoiceFoods, t);
  ::Exchange(lvTypeFoods, v.lvTypeFoods, t);
  ::Exchange(lvFoodTypeProps, v.lvFoodTypeProps, t);
  ::Exchange(rbTypeAdjustTo1, v.rbTypeAdjustTo1, t);
  ::Exchange(rbTypeAddToOther, v.rbTypeAddToOther, t);
  ::Exchange(ebTypeOtherFoodText, v.ebTypeOtherFoodText, t);
  ::Exchange(pbEditFoodTypeProp, v.pbEditFoodTypeProp, t);
  ::Exchange(pbDeleteFoodTypeProp, v.pbDeleteFoodTypeProp, t);
  ::Exchange(cbAdjustGroup, v.cbAdjustGroup, t);
  ::Exchange(rbGroupIncreaseAll, v.rbGroupIncreaseAll, t);
  ::Exchange(rbGroupAddOther, v.rbGroupAddOther, t);
  ::Exchange(lbGroupOther, v.lbGroupOther, t);
  ::Exchange(pbSelectGroupOther, v.pbSelectGroupOther, t);
  ::Exchange(pbDeleteSummaryFood, v.pbDeleteSummaryFood, t);
  ::Exchange(listSummaryFoods, v.listSummaryFoods, t);
  ::Exchange(lvOpenFoods, v.lvOpenFoods, t);
  // Captions and titles depend on the question and go only from model to window; nothing here is
  // read back.
  if (toControls) {
    // The skip check box's caption is wrapped at 96 characters, because a check box does not wrap
    // by itself.
    cbSkipQuest->setText(QString::fromUtf8(Wrapped(v.cbSkipQuestCaption, 96).c_str()));
    labSkipQuest1->SetCaption(v.labSkipQuest1.c_str());
    labSkipQuest2->SetCaption(v.labSkipQuest2.c_str());
    groupboxChoiceProperties->setTitle(QString::fromUtf8(v.groupboxChoiceProperties.c_str()));
    labChoiceSizeCol->SetCaption(v.labChoiceSizeCol.c_str());
    labOpenStart->SetCaption(v.labOpenStart.c_str());
    labNumOpenChoices->SetCaption(v.labNumOpenChoices.c_str());
  }
}

// Takes the controls' current contents into the model's values.
void TformFoodQuest::ReadControls() { Exchange(false); }

// Fills the window from the model, then shows the page, panels and navigation the model's state
// asks for.
void TformFoodQuest::ShowModel() {
  // The opShowing object is given showing_ for the span of this call. The list watcher in
  // WatchForChanges counts a selection only while showing_ is false.
  const opShowing showing(showing_);
  Exchange(true);
  const TFoodWizardState& s = model_.State();
  // The caption comes from the state, so it can follow the page or the question.
  SetCaption(s.caption.c_str());
  // All pages are visited, and only the one equal to the state's frame is shown; a frame of None
  // hides them all.
  for (int f = static_cast<int>(opFoodFrame::TypeQuest); f <= static_cast<int>(opFoodFrame::OpenFoods); ++f) {
    TGroupBox* box = Frame(static_cast<opFoodFrame>(f));
    box->setVisible(static_cast<opFoodFrame>(f) == s.frame);
  }
  frameFrequency->setVisible(s.frameFrequency);
  groupboxAddFreq->setVisible(s.groupboxAddFreq);
  frameSkip->setVisible(s.frameSkip);
  frameSize->setVisible(s.frameSize);
  groupboxSummaryFreq->setVisible(s.groupboxSummaryFreq);
  frameOpenColumn->setVisible(s.frameOpenColumn);
  frameOpenFreq->setVisible(s.frameOpenFreq);
  TPanel* kinds[] = {panFreq, panType, panAdd, panSummary, panOpen};
  // descriptionPanel is an index into kinds; a value outside 0..4 shows no description.
  for (int i = 0; i < 5; ++i)
    kinds[i]->setVisible(i == s.descriptionPanel);
  TGroupBox* examples[] = {frameAlg_Standard, frameAlg_Type, frameAlg_Combos, frameAlg_Split};
  // algorithmPanel is an index into examples; a value outside 0..3 shows no example.
  for (int i = 0; i < 4; ++i)
    examples[i]->setVisible(i == s.algorithmPanel);
  pbBack->setEnabled(s.pbBack);
  // Next needs both the state's permission and no refusal of the last Next.
  pbNext->setEnabled(s.pbNext && !s.nextRefused);
  pbFinish->setEnabled(s.pbFinish);
  // Return goes on as the person would: Next while there is a page after this one, else Finish.
  TButton* goesOn = opWizardGoesOn(pbNext, pbFinish);
  // A page newly shown gives the focus to its first control, one that leaves Return to the wizard.
  if (s.frame != shownFrame_) {
    shownFrame_ = s.frame;
    if (TGroupBox* page = Frame(s.frame))
      opFocusPage(page, s.focus.empty() ? nullptr : findChild<QWidget*>(QString::fromUtf8(s.focus.c_str())), goesOn);
  }
}

// Passes the handler, this form and its showing_ flag on to opModelStep, which every action of the
// window goes through.
void TformFoodQuest::Step(const std::function<void()>& body) { opModelStep(*this, showing_, body); }

// ---------------------------------------------------------------------------------------- the handlers

void TformFoodQuest::AddSection(ZdIniFile* qdd) {
  // shownFrame_ is reset so ShowModel treats the first page as newly shown and sets its focus.
  shownFrame_ = opFoodFrame::None;
  // The model starts a new section in qdd.
  model_.AddSection(qdd);
  ShowModel();
  // Runs after ShowModel, so the question starts as unchanged whatever filling the controls
  // caused.
  ForgetChanges();
}

void TformFoodQuest::EditSection(uint8_t mode, const ZdIniSection* section, ZdIniFile* qdd, int32_t position) {
  // The same order as AddSection: forget the shown page, load, show, forget changes.
  shownFrame_ = opFoodFrame::None;
  // The model loads the existing section at position for the given mode.
  model_.EditSection(mode, section, qdd, position);
  ShowModel();
  ForgetChanges();
}

void TformFoodQuest::SetDBCounts(int16_t ageGroups, int16_t sexGroups, int16_t servingSizes, int16_t firstSexCode) {
  // The counts are forwarded unchanged to the model.
  model_.SetDBCounts(ageGroups, sexGroups, servingSizes, firstSexCode);
}

void TformFoodQuest::pbNextClick() {
  // Next moves through the model, which may refuse it; ShowModel's use of nextRefused reflects
  // that.
  Step([this] { model_.pbNextClick(); });
}

void TformFoodQuest::pbBackClick() {
  // Back goes to the model, which chooses the page before the current one.
  Step([this] { model_.pbBackClick(); });
}

void TformFoodQuest::pbFinishClick() {
  Step([this] {
    // The window closes with OK only when the model accepts Finish. Otherwise it stays open on
    // what the model shows.
    if (model_.pbFinishClick())
      SetModalResult(mrOk);
  });
}

// ------------------------------------------------------------------------------------------- the opener

opDialogEnd opOpenFoodQuest(TformFoodQuest& wizard, const opDialogCall& call) {
  // A new question starts a section in the scratch file. An existing one is loaded from its
  // section with its mode and position.
  if (call.isNew)
    wizard.AddSection(call.scratch);
  else
    wizard.EditSection(static_cast<uint8_t>(call.mode), call.section, call.scratch, call.position);
  opDialogEnd end;
  // end.ok is true only when the wizard closes with OK, that is, after a Finish the model
  // accepted.
  end.ok = wizard.ShowModal() == mrOk;
  return end;
}
