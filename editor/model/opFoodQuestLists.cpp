// The food question wizard's proportion, list, choice, group and open-list pages without a window: the
// rows added, edited and deleted through the proportion dialogs, the foods chosen through the food search,
// the choices of a Food List Question renamed, given foods and moved, and the foods of a group.
#include <algorithm>
#include <string>
#include <vector>

#include "ZdException.h"
#include "ZdIniFile.h"
#include "opFieldValues.h"
#include "opFoodQuestEdit.h"
#include "opFqText.h"
#include "opEditListEdit.h"
#include "opPropChecks.h"
#include "opVerify.h"
#include "orvUtil.h"
#include "orvWindowServices.h"

namespace {

using opFq::ChoiceText;
using opFq::Col;
using opFq::Text;
using opFq::Trim;

const char kClass[] = "TformFoodQuest";

// A number kept in a hidden column, which may be negative; -1 when empty.
int32_t SignedNum(const std::string& text) {
  // Reads the trimmed text. A leading minus negates the value opFieldInt reads from the rest, so
  // "-3" gives -3 and "12" gives 12. A lone "-" gives 0, not the -1 kept for an empty cell.
  const std::string t = Trim(text);
  if (!t.empty() && t[0] == '-')
    return t.size() > 1 ? -opFieldInt(t.c_str() + 1) : 0;
  return t.empty() ? -1 : opFieldInt(t.c_str());
}

// Splits the '~'-separated result of a food search into one entry per food. Pieces that are blank
// after trimming are dropped, and the rest are kept untrimmed: "a~ ~b~" gives {"a", "b"}, and
// empty text gives an empty vector.
std::vector<std::string> SplitFoods(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // The <= lets a piece that starts just past a trailing '~' be read as empty. find then returns
  // npos, and the loop ends through the break below.
  while (start <= text.size()) {
    const size_t end = text.find('~', start);
    const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!Trim(line).empty())
      lines.push_back(line);
    if (end == std::string::npos)
      break;
    start = end + 1;
  }
  return lines;
}

}  // namespace

// ---------------------------------------------------------------------------------- deleting proportions

int TFoodQuestEdit::ReleasePropRow(TFqRows& rows, bool sameColumnKeeps) {
  // The caller must already have checked that rows.selected is in range. With sameColumnKeeps,
  // another row captioned with the same column makes this return opAnswerNo before the map is
  // touched, so the shared column is kept.
  const int32_t index = rows.selected;
  const int16_t column = Col(rows.rows[index].caption);
  if (sameColumnKeeps)
    for (int32_t i = 0; i < rows.Count(); ++i)
      if (i != index && Col(rows.rows[i].caption) == column)
        return opAnswerNo;
  // The map is loaded again before its column type is read below.
  map_->LoadFromFile(nullptr);
  // A column another variable also uses stays where it is; the row goes all the same.
  if (column <= 0 || map_->GetType(column) != ctNotUsed)
    return opAnswerNo;
  // When ReleaseColumns answers yes, one column at the row's position has gone, so each row
  // captioned with a later column shifts down by one: 6 becomes 5 and 9 becomes 8 when column 5
  // goes. The released row keeps its caption until the caller erases it.
  const int answer = ReleaseColumns(column, 1);
  if (answer == opAnswerYes)
    for (TFqRow& row : rows.rows)
      if (Col(row.caption) > column)
        row.caption = Text(Col(row.caption) - 1);
  return answer;
}

// Rows keep the column as caption and, as sub-items, the default's display text, the food and the
// default code. The dialog is seeded from the food, the default code and the column.
void TFoodQuestEdit::EditPropRow(TFqRows& rows, opPropDialog kind) {
  if (rows.selected < 0 || rows.selected >= rows.Count())
    return;
  TFqRow& row = rows.rows[rows.selected];
  TPropDialogEdit dialog(kind, section_.get(), map_.get(), row.SubItem(1).c_str(), "",
                         static_cast<int16_t>(SignedNum(row.SubItem(2))), row.caption.c_str());
  // Without a dialog callback, or when it returns false, the row is left unchanged.
  if (!propDialog_ || !propDialog_(dialog))
    return;
  row.caption = Text(dialog.GetColumn());
  // All sub-items are replaced together, so the display text and the stored default code come from
  // the same dialog answer.
  row.subItems = {DefaultText(dialog.GetDefaultCode()), dialog.GetFood(), Text(dialog.GetDefaultCode())};
}

// Returns opAnswerCancel when no row is selected or the release was cancelled, and the row then
// stays. Otherwise the row is erased and ReleasePropRow's answer is passed back, so callers know
// whether later columns moved down.
int TFoodQuestEdit::DeletePropRow(TFqRows& rows, bool sameColumnKeeps) {
  if (rows.selected < 0 || rows.selected >= rows.Count())
    return opAnswerCancel;
  const int answer = ReleasePropRow(rows, sameColumnKeeps);
  if (answer == opAnswerCancel)
    return answer;
  rows.rows.erase(rows.rows.begin() + rows.selected);
  // The erased index no longer names the same row, so selection and focus are both cleared.
  rows.selected = rows.focused = -1;
  return answer;
}

// ---------------------------------------------------------------------------------- standard proportions

void TFoodQuestEdit::lvStdPropsClick() {
  values_.pbEditStdProp.enabled = values_.pbDeleteStdProp.enabled = values_.lvStdProps.selected >= 0;
}

void TFoodQuestEdit::rbAdjustTo1Click() {
  // Choosing to adjust to 1 drops any other food chosen for the add-to-other case, and edit stays
  // disabled until a row is clicked again.
  values_.rbAdjustTo1.checked = true;
  values_.rbAddToOther.checked = false;
  values_.pbSelectOtherFood.enabled = false;
  values_.pbEditStdProp.enabled = false;
  values_.lbOtherFood.clear();
}

void TFoodQuestEdit::rbAddToOtherClick() {
  values_.rbAddToOther.checked = true;
  values_.rbAdjustTo1.checked = false;
  values_.pbSelectOtherFood.enabled = true;
  values_.pbEditStdProp.enabled = false;
}

void TFoodQuestEdit::pbSelectOtherFoodClick() {
  // The current food is handed to the search as its starting choice; the false flag contrasts with
  // true where the result is split into several foods.
  values_.lbOtherFood = GetFoodList(Trim(values_.lbOtherFood), false, nullptr);
}

void TFoodQuestEdit::pbAddStdPropClick() {
  try {
    // UpdateStd runs both before the dialog is built on section_ and again after the new row is
    // added.
    UpdateStd();
    TPropDialogEdit dialog(opPropDialog::Standard, section_.get(), map_.get(), "", "", -1, "");
    if (!propDialog_ || !propDialog_(dialog))
      return;
    // When the dialog inserted columns, highestPage is reset and the rows are reloaded, using the
    // algorithm stored under "Prop Algorithm", before the new row is appended.
    if (dialog.ColumnsInserted()) {
      state_.highestPage = 0;
      Load_S_Props(GetPropAlg(ZdString(section_->GetString("Prop Algorithm", ""))));
    }
    AddStdProp(dialog.GetColumn(), dialog.GetDefaultCode(), dialog.GetFood());
    UpdateStd();
    // The new row is not selected, so both row buttons are disabled.
    values_.pbEditStdProp.enabled = values_.pbDeleteStdProp.enabled = false;
  } catch (ZdException& e) {
    ShowFailure(e, "pbAddStdPropClick");
  }
}

void TFoodQuestEdit::pbEditStdPropClick() {
  try {
    EditPropRow(values_.lvStdProps, opPropDialog::Standard);
  } catch (ZdException& e) {
    ShowFailure(e, "pbEditStdPropClick");
  }
}

void TFoodQuestEdit::pbDeleteStdPropClick() {
  try {
    TFqRows& rows = values_.lvStdProps;
    if (DeletePropRow(rows, false) == opAnswerCancel)
      return;
    UpdateStd();
    values_.pbDeleteStdProp.enabled = rows.Count() > 0;
    values_.pbEditStdProp.enabled = false;
  } catch (ZdException& e) {
    ShowFailure(e, "pbDeleteStdPropClick");
  }
}

// ------------------------------------------------------------------------------------- split proportions

void TFoodQuestEdit::lvSplitPropsClick() {
  values_.pbEditSplitProp.enabled = values_.pbDeleteSplitProp.enabled = values_.lvSplitProps.selected >= 0;
}

void TFoodQuestEdit::pbAddSplitPropClick() {
  try {
    UpdateSplitProp();
    TPropDialogEdit dialog(opPropDialog::Split, section_.get(), map_.get(), "", "", -1, "");
    if (!propDialog_ || !propDialog_(dialog))
      return;
    if (dialog.ColumnsInserted()) {
      state_.highestPage = 0;
      Load_S_Props(4);
    }
    AddSplitProp(dialog.GetColumn(), dialog.GetDefaultCode(), dialog.GetFood(), dialog.GetAltFood(),
                 dialog.IsSplit());
    UpdateSplitProp();
    values_.pbEditSplitProp.enabled = values_.pbDeleteSplitProp.enabled = false;
  } catch (ZdException& e) {
    ShowFailure(e, "pbAddSplitPropClick");
  }
}

void TFoodQuestEdit::pbEditSplitPropClick() {
  try {
    TFqRows& rows = values_.lvSplitProps;
    if (rows.selected < 0 || rows.selected >= rows.Count())
      return;
    TFqRow& row = rows.rows[rows.selected];
    // Sub-item 0 holds the kind text, which contains "SP" for a split proportion. For such rows
    // the food and alternative food are not passed. Sub-items 2 to 4 hold food, alternative food
    // and default code.
    const bool split = row.SubItem(0).find("SP") != std::string::npos;
    TPropDialogEdit dialog(opPropDialog::Split, section_.get(), map_.get(), split ? "" : row.SubItem(2).c_str(),
                           split ? "" : row.SubItem(3).c_str(), static_cast<int16_t>(SignedNum(row.SubItem(4))),
                           row.caption.c_str());
    if (!propDialog_ || !propDialog_(dialog))
      return;
    const bool isSplit = dialog.IsSplit();
    row.caption = Text(dialog.GetColumn());
    // A split row stores a single space in place of both foods. The kind text written here is what
    // the "SP" test above reads on the next edit.
    row.subItems = {isSplit ? "Split Prop (SP)" : "Proportion (P)", DefaultText(dialog.GetDefaultCode()),
                    isSplit ? " " : dialog.GetFood(), isSplit ? " " : dialog.GetAltFood(),
                    Text(dialog.GetDefaultCode())};
  } catch (ZdException& e) {
    ShowFailure(e, "pbEditSplitPropClick");
  }
}

void TFoodQuestEdit::pbDeleteSplitPropClick() {
  try {
    if (DeletePropRow(values_.lvSplitProps, false) == opAnswerCancel)
      return;
    UpdateSplitProp();
    // The delete cleared the selection, so this disables edit and delete.
    lvSplitPropsClick();
  } catch (ZdException& e) {
    ShowFailure(e, "pbDeleteSplitPropClick");
  }
}

// ------------------------------------------------------------------------- a stand-alone Food Type Question

void TFoodQuestEdit::lvFoodTypePropsSelectItem() {
  values_.pbEditFoodTypeProp.enabled = values_.pbDeleteFoodTypeProp.enabled = values_.lvFoodTypeProps.selected >= 0;
}

void TFoodQuestEdit::pbAddFoodTypePropClick() {
  try {
    UpdateTypeSection();
    TPropDialogEdit dialog(opPropDialog::Type, section_.get(), map_.get(), "", "", -1, "");
    if (!propDialog_ || !propDialog_(dialog))
      return;
    // After inserted columns, the list is cleared and rebuilt from the section before the new row
    // is appended.
    if (dialog.ColumnsInserted()) {
      state_.highestPage = 0;
      values_.lvFoodTypeProps.Clear();
      LoadDescription();
      LoadFoodTypeProps();
    }
    AddFoodTypeProp(dialog.GetColumn(), dialog.GetDefaultCode(), dialog.GetFood());
    UpdateTypeSection();
    values_.pbEditFoodTypeProp.enabled = values_.pbDeleteFoodTypeProp.enabled = false;
  } catch (ZdException& e) {
    ShowFailure(e, "pbAddFoodTypePropClick");
  }
}

void TFoodQuestEdit::pbEditFoodTypePropClick() {
  try {
    EditPropRow(values_.lvFoodTypeProps, opPropDialog::Type);
  } catch (ZdException& e) {
    ShowFailure(e, "pbEditFoodTypePropClick");
  }
}

void TFoodQuestEdit::pbDeleteFoodTypePropClick() {
  try {
    TFqRows& rows = values_.lvFoodTypeProps;
    if (rows.selected < 0 || rows.selected >= rows.Count())
      return;
    const int16_t column = Col(rows.rows[rows.selected].caption);
    // True keeps a column that another food type row still uses. In that case the answer is
    // opAnswerNo and the skip column stays as it is.
    const int answer = DeletePropRow(rows, true);
    if (answer == opAnswerCancel)
      return;
    // The section is written from the fields at once: a skip column after the deleted one moves down with
    // the record.
    const int16_t skip = Col(values_.ebSkipColumn.text);
    if (answer == opAnswerYes && skip > column)
      values_.ebSkipColumn.text = Text(skip - 1);
    UpdateTypeSection();
    values_.pbEditFoodTypeProp.enabled = values_.pbDeleteFoodTypeProp.enabled = false;
  } catch (ZdException& e) {
    ShowFailure(e, "pbDeleteFoodTypePropClick");
  }
}

// ------------------------------------------------------------------------------- the foods of food types

void TFoodQuestEdit::pbSelectTypeFoodClick() {
  try {
    TFqRows& rows = values_.lvTypeFoods;
    const int32_t row = rows.selected;
    if (row < 0 || row >= rows.Count()) {
      orvGetWindowServices().MessageBox("Please select a food description to define.", "Notice", orvButtons::OK,
                                        orvIcon::Information);
      return;
    }
    const std::string caption = "Select: \"" + rows.rows[row].caption + "\"";
    const std::string food = GetFoodList(Trim(rows.rows[row].SubItem(0)), false, caption.c_str());
    // The row's sub-items are replaced by the single result of the search, whatever it returns.
    rows.rows[row].subItems.assign(1, food);
    // The selection moves to the next row, so repeated clicks define the descriptions in order; on
    // the last row it stays put.
    rows.selected = rows.focused = row + 1 < rows.Count() ? row + 1 : row;
  } catch (ZdException& e) {
    ShowFailure(e, "pbSelectTypeFoodClick");
  }
}

// ------------------------------------------------------------------------ a single food chosen from a list

void TFoodQuestEdit::pbAddListClick() {
  // Each food gets two leading spaces; the first character is the default marker that
  // pbSetDefaultClick sets to '*' or ' '.
  for (const std::string& line : SplitFoods(GetFoodList("", true, nullptr)))
    values_.listFoods.Add("  " + Trim(line));
  EnableListButtons(values_);
}

void TFoodQuestEdit::pbDeleteListClick() {
  TFqList& list = values_.listFoods;
  // Deleting from the end keeps the indices of items still to be visited valid.
  for (int32_t i = list.Count() - 1; i >= 0; --i)
    if (list.IsSelected(i))
      list.Delete(i);
  EnableListButtons(values_);
}

void TFoodQuestEdit::pbSetDefaultClick() {
  TFqList& list = values_.listFoods;
  for (int32_t i = 0; i < list.Count(); ++i) {
    std::string& line = list.items[i];
    // An empty line is given a character so the marker can be written at index 0.
    if (line.empty())
      line = " ";
    // Every selected item is marked '*', so selecting several marks several. Unselected items lose
    // the marker.
    line[0] = list.IsSelected(i) ? '*' : ' ';
  }
  EnableListButtons(values_);
}

// ------------------------------------------------------------------------- the choices of a Food List

void TFoodQuestEdit::listChoicesClick() {
  try {
    TFqList& choices = values_.listChoices;
    // itemIndex is the newly clicked choice, and currentChoice is the one whose properties are
    // shown. Choice numbers in the section are one more than list indices.
    const int32_t selected = choices.itemIndex;
    const int32_t current = state_.currentChoice;
    if (selected < 0 || selected >= choices.Count())
      return;
    // Before switching, the shown choice is checked and its properties stored. If either step
    // fails, the list goes back to that choice and the new one is not loaded. Clicking the same
    // choice again skips this and reloads its properties.
    if (current >= 0 && current < choices.Count() && current != selected) {
      if (!CheckListProperties(current) || !UpdateChoiceProperties(current + 1)) {
        choices.SelectOnly(current);
        return;
      }
    }
    state_.currentChoice = static_cast<int16_t>(selected);
    LoadChoiceProperties(selected + 1);
  } catch (ZdException& e) {
    ShowFailure(e, "listChoicesClick");
  }
}

void TFoodQuestEdit::pbSelectChoiceFoodsClick() {
  try {
    const int32_t selected = values_.listChoices.itemIndex;
    if (selected < 0 || selected >= values_.listChoices.Count())
      return;
    // The second argument is false only for an fkAddFood question; the choice is passed by its
    // 1-based number.
    TEditListEdit dialog(context_, state_.questionKind != fkAddFood, static_cast<int16_t>(selected + 1),
                         section_.get());
    dialog.SetFoodPicker(picker_);
    if (!editList_ || !editList_(dialog, ChoiceText(values_.listChoices.items[selected])))
      return;
    // The dialog's foods replace the whole list, each with the same two-space prefix.
    values_.listChoiceFoods.Clear();
    for (const std::string& line : SplitFoods(dialog.GetFoods()))
      values_.listChoiceFoods.Add("  " + Trim(line));
    const int16_t type = dialog.GetFoodTypeIndex();
    // A type index of 0 or less leaves the field empty.
    values_.ebChoiceFoodType.text = type > 0 ? Text(type) : std::string();
  } catch (ZdException& e) {
    ShowFailure(e, "pbSelectChoiceFoodsClick");
  }
}

void TFoodQuestEdit::pbRenameChoiceClick() {
  try {
    TFqList& choices = values_.listChoices;
    const int32_t selected = choices.itemIndex;
    if (selected < 0 || selected >= choices.Count())
      return;
    // Items read "N. text"; ChoiceText gives the text part, and the renamed item is rebuilt with
    // the same number.
    std::string text = ChoiceText(choices.items[selected]);
    const std::string caption = "Rename Choice " + Text(selected + 1) + " of List";
    if (!rename_ || !rename_(caption, text))
      return;
    choices.items[selected] = Text(selected + 1) + ". " + text;
    // Besides the list and the properties caption, the new text is written to the section at once
    // under the choice's numbered Text key.
    section_->SetString(NumberedKey("Text", selected + 1), text.c_str());
    values_.groupboxChoiceProperties = "Properties of:  " + text;
  } catch (ZdException& e) {
    ShowFailure(e, "pbRenameChoiceClick");
  }
}

void TFoodQuestEdit::ChangeChoiceKey(int32_t from, int32_t to) {
  // Copies the stored keys of choice from onto choice to, after RemoveChoiceLines(to); the keys of
  // from stay in the section.
  RemoveChoiceLines(to);
  const std::string source = "Choice" + Text(from) + " dBase Food";
  const std::string target = "Choice" + Text(to) + " dBase Food";
  // Food keys are numbered from 1 and copied until one is missing, reading at most INT16_MAX.
  for (int32_t m = 1; m <= INT16_MAX; ++m) {
    const ZdString key = NumberedKey(source.c_str(), m).c_str();
    if (section_->FindKey(key) < 0)
      break;
    const int32_t id = section_->GetInt(key, 0);
    // The first food is copied whatever it is: Food ID 0 is a food too.
    if (m > 1 && id <= 0)
      break;
    section_->SetInt(NumberedKey(target.c_str(), m), id);
    // A non-positive first ID is still written, but it ends the copy.
    if (id <= 0)
      break;
  }
  // Each numbered key is copied as a string, and only when choice from has it.
  for (const char* word : {"Food Type Question", "List Size", "Text", "Is Default"}) {
    const ZdString key = NumberedKey(word, from).c_str();
    if (section_->FindKey(key) >= 0)
      section_->SetString(NumberedKey(word, to), section_->GetString(key, ""));
  }
}

void TFoodQuestEdit::MoveChoice(bool up) {
  try {
    TFqList& choices = values_.listChoices;
    const int32_t selected = choices.itemIndex;
    // Up pairs the choice with the previous one and down with the next one. At either end, or with
    // no selection, nothing happens.
    const int32_t neighbour = up ? selected - 1 : selected + 1;
    if (selected < 0 || selected >= choices.Count() || neighbour < 0 || neighbour >= choices.Count())
      return;
    // Moving choice 3 up: item 3 becomes "3. " plus choice 2's text, choice 2's section keys are
    // copied under number 3, and item 2 becomes "2. " plus the moved text.
    const std::string moved = ChoiceText(choices.items[selected]);
    choices.items[selected] = Text(selected + 1) + ". " + ChoiceText(choices.items[neighbour]);
    ChangeChoiceKey(neighbour + 1, selected + 1);
    choices.items[neighbour] = Text(neighbour + 1) + ". " + moved;
    // The flags swap only when both indices lie inside storedChoices_. The static
    // vector<bool>::swap exchanges the two bit references.
    if (static_cast<size_t>(std::max(selected, neighbour)) < storedChoices_.size())
      std::vector<bool>::swap(storedChoices_[static_cast<size_t>(selected)],
                              storedChoices_[static_cast<size_t>(neighbour)]);
    // Selection and currentChoice follow the moved choice directly, without the check and store
    // that listChoicesClick performs.
    choices.SelectOnly(neighbour);
    state_.currentChoice = static_cast<int16_t>(neighbour);
  } catch (ZdException& e) {
    ShowFailure(e, up ? "pbUpChoiceClick" : "pbDownChoiceClick");
  }
}

// -------------------------------------------------------------------------------------- a food group

void TFoodQuestEdit::listSummaryFoodsClick() {
  values_.pbDeleteSummaryFood.enabled = values_.listSummaryFoods.SelCount() > 0;
}

void TFoodQuestEdit::pbAddSummaryFoodClick() {
  TFqList& foods = values_.listSummaryFoods;
  bool repeated = false;
  for (const std::string& line : SplitFoods(GetFoodList("", true, nullptr))) {
    const std::string food = Trim(line);
    // The trimmed food is compared with the items exactly. Each new food is added before the next
    // is tested, so a food picked twice in one search is caught too.
    if (std::find(foods.items.begin(), foods.items.end(), food) != foods.items.end())
      repeated = true;
    else
      foods.Add(food);
  }
  // One notice is shown however many foods were skipped; the rest are still added.
  if (repeated)
    orvGetWindowServices().MessageBox(
        "A food that you selected is already in the list and can only be listed once.  Please verify that you "
        "selected the correct foods",
        "Note:  One or more foods were not added to the list...", orvButtons::OK, orvIcon::Information);
  listSummaryFoodsClick();
}

void TFoodQuestEdit::pbDeleteSummaryFoodClick() {
  TFqList& foods = values_.listSummaryFoods;
  // As in the single list, the walk runs from the end so removals don't shift unvisited indices.
  for (int32_t i = foods.Count() - 1; i >= 0; --i)
    if (foods.IsSelected(i))
      foods.Delete(i);
  listSummaryFoodsClick();
}
