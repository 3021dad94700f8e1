/*
 * Models the Food Question Wizard without any window: TFoodQuestValues holds what each control
 * shows, and TFoodQuestEdit moves one questionnaire section between those values and the QDD file.
 * AddSection or EditSection must run first, because they set qdd_, load the column map and reset
 * the wizard. Next and Back then call SetFrame, which picks a per-kind page handler; the handler
 * checks the page being left, loads the page on its first visit and records which frame to show.
 * Loaders read section_, the working copy, into values_; writers and removals put values_ back
 * into section_. On Finish, SetSectionInQDD names the section and files it, using opened_, the
 * copy as first opened, to tell what the edit changed.
 */
#include "opFoodQuestEdit.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <unordered_set>

#include "ZdException.h"
#include "ZdFormatRange.h"
#include "ZdIniFile.h"
#include "opEditorContext.h"
#include "opFieldValues.h"
#include "opFqText.h"
#include "opPickList.h"
#include "opUtil.h"
#include "opVariableCommands.h"
#include "opVerify.h"
#include "orvFoodGroup.h"
#include "orvUtil.h"
#include "orvWindowServices.h"
#include "quRegistry.h"

namespace {

using opFq::Bounded;
using opFq::ChoiceText;
using opFq::Col;
using opFq::Shown;
using opFq::Text;
using opFq::Trim;
using opFq::kMaxNumbered;

// Class name handed to ZdTraced and ZdGenerateException so that traces and failures from this file
// name the wizard.
const char kClass[] = "TformFoodQuest";
// Class name used for failures raised while a proportion row is written back, kept apart from the
// wizard's own.
const char kUpdateClass[] = "UpdateSection";

// Plain substring test; an empty part matches any text.
bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// A field's text as a number: 0 when empty or not a number.
int32_t Num(const std::string& text) { return opFieldInt(text.c_str()); }
// A number kept in a hidden column, which may be negative.
int32_t SignedNum(const std::string& text) {
  // The minus sign is stripped and the rest read as a number, so "-3" gives -3, "7" gives 7, and a
  // lone "-" gives 0.
  const std::string t = Trim(text);
  if (!t.empty() && t[0] == '-')
    return t.size() > 1 ? -opFieldInt(t.c_str() + 1) : 0;
  return opFieldInt(t.c_str());
}

// Returns the index unchanged when it names an existing entry and -1 otherwise: index 4 with count
// 5 gives 4, index 5 gives -1, and with a count of 0 every index gives -1.
int32_t ValidIndex(int32_t index, size_t count) {
  return index >= 0 && static_cast<size_t>(index) < count ? index : -1;
}

// Every message box in the wizard goes through here, defaulting to an OK button and an error icon.
orvAnswer Box(const char* text, const char* caption, orvButtons buttons = orvButtons::OK,
              orvIcon icon = orvIcon::Error) {
  return orvGetWindowServices().MessageBox(text, caption, buttons, icon);
}

// Inserts a row in the order of its column, as a number; rows of one column keep their order.
void InsertByColumn(TFqRows& list, TFqRow row) {
  // The new row goes after every row whose column is less than or equal to its own. With columns
  // 10, 12, 12 and 15, a row for 12 lands at index 3. Selected and focused indices at or past that
  // point move up one so they still name the same row, and -1 stays -1.
  const int32_t column = Num(row.caption);
  auto at = list.rows.begin();
  while (at != list.rows.end() && Num(at->caption) <= column)
    ++at;
  const int32_t index = static_cast<int32_t>(at - list.rows.begin());
  list.rows.insert(at, std::move(row));
  if (list.selected >= index)
    ++list.selected;
  if (list.focused >= index)
    ++list.focused;
}

// Rows put into an empty list as InsertByColumn would put them one by one: by column, the rows of one column
// in the order given. Each row's column is read once and the rows sorted once, so a list of many rows costs
// their count, not its square.
void FillByColumn(TFqRows& list, std::vector<TFqRow> rows) {
  // A list that already has rows falls back to inserting one by one, so new rows sort in among the
  // old ones.
  if (!list.rows.empty()) {
    for (TFqRow& row : rows)
      InsertByColumn(list, std::move(row));
    return;
  }
  std::vector<std::pair<int32_t, size_t>> order;
  order.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i)
    order.emplace_back(Num(rows[i].caption), i);
  // stable_sort keeps rows of equal column in the order given, which is where InsertByColumn would
  // put each of them, after its equals.
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  list.rows.reserve(rows.size());
  for (const auto& [column, i] : order)
    list.rows.push_back(std::move(rows[i]));
}

}  // namespace

// ------------------------------------------------------------------------------------------ the values

std::string TFqCombo::Text() const { return index >= 0 && static_cast<size_t>(index) < items.size() ? items[index] : ""; }

// items and selected grow together, so index i names the same entry in both vectors.
void TFqList::Add(const std::string& text) {
  items.push_back(text);
  selected.push_back(false);
}

// An out-of-range index is ignored. The focused index is cleared when its item goes and moves down
// one when the item was below the one removed.
void TFqList::Delete(int32_t index) {
  if (index < 0 || index >= Count())
    return;
  items.erase(items.begin() + index);
  selected.erase(selected.begin() + index);
  if (itemIndex == index)
    itemIndex = -1;
  else if (itemIndex > index)
    --itemIndex;
}

// Empties both vectors and clears the focus, leaving the list as a newly made one.
void TFqList::Clear() {
  items.clear();
  selected.clear();
  itemIndex = -1;
}

// Counts the selection flags that are set, not the items.
int32_t TFqList::SelCount() const { return static_cast<int32_t>(std::count(selected.begin(), selected.end(), true)); }

bool TFqList::IsSelected(int32_t index) const {
  return index >= 0 && static_cast<size_t>(index) < selected.size() && selected[index];
}

// Clears every flag first, so at most one item ends selected; an index outside the list leaves
// none selected and itemIndex at -1.
void TFqList::SelectOnly(int32_t index) {
  selected.assign(items.size(), false);
  itemIndex = ValidIndex(index, items.size());
  if (itemIndex >= 0)
    selected[itemIndex] = true;
}

// Starting state of a blank wizard: frequency length "2", the default-proportion combos filled
// with the five codes, size asked, both "adjust" radios checked, and every button that acts on a
// selected row disabled until a row is picked.
TFoodQuestValues::TFoodQuestValues() {
  ebSkipColumn.enabled = false;
  ebFreqLength.text = "2";
  comboAddFoodDefaultProp.items = opDefaultPropItems();
  comboAddFoodDefaultProp.index = 0;
  ebAddFoodPropCol.enabled = false;
  comboAddFoodDefaultProp.enabled = false;
  cbSizePart.checked = true;
  for (TFqCombo& combo : comboSodaDefault)
    combo.items = opDefaultPropItems();
  pbDeleteList.enabled = false;
  pbSetDefault.enabled = false;
  pbUpList.enabled = false;
  pbDownList.enabled = false;
  pbSelectOtherFood.enabled = false;
  pbEditStdProp.enabled = false;
  pbDeleteStdProp.enabled = false;
  pbEditSplitProp.enabled = false;
  pbDeleteSplitProp.enabled = false;
  ebChoiceFoodType.visible = false;
  rbTypeAdjustTo1.checked = true;
  pbEditFoodTypeProp.enabled = false;
  pbDeleteFoodTypeProp.enabled = false;
  rbGroupIncreaseAll.checked = true;
  pbDeleteSummaryFood.enabled = false;
}

// Gives the control name of each frame; None, and any value outside the switch, give an empty
// name.
const char* opFoodFrameName(opFoodFrame frame) {
  switch (frame) {
    case opFoodFrame::None: return "";
    case opFoodFrame::TypeQuest: return "frameTypeQuest";
    case opFoodFrame::Description: return "frameDescription";
    case opFoodFrame::SelectFoods: return "frameSelectFoods";
    case opFoodFrame::FreqSize: return "frameFreqSize";
    case opFoodFrame::OneFoodName: return "frameOneFoodName";
    case opFoodFrame::Prop: return "frameProp";
    case opFoodFrame::ListFoods: return "frameListFoods";
    case opFoodFrame::ListColumns: return "frameListColumns";
    case opFoodFrame::StdProp: return "frameStdProp";
    case opFoodFrame::GetFoodType: return "frameGetFoodType";
    case opFoodFrame::SodaPropQuests: return "frameSodaPropQuests";
    case opFoodFrame::SplitProp: return "frameSplitProp";
    case opFoodFrame::ListProperties: return "frameListProperties";
    case opFoodFrame::TypeFoods: return "frameTypeFoods";
    case opFoodFrame::FoodTypeProps: return "frameFoodTypeProps";
    case opFoodFrame::SummaryFoods: return "frameSummaryFoods";
    case opFoodFrame::OpenFoods: return "frameOpenFoods";
  }
  return "";
}

// Captions for the question-kind list, built once and shared by every caller.
const std::vector<std::string>& opQuestTypeItems() {
  static const std::vector<std::string> items = {
      "Food Frequency", "Food Type (as a stand-alone question)", "Add Food (Topping, Sauce, Condiment)",
      "Summary Question of a Food Group", "Open Ended Food List"};
  return items;
}

// Captions of the four ways a frequency question finds its foods, in the order rgSelectFoods uses:
// 0 one food, 1 proportions, 2 one food from a list, 3 several foods from a list.
const std::vector<std::string>& opSelectFoodsItems() {
  static const std::vector<std::string> items = {
      "Does nothing.  This food question always uses the same database item.  There are no questions asking "
      "about different varieties of this food.",
      "Answers proportion questions with \"never\", \"1/4 of the time\", \"1/2 of the time\", \"3/4 of the "
      "time\", or \"always\" for varieties of this food.",
      "Selects a single food from a list of choices (like the list given for milk in question 5 on ORV-1).",
      "Selects one or more foods from a list of choices (like the list given for \"fat used to cook "
      "vegetables\" in question 38 on ORV-1)."};
  return items;
}

// Captions of the proportion methods, in the order lbPropAlg uses; opFoodPageFrame sends index 0
// to StdProp, 1 to GetFoodType, 2 to SodaPropQuests and 3 to SplitProp.
const std::vector<std::string>& opPropAlgItems() {
  static const std::vector<std::string> items = {"Standard Proportions",
                                                 "Food Type Questions (shared standard proportions)",
                                                 "Soda Proportions", "Egg Proportions (with Split Proportions)"};
  return items;
}

// Default proportion codes 0 to 4 as text; DefaultText falls back to these when the QDD has no
// Prop Format section.
const std::vector<std::string>& opDefaultPropItems() {
  static const std::vector<std::string> items = {"0.0", "0.25", "0.5", "0.75", "1.0"};
  return items;
}

// ---------------------------------------------------------------------------------- rules without state

int16_t opFoodPageCount(uint8_t kind, int32_t variety, int32_t algorithm) {
  // Food type, summary and open list questions have three pages. Frequency and Add Food questions
  // have five, with a sixth when foods come by proportions or from a list of columns, and a
  // seventh when proportions use a food type or soda questions. For example, variety 1 with
  // algorithm 2 gives 7, variety 3 gives 6 and variety 2 gives 5. Any other kind gets one page.
  switch (kind) {
    case fkFoodType:
    case fkSummary:
    case fkOpenList:
      return 3;
    case fkFrequency:
    case fkAddFood:
      if (variety == 1)
        return algorithm == 1 || algorithm == 2 ? 7 : 6;
      return variety == 3 ? 6 : 5;
    default:
      return 1;
  }
}

opFoodFrame opFoodPageFrame(uint8_t kind, int32_t variety, int32_t algorithm, int16_t page) {
  // Pages 1 and 2 are the same for every kind; only page 3 onward depends on the kind.
  if (page == 1)
    return opFoodFrame::TypeQuest;
  if (page == 2)
    return opFoodFrame::Description;
  switch (kind) {
    case fkFoodType:
      return page == 3 ? opFoodFrame::FoodTypeProps : opFoodFrame::None;
    case fkSummary:
      return page == 3 ? opFoodFrame::SummaryFoods : opFoodFrame::None;
    case fkOpenList:
      return page == 3 ? opFoodFrame::OpenFoods : opFoodFrame::None;
    case fkFrequency:
    case fkAddFood:
      break;
    default:
      return opFoodFrame::None;
  }
  // For frequency and Add Food, pages 3 and 4 are fixed, page 5 follows the variety and page 6 the
  // variety and algorithm. For example, variety 1, algorithm 3, page 6 gives SplitProp.
  switch (page) {
    case 3:
      return opFoodFrame::SelectFoods;
    case 4:
      return opFoodFrame::FreqSize;
    case 5: {
      static const opFoodFrame frames[] = {opFoodFrame::OneFoodName, opFoodFrame::Prop, opFoodFrame::ListFoods,
                                           opFoodFrame::ListColumns};
      // A variety outside 0 to 3 has no fifth page frame.
      return variety >= 0 && variety <= 3 ? frames[variety] : opFoodFrame::None;
    }
    case 6:
      if (variety == 3)
        return opFoodFrame::ListProperties;
      if (variety == 1) {
        static const opFoodFrame frames[] = {opFoodFrame::StdProp, opFoodFrame::GetFoodType,
                                             opFoodFrame::SodaPropQuests, opFoodFrame::SplitProp};
        return algorithm >= 0 && algorithm <= 3 ? frames[algorithm] : opFoodFrame::None;
      }
      return opFoodFrame::None;
    case 7:
      // Page 7 exists only for foods taken from a food type question or from soda questions.
      return variety == 1 && (algorithm == 1 || algorithm == 2) ? opFoodFrame::TypeFoods : opFoodFrame::None;
    default:
      return opFoodFrame::None;
  }
}

int16_t GetFoodID(const char* text) {
  // Reads the food number at the head of a food line. "*  123 Apple" loses its mark, is trimmed
  // and cut at the first blank, leaving "123", which gives 123. An empty, non-digit or
  // longer-than-five-digit head raises, and so does any number above INT16_MAX.
  return ZdTraced("GetFoodID", kClass, [&]() -> int16_t {
    std::string food(text ? text : "");
    if (!food.empty() && food[0] == '*')
      food.erase(0, 1);
    food = Trim(food);
    const size_t blank = food.find(' ');
    if (blank != std::string::npos)
      food.erase(blank);
    // With at most five digits, stoi cannot go beyond int range; the INT16_MAX check then catches
    // values from 32768 to 99999.
    if (food.empty() || food.size() > 5 || !IsAllDigits(food.c_str(), false))
      ZdGenerateException("Error calling GetFoodID", kClass);
    const int32_t id = std::stoi(food);
    if (id > INT16_MAX)
      ZdGenerateException("Error calling GetFoodID", kClass);
    return static_cast<int16_t>(id);
  });
}

void MoveListFoods(TFqList& list, bool up) {
  const int32_t count = list.Count();
  // Padding the flags to the item count makes the loops below safe even when fewer flags than
  // items were recorded.
  list.selected.resize(list.items.size(), false);
  std::vector<int32_t> chosen;
  for (int32_t i = 0; i < count; ++i)
    if (list.selected[i])
      chosen.push_back(i);
  if (chosen.empty())
    return;
  // The block of selected lines starts one place above the first (or ends one place below the last); a
  // first (last) line among them keeps its place.
  std::vector<int32_t> order;
  std::vector<int32_t> rest;
  for (int32_t i = 0; i < count; ++i)
    if (!list.selected[i])
      rest.push_back(i);
  const int32_t blockSize = static_cast<int32_t>(chosen.size());
  int32_t start = 0;
  if (up) {
    start = std::max(chosen.front() - 1, 0);
  } else {
    const int32_t end = std::min(chosen.back() + 1, count - 1);
    start = end - blockSize + 1;
  }
  // r walks the unselected lines in their order, filling each position outside the block.
  size_t r = 0;
  for (int32_t position = 0; position < count; ++position) {
    if (position >= start && position < start + blockSize)
      order.push_back(chosen[position - start]);
    else
      order.push_back(rest[r++]);
  }
  std::vector<std::string> items;
  std::vector<bool> selected;
  int32_t focus = -1;
  for (int32_t position = 0; position < count; ++position) {
    items.push_back(list.items[order[position]]);
    selected.push_back(list.selected[order[position]]);
    if (order[position] == list.itemIndex)
      focus = position;
  }
  list.items = std::move(items);
  list.selected = std::move(selected);
  list.itemIndex = focus;
}

void EnableListButtons(TFoodQuestValues& values) {
  TFqList& list = values.listFoods;
  const int32_t selected = list.SelCount();
  values.pbDeleteList.enabled = selected >= 1;
  values.pbSetDefault.enabled = selected == 1;
  bool up = false;
  bool down = false;
  bool unselectedAbove = false;
  for (int32_t i = 0; i < list.Count(); ++i) {
    if (list.IsSelected(i))
      up = up || unselectedAbove;
    else
      unselectedAbove = true;
  }
  bool unselectedBelow = false;
  for (int32_t i = list.Count() - 1; i >= 0; --i) {
    if (list.IsSelected(i))
      down = down || unselectedBelow;
    else
      unselectedBelow = true;
  }
  values.pbUpList.enabled = up;
  values.pbDownList.enabled = down;
}

std::vector<std::string> opSodaCaptions(const std::vector<std::string>& asked, const std::vector<std::string>& opposites) {
  // Builds one caption for each combination of answers, 2 to the power n in all, where n is the
  // shorter list's size. Bit j, counted from the top, picks the opposite answer. With asked A,B
  // and opposites a,b: 0 gives "A; B", 1 "A; b", 2 "a; B", 3 "a; b". With n 0 there is one empty
  // caption.
  const size_t n = std::min(asked.size(), opposites.size());
  std::vector<std::string> captions;
  for (size_t r = 0; r < (size_t{1} << n); ++r) {
    std::string caption;
    for (size_t j = 0; j < n; ++j) {
      if (j > 0)
        caption += "; ";
      const size_t weight = size_t{1} << (n - 1 - j);
      caption += (r & weight) ? opposites[j] : asked[j];
    }
    captions.push_back(caption);
  }
  return captions;
}

// Summary loading decides whether a group adds to another food through the same test the analysis
// uses.
bool opGroupAddsOther(const char* option) { return IsAddOtherOption(option); }

// ------------------------------------------------------------------------------------------- the wizard

namespace {

// The wizard's title, followed by the question's name once it has one (never a colon with nothing after it):
// the name typed, or before the name field is loaded the edited question's own.
std::string WizardCaption(const char* title, const std::string& typed, const ZdIniSection& edited) {
  // The typed name wins; the stored Description is used only while the name field is still empty.
  // For example, an empty field and a stored "Milk" give "Food Question Wizard:  Milk".
  const std::string name = typed.empty() ? std::string(edited.GetString("Description", "")) : typed;
  ZdString trimmed(name.c_str());
  // Deblank is used only to test for blanks; the name itself is shown untrimmed.
  trimmed.Deblank();
  if (trimmed.IsEmpty())
    return title;
  return std::string(title) + ":  " + name;
}

}  // namespace

// section_ is the working copy every loader reads and every writer changes; map_ is the
// questionnaire's column map, loaded from the QDD by AddSection and EditSection.
TFoodQuestEdit::TFoodQuestEdit(TEditorContext& context)
    : context_(context), section_(std::make_unique<ZdIniSection>()), map_(std::make_unique<TVerify>()) {
  state_.caption = "Food Question Wizard";
}

TFoodQuestEdit::~TFoodQuestEdit() = default;

// A section counts as new while its name contains "New Section", which AddSection and
// SwitchQuestType give it until Finish names it.
bool TFoodQuestEdit::IsNewSection() const { return std::strstr(section_->GetName(), "New Section") != nullptr; }

// Only servingSizes is read in this file, where it sets how many size codes the size combos offer.
void TFoodQuestEdit::SetDBCounts(int16_t ageGroups, int16_t sexGroups, int16_t servingSizes, int16_t firstSexCode) {
  state_.ageGroups = ageGroups;
  state_.sexGroups = sexGroups;
  state_.servingSizes = servingSizes;
  state_.firstSexCode = firstSexCode;
}

void TFoodQuestEdit::AddSection(ZdIniFile* qdd) {
  // A null QDD raises before any state changes. The section is cleared and named "New Section",
  // and no opened copy is kept, so the later checks see a fresh question. The map must be loaded
  // before ResetWizard because its combo loaders read qdd_. lastPage is set to 7 only until the
  // first Next recomputes it.
  ZdTraced("AddSection()", kClass, [&] {
    if (!qdd)
      ZdGenerateException("Invalid call to AddSection", kClass);
    state_.mode = fmNew;
    section_->ClearSection();
    section_->SetName("New Section");
    opened_.reset();
    openedAt_ = -1;
    qdd_ = qdd;
    map_->LoadFromFile(qdd_);
    ResetWizard();
    state_.lastPage = 7;
    SetFrame(true);
  });
}

void TFoodQuestEdit::EditSection(uint8_t mode, const ZdIniSection* section, ZdIniFile* qdd, int32_t position) {
  // An empty or missing section, or a missing QDD, raises. The working copy and opened_ both start
  // as copies of the given section, and position is where it is filed back. SetQuestTypeFromMode
  // runs after ResetWizard, because ResetWizard clears the values it sets.
  ZdTraced("EditSection()", kClass, [&] {
    if (!section || section->GetNumLines() == 0 || !qdd)
      ZdGenerateException("Error calling Edit Section", kClass);
    state_.mode = mode;
    *section_ = *section;
    opened_ = std::make_unique<ZdIniSection>(*section);
    openedAt_ = position;
    qdd_ = qdd;
    map_->LoadFromFile(qdd_);
    ResetWizard();
    SetQuestTypeFromMode();
    SelectPanel();
    // The kind the wizard opened with is the one its columns were recorded under.
    state_.previousKind = static_cast<int16_t>(values_.listQuestType);
    state_.lastPage = 7;
    SetFrame(true);
  });
}

// -------------------------------------------------------------------------------------------- handlers

void TFoodQuestEdit::ShowFailure(ZdException& e, const char* handler) {
  // Adds the handler to the exception's call path before showing it, so the box names the click
  // that failed.
  e.AddCallpath(handler, kClass, nullptr);
  orvShowFailure(e);
}

void TFoodQuestEdit::pbNextClick() {
  // The page count is recomputed from the current choices, because choices on earlier pages change
  // how many pages follow.
  try {
    SetPageCount();
    if (state_.currentPage >= state_.lastPage)
      ZdGenerateException("Invalid call.", kClass);
    state_.pbBack = true;
    const int16_t left = state_.currentPage;
    // The page number moves before SetFrame because the page handlers read it. A failed page check
    // calls StayOnPage, which moves it back without raising.
    ++state_.currentPage;
    try {
      SetFrame(true);
    } catch (ZdException& e) {
      // The page that was left is shown again, after the box.
      ShowFailure(e, "pbNextClick()");
      // Only an exception reaches here. The old page number, its Back button and its frame are
      // restored by hand, because the handler may have stopped midway.
      state_.currentPage = left;
      state_.pbBack = left > 1;
      ShowFrame(opFoodPageFrame(state_.questionKind, values_.rgSelectFoods, values_.lbPropAlg, left));
      return;
    }
    // Reaching the last page trades Next for Finish.
    if (state_.currentPage == state_.lastPage) {
      state_.pbNext = false;
      state_.pbFinish = true;
    }
  } catch (ZdException& e) {
    ShowFailure(e, "pbNextClick()");
  }
}

void TFoodQuestEdit::pbBackClick() {
  // Next comes back unless a refused change of kind disabled it. SetFrame(false) skips the page
  // checks, which run only when moving forward.
  try {
    if (state_.currentPage <= 1)
      ZdGenerateException("Invalid call.", kClass);
    state_.pbNext = !state_.nextRefused;
    state_.pbFinish = false;
    --state_.currentPage;
    if (state_.currentPage == 1)
      state_.pbBack = false;
    SetFrame(false);
  } catch (ZdException& e) {
    ShowFailure(e, "pbBackClick()");
  }
}

bool TFoodQuestEdit::pbFinishClick() {
  // Returns true only when the section was filed. The shared-frequency check runs first, then the
  // check of the current kind's last page; an unknown kind fails. Exceptions are shown and give
  // false.
  try {
    if (!CheckSharedFrequency())
      return false;
    bool passed = false;
    switch (state_.questionKind) {
      case fkFrequency:
      case fkAddFood:
        passed = CheckFoods();
        break;
      case fkFoodType:
        passed = CheckFoodTypeProps();
        break;
      case fkSummary:
        passed = CheckSummaryFoods();
        break;
      case fkOpenList:
        passed = CheckOpenFoods();
        break;
      default:
        break;
    }
    if (!passed)
      return false;
    SetSectionInQDD();
    return true;
  } catch (ZdException& e) {
    ShowFailure(e, "pbFinishClick()");
    return false;
  }
}

void TFoodQuestEdit::listQuestTypeClick() {
  try {
    // The kind of a question already in the QDD is fixed, so the list is set back from the mode it
    // was opened in.
    if (!IsNewSection()) {
      Box("This setting can not be changed when editing a variable.  If you need to change the Type of "
          "Question, use the \"Remove\" button on the main screen to remove this variable and then define a new "
          "variable.",
          "Error:  Type of Question");
      SetQuestTypeFromMode();
    } else {
      SelectPanel();
      const int32_t item = values_.listQuestType;
      // Changing the kind of a new question is refused once columns are recorded under the earlier
      // kind. The list reverts and Next stays disabled until the wizard is cancelled.
      if (state_.previousKind != -1 && state_.previousKind != item) {
        ZdString columns;
        context_.GetColumns(columns, section_.get(), state_.recordedType, false);
        if (!columns.IsEmpty()) {
          Box("This setting can not be changed.  Please cancel from the Food Question Wizard and start a new "
              "variable definition.",
              "Error:  Columns have been defined for this variable and cannot be reset");
          values_.listQuestType = state_.previousKind;
          SelectPanel();
          state_.nextRefused = true;
          state_.pbNext = false;
        }
      }
      // recordedType is the code handed to GetColumns on the next change: 2 for a food type, 4 for
      // a summary, 1 for an open list, 3 for a list of choices and 0 otherwise.
      switch (values_.listQuestType) {
        case fkFoodType: state_.recordedType = 2; break;
        case fkSummary: state_.recordedType = 4; break;
        case fkOpenList: state_.recordedType = 1; break;
        default: state_.recordedType = values_.rgSelectFoods == 3 ? 3 : 0; break;
      }
    }
    // Runs on both branches, so the next click compares against the kind now shown.
    state_.previousKind = static_cast<int16_t>(values_.listQuestType);
  } catch (ZdException& e) {
    ShowFailure(e, "listQuestTypeClick");
  }
}

// Clearing the highest page reached lets the pages after it load again on their next visit.
void TFoodQuestEdit::rgSelectFoodsClick() { state_.highestPage = 0; }

void TFoodQuestEdit::pbUpListClick() {
  MoveListFoods(values_.listFoods, true);
  EnableListButtons(values_);
}

void TFoodQuestEdit::pbDownListClick() {
  MoveListFoods(values_.listFoods, false);
  EnableListButtons(values_);
}

void TFoodQuestEdit::lbPropAlgClick() {
  try {
    // Only the four listed methods are handled; any other index raises before the panel changes.
    if (values_.lbPropAlg < 0 || values_.lbPropAlg > 3)
      ZdGenerateException("Need code to handle new item in lbPropAlg", kClass);
    state_.algorithmPanel = values_.lbPropAlg;
  } catch (ZdException& e) {
    ShowFailure(e, "lbPropAlgClick");
  }
}

void TFoodQuestEdit::cbSkipQuestClick() {
  // Checking the box brings back a column already stored; unchecking empties the field.
  const bool checked = values_.cbSkipQuest.checked;
  const int32_t stored = section_->GetInt("Yes/No Column", 0);
  values_.ebSkipColumn.enabled = checked;
  values_.ebSkipColumn.text = checked && stored > 0 ? Text(stored) : std::string();
}

void TFoodQuestEdit::cbSizePartClick() {
  // The field can be typed into only while sizes are asked and no column is stored yet; a stored
  // column is shown but locked. For example, checked with a stored 45 shows "45", disabled.
  const bool checked = values_.cbSizePart.checked;
  const int32_t stored = section_->GetInt("Size Column", 0);
  values_.ebSizeColumn.enabled = checked && stored <= 0;
  values_.ebSizeColumn.text = checked && stored > 0 ? Text(stored) : std::string();
}

void TFoodQuestEdit::rbPropBaseFreqClick() {
  // Only this radio is set here; EnableBaseFreqProp unchecks its partner.
  values_.rbPropBaseFreq.checked = true;
  EnableBaseFreqProp();
}

void TFoodQuestEdit::rbAllBaseFreqClick() {
  // Dropping the proportion also clears its column, so nothing stale is written on Finish.
  values_.rbAllBaseFreq.checked = true;
  values_.rbPropBaseFreq.checked = false;
  values_.ebAddFoodPropCol.text.clear();
  EnableBaseFreqProp();
}

void TFoodQuestEdit::cbAdjustGroupClick() {
  // The choice of other food makes sense only when adjusting is on and Add To Other is picked.
  const bool on = values_.cbAdjustGroup.checked;
  values_.rbGroupIncreaseAll.enabled = on;
  values_.rbGroupAddOther.enabled = on;
  values_.pbSelectGroupOther.enabled = on && values_.rbGroupAddOther.checked;
}

void TFoodQuestEdit::rbListSetSizeClick() {
  // Moving from asked sizes to a set size frees the size columns. Each numbered Size Column up to
  // Length that is greater than 0 is gathered, for example "45,46", and the person is asked
  // whether to remove them.
  try {
    values_.rbListSetSize.checked = true;
    values_.rbListAskSize.checked = false;
    if (section_->FindKey("dBase Size") < 0) {
      std::string ranges;
      const int32_t length = Bounded(section_->GetInt("Length", 0));
      for (int32_t j = 1; j <= length; ++j) {
        const int32_t column = section_->GetInt(NumberedKey("Size Column", j), 0);
        if (column > 0) {
          if (!ranges.empty())
            ranges += ',';
          ranges += Text(column);
        }
      }
      int answer = opAnswerNo;
      if (!ranges.empty()) {
        // Yes clears the highest page reached so the later pages load again after the columns
        // change.
        answer = CheckRemoveMultiRanges(map_.get(), ZdString(ranges.c_str()), section_.get());
        if (answer == opAnswerYes)
          state_.highestPage = 0;
      }
      // Cancel puts the radios back to asking the size. Yes, No, or no columns at all drop the
      // size keys.
      if (answer == opAnswerCancel) {
        values_.rbListSetSize.checked = false;
        values_.rbListAskSize.checked = true;
      } else {
        RemoveListSizeLines();
      }
    }
    EnableListSize();
  } catch (ZdException& e) {
    ShowFailure(e, "rbListSetSizeClick");
  }
}

void TFoodQuestEdit::EnableListSize() {
  // Exactly one of the two size combos is enabled, following the radio. The highest page is
  // cleared so later pages load again.
  values_.comboListSizeFormat.enabled = values_.rbListAskSize.checked;
  values_.comboListSetSize.enabled = !values_.rbListAskSize.checked;
  state_.highestPage = 0;
}

// Writes the combo's index straight to the section as the size code.
void TFoodQuestEdit::comboListSetSizeChange() { section_->SetInt("dBase Size", values_.comboListSetSize.index); }

void TFoodQuestEdit::cbDefaultChoiceClick() {
  // The focused choice, 0-based, owns the 1-based Is Default key; with no choice focused nothing
  // is written.
  const int32_t selected = values_.listChoices.itemIndex;
  if (selected >= 0)
    section_->SetBool(NumberedKey("Is Default", selected + 1), values_.cbDefaultChoice.checked);
}

void TFoodQuestEdit::AddVar() {
  try {
    // A row is refused once the rows reach the number of choices. A row's column is the start
    // column plus its position, so with start 30 and two rows, the third reads "32".
    ZdTraced("AddVar()", kClass, [&] {
      TFqRows& rows = values_.lvOpenFoods;
      if (rows.Count() >= Num(values_.ebOpenLength.text)) {
        Box("The number of items equals the number of choices specified on the previous screen.  Verify this "
            "list and the previous screen.",
            "Error");
        return;
      }
      std::string chosen;
      // Without a picker, or when the pick is cancelled, nothing is added.
      if (!picker_ || !picker_(false, nullptr, chosen))
        return;
      TFqRow row;
      row.caption = Text(Num(values_.ebOpenStartColumn.text) + rows.Count());
      row.subItems.push_back(Trim(chosen));
      rows.rows.push_back(std::move(row));
    });
  } catch (ZdException& e) {
    ShowFailure(e, "Button1Click");
  }
}

void TFoodQuestEdit::DeleteVar() {
  try {
    // Rows after the deleted one take its column and the ones after it, so columns stay contiguous
    // from the start. Focus stays on the same index while a row is there.
    ZdTraced("DelVar()", kClass, [&] {
      TFqRows& rows = values_.lvOpenFoods;
      const int32_t index = rows.selected;
      if (index < 0 || index >= rows.Count())
        return;
      rows.rows.erase(rows.rows.begin() + index);
      rows.selected = -1;
      rows.focused = index < rows.Count() ? index : -1;
      const int32_t start = Num(values_.ebOpenStartColumn.text);
      for (int32_t i = index; i < rows.Count(); ++i)
        rows.rows[i].caption = Text(start + i);
    });
  } catch (ZdException& e) {
    ShowFailure(e, "Button2Click");
  }
}

void TFoodQuestEdit::MoveOpenFoodChoice(bool up) {
  // Only the foods swap between the two rows; captions keep their columns, and the section's
  // stored foods swap with them. At either end the row stays put and stays selected.
  try {
    TFqRows& rows = values_.lvOpenFoods;
    const int32_t i = rows.selected;
    if (i < 0 || i >= rows.Count())
      return;
    const int32_t j = up ? i - 1 : i + 1;
    if (j >= 0 && j < rows.Count()) {
      std::swap(rows.rows[i].subItems, rows.rows[j].subItems);
      ChangeOpenChoiceKey(i, j);
      rows.selected = j;
      rows.focused = j;
    } else {
      rows.selected = i;
    }
  } catch (ZdException& e) {
    ShowFailure(e, up ? "pbMoveUpClick" : "pbMoveDownClick");
  }
}

// ------------------------------------------------------------------------------------------ navigation

void TFoodQuestEdit::ResetWizard() {
  // The kind goes back to frequency and the page to the first. ClearAll must come before the
  // loaders, which refill combos that ClearAll left empty.
  ZdTraced("ResetWizard()", kClass, [&] {
    state_.questionKind = fkFrequency;
    state_.highestPage = 0;
    state_.currentPage = 1;
    state_.pbBack = false;
    state_.pbNext = true;
    state_.pbFinish = false;
    state_.nextRefused = false;
    state_.algorithmPanel = -1;
    ClearAll();
    LoadComboFoodQuests();
    LoadComboFreqFormats();
    LoadComboSizeFormat();
    LoadComboSeasonFormats();
    // The kind shown is the one any columns are recorded under.
    state_.previousKind = static_cast<int16_t>(values_.listQuestType);
    state_.recordedType = 0;
  });
}

void TFoodQuestEdit::ClearAll() {
  // Starting from new values resets every control. SelectPanel then matches the captions to the
  // default kind.
  values_ = TFoodQuestValues();
  SelectPanel();
  state_.currentChoice = -1;
  // rgSelectFoods back on its first item.
  rgSelectFoodsClick();
  ClearProp();
}

void TFoodQuestEdit::ClearProp() {
  // Empties everything the proportion pages show, including each of the three soda rows.
  // LoadComboFoodTypes(0) leaves no food type selected.
  values_.ebListColumn = TFqEdit();
  values_.listFoods.Clear();
  EnableListButtons(values_);
  values_.lvStdProps.Clear();
  values_.lvSplitProps.Clear();
  values_.lvTypeFoods.Clear();
  values_.lbOtherFood.clear();
  values_.rbAdjustTo1.checked = false;
  values_.rbAddToOther.checked = false;
  values_.pbEditStdProp.enabled = false;
  values_.pbDeleteStdProp.enabled = false;
  values_.pbEditSplitProp.enabled = false;
  values_.pbDeleteSplitProp.enabled = false;
  values_.pbSelectOtherFood.enabled = false;
  ClearFoodTypeProps();
  LoadComboFoodTypes(0);
  for (int i = 0; i < 3; ++i) {
    values_.ebSodaCol[i] = TFqEdit();
    values_.ebSodaText[i].text.clear();
    values_.ebSodaAlt[i].text.clear();
    values_.comboSodaDefault[i].index = -1;
  }
}

void TFoodQuestEdit::ClearFoodTypeProps() {
  values_.lvFoodTypeProps.Clear();
  values_.rbTypeAdjustTo1.checked = true;
  values_.rbTypeAddToOther.checked = false;
  values_.ebTypeOtherFoodText.text.clear();
  values_.pbEditFoodTypeProp.enabled = false;
  values_.pbDeleteFoodTypeProp.enabled = false;
}

void TFoodQuestEdit::SetQuestTypeFromMode() {
  // Food questions and food lists become Add Food when they take their frequency from another
  // question. Modes outside the switch raise.
  switch (state_.mode) {
    case fmFoodQuestion:
    case fmFoodList:
      values_.listQuestType = section_->GetInt("Shared Freq Question", 0) != 0 ? fkAddFood : fkFrequency;
      break;
    case fmFoodType: values_.listQuestType = fkFoodType; break;
    case fmFoodGroup: values_.listQuestType = fkSummary; break;
    case fmOpenFood: values_.listQuestType = fkOpenList; break;
    default: ZdGenerateException("Error calling Edit Section", kClass);
  }
}

void TFoodQuestEdit::SelectPanel() {
  // Sets the skip-question captions for the kind. An unknown kind raises before questionKind and
  // descriptionPanel change, so both keep their old values.
  try {
    const int32_t item = values_.listQuestType;
    switch (item) {
      case fkFrequency:
        values_.cbSkipQuestCaption = "A question like \"Over the past 12 months, did you eat <this food>?\"  is asked first.";
        break;
      case fkFoodType:
        values_.labSkipQuest1 = "Food Type Questions on ORV-1 (questions 125-130) all start with a question like:";
        values_.labSkipQuest2 = "Over the past 12 months, did you eat <this food> ?  If no, go to next question.";
        values_.cbSkipQuestCaption =
            "A question like \"Over the past 12 months, did you eat <this food>?\"  is asked before the proportion "
            "questions.";
        break;
      case fkAddFood:
      case fkSummary:
      case fkOpenList:
        break;
      default:
        ZdGenerateException("Need code to handle new item in listQuestTypeClick", kClass);
    }
    state_.descriptionPanel = item;
    state_.questionKind = static_cast<uint8_t>(item);
    if (item == fkFrequency || item == fkAddFood) {
      values_.labSkipQuest1 =
          "ORV-1 questions 7 and 8 and many other multi-part food frequency questions on ORV-1 have as their first "
          "question:";
      values_.labSkipQuest2 = "In the past 12 months, did you eat <this food> ?  If no, go to next question.";
    }
  } catch (ZdException& e) {
    ShowFailure(e, "SelectPanel()");
  }
}

void TFoodQuestEdit::SetPageCount() {
  // The page count follows the kind, variety and proportion method now chosen.
  state_.lastPage = opFoodPageCount(state_.questionKind, values_.rgSelectFoods, values_.lbPropAlg);
}

void TFoodQuestEdit::ShowFrame(opFoodFrame frame, const char* focus) {
  // A null focus becomes an empty name, so the focus field always holds a string.
  state_.frame = frame;
  state_.focus = focus ? focus : "";
}

void TFoodQuestEdit::StayOnPage() {
  // Undoes the increment made by Next and shows the page again, so a failed check leaves the
  // wizard where it was.
  --state_.currentPage;
  ShowFrame(opFoodPageFrame(state_.questionKind, values_.rgSelectFoods, values_.lbPropAlg, state_.currentPage));
}

void TFoodQuestEdit::SetFrame(bool forward) {
  ZdTraced("SetFrame", kClass, [&] {
    // A list of choices hides the size frame because each choice carries its own size column.
    const bool list = values_.rgSelectFoods == 3;
    TFoodWizardState& s = state_;
    // The frames and group boxes of the frequency page are set for the kind; any other kind raises
    // before a handler runs.
    switch (s.questionKind) {
      case fkFrequency:
      case fkFoodType:
        s.frameFrequency = true;
        s.frameSkip = true;
        s.frameSize = !list;
        s.groupboxAddFreq = s.groupboxSummaryFreq = s.frameOpenColumn = s.frameOpenFreq = false;
        break;
      case fkAddFood:
        s.groupboxAddFreq = true;
        s.frameSkip = true;
        s.frameSize = !list;
        s.frameFrequency = s.groupboxSummaryFreq = s.frameOpenColumn = s.frameOpenFreq = false;
        break;
      case fkSummary:
        s.groupboxSummaryFreq = true;
        s.frameFrequency = s.frameSize = s.frameSkip = s.frameOpenColumn = s.frameOpenFreq = false;
        s.groupboxAddFreq = false;
        break;
      case fkOpenList:
        s.frameOpenColumn = s.frameOpenFreq = true;
        s.frameFrequency = s.frameSize = s.frameSkip = s.groupboxSummaryFreq = s.groupboxAddFreq = false;
        break;
      default:
        ZdGenerateException("Invalid call to SetFrame().", kClass);
    }
    switch (s.questionKind) {
      case fkFrequency:
      case fkAddFood: SetFreqFrame(forward); break;
      case fkFoodType: SetTypeFrame(forward); break;
      case fkSummary: SetSummaryFrame(forward); break;
      default: SetOpenFrame(forward); break;
    }
    // Only a forward move raises the highest page reached; going back never lowers it.
    if (forward && s.highestPage < s.currentPage)
      s.highestPage = s.currentPage;
  });
}

void TFoodQuestEdit::SetFreqFrame(bool forward) {
  // Each page handler, when moving forward, first checks the page being left (page n checks page
  // n-1), loads itself only on its first visit, and shows its frame. A failed check returns
  // through StayOnPage. The frame is set to None first, so a page that raises shows none.
  ZdTraced("SetFreqFrame", kClass, [&] {
    ShowFrame(opFoodFrame::None);
    state_.caption = WizardCaption("Food Question Wizard", values_.ebName.text, *section_);
    const int32_t variety = values_.rgSelectFoods;
    const int32_t algorithm = values_.lbPropAlg;
    switch (state_.currentPage) {
      case 1:
        ShowFrame(opFoodFrame::TypeQuest, "listQuestType");
        break;
      case 2:
        if (IsNewPage())
          LoadDescription();
        ShowFrame(opFoodFrame::Description, "ebName");
        break;
      case 3:
        // Check failures return rather than raise, so pbNextClick sees success and only StayOnPage
        // undoes the step.
        if (forward && !CheckDescription())
          return StayOnPage();
        if (IsNewPage()) {
          // Setting the group's item runs its click, as a person's click does.
          const int32_t index = GetSelectFoodIndex();
          if (index != values_.rgSelectFoods) {
            values_.rgSelectFoods = index;
            rgSelectFoodsClick();
          }
        }
        ShowFrame(opFoodFrame::SelectFoods, "rgSelectFoods");
        break;
      case 4:
        if (forward && !CheckSelectFoods())
          return StayOnPage();
        if (IsNewPage())
          LoadFreqSize(true);
        ShowFrame(opFoodFrame::FreqSize);
        break;
      case 5:
        if (forward && !CheckFreqSize())
          return StayOnPage();
        // Page 5 follows the variety chosen on page 3: one food, proportions, one food from a
        // list, or a list of columns.
        switch (variety) {
          case 0:
            if (IsNewPage())
              LoadFoodNames();
            ShowFrame(opFoodFrame::OneFoodName, "pbSelectOneFood");
            break;
          case 1:
          case 2:
            if (IsNewPage())
              LoadAllProps();
            if (variety == 1)
              ShowFrame(opFoodFrame::Prop, "lbPropAlg");
            else
              ShowFrame(opFoodFrame::ListFoods, "listFoods");
            break;
          default:
            if (IsNewPage()) {
              LoadListColumns();
              LoadListProperties();
            }
            ShowFrame(opFoodFrame::ListColumns);
            break;
        }
        break;
      case 6:
        // Page 6 is reached only by proportions (variety 1) or a list of columns (variety 3); any
        // other variety raises.
        if (variety == 1) {
          if (forward && !CheckPropAlg())
            return StayOnPage();
          TFqRows* rows = nullptr;
          TFqButton* edit = nullptr;
          TFqButton* remove = nullptr;
          switch (algorithm) {
            case 0:
              ShowFrame(opFoodFrame::StdProp);
              rows = &values_.lvStdProps;
              edit = &values_.pbEditStdProp;
              remove = &values_.pbDeleteStdProp;
              break;
            case 1: ShowFrame(opFoodFrame::GetFoodType, "comboFoodTypes"); break;
            case 2: ShowFrame(opFoodFrame::SodaPropQuests, "ebSodaCol1"); break;
            case 3:
              ShowFrame(opFoodFrame::SplitProp);
              rows = &values_.lvSplitProps;
              edit = &values_.pbEditSplitProp;
              remove = &values_.pbDeleteSplitProp;
              break;
            default: ZdGenerateException("Invalid index for lbPropAlg.", kClass);
          }
          // Standard and split lists focus their first row when they have one. Their Edit and
          // Delete buttons are enabled only with a row selected.
          if (rows) {
            if (rows->Count() > 0) {
              rows->focused = 0;
              state_.focus = algorithm == 0 ? "lvStdProps" : "lvSplitProps";
            }
            edit->enabled = remove->enabled = rows->selected >= 0;
          }
        } else if (variety == 3) {
          if (forward && !CheckListColumns())
            return StayOnPage();
          // A list whose number of choices changed follows it, whether or not columns moved.
          if (IsNewPage() || values_.listChoices.Count() != Num(values_.ebFoodListLength.text))
            AdjustFoodListFoods();
          ShowFrame(opFoodFrame::ListProperties, "listChoices");
          // The first choice is shown each time the page opens, and its properties are loaded
          // 1-based.
          if (values_.listChoices.Count() > 0) {
            values_.listChoices.SelectOnly(0);
            state_.currentChoice = 0;
            LoadChoiceProperties(1);
          }
        } else {
          ZdGenerateException("Must set next frame", kClass);
        }
        break;
      case 7:
        // Soda columns are checked only on the way forward. Page 7 rebuilds its rows from the soda
        // answers or from the chosen food type on every visit.
        if (forward && algorithm == 2 && !CheckSodaPropCols())
          return StayOnPage();
        if (algorithm == 2)
          AdjustSodaFoods();
        else if (algorithm == 1)
          AdjustFoodTypeFoods();
        ShowFrame(opFoodFrame::TypeFoods, algorithm == 2 ? "pbSelectTypeFood" : "lvTypeFoods");
        break;
      default:
        ZdGenerateException("Invalid call to SetFreqFrame", kClass);
    }
  });
}

void TFoodQuestEdit::SetTypeFrame(bool forward) {
  // Unlike the other kinds, the description is loaded again on every visit to page 2, and the food
  // type proportions on every visit to page 3.
  ZdTraced("SetTypeFrame", kClass, [&] {
    ShowFrame(opFoodFrame::None);
    state_.caption = WizardCaption("Food Question Wizard", values_.ebName.text, *section_);
    switch (state_.currentPage) {
      case 1:
        ShowFrame(opFoodFrame::TypeQuest, "listQuestType");
        break;
      case 2:
        LoadDescription();
        ShowFrame(opFoodFrame::Description, "ebName");
        break;
      case 3:
        if (forward && !CheckDescription())
          return StayOnPage();
        ShowFrame(opFoodFrame::FoodTypeProps, "pbAddFoodTypeProp");
        LoadFoodTypeProps();
        break;
      default:
        ZdGenerateException("Invalid call to SetTypeFrame", kClass);
    }
  });
}

void TFoodQuestEdit::SetSummaryFrame(bool forward) {
  ZdTraced("SetSummaryFrame", kClass, [&] {
    ShowFrame(opFoodFrame::None);
    state_.caption = WizardCaption("Food Question Wizard", values_.ebName.text, *section_);
    // Summary foods load together with the description on the first visit to page 2, so page 3
    // only checks and shows.
    if (state_.currentPage == 2 && IsNewPage()) {
      LoadDescription();
      LoadSummaryFoods();
    }
    switch (state_.currentPage) {
      case 1:
        ShowFrame(opFoodFrame::TypeQuest, "listQuestType");
        break;
      case 2:
        ShowFrame(opFoodFrame::Description, "ebName");
        break;
      case 3:
        if (forward && (!CheckDescription() || !CheckSummaryFrequency()))
          return StayOnPage();
        ShowFrame(opFoodFrame::SummaryFoods);
        break;
      default:
        ZdGenerateException("Invalid call to SetFreqFrame", kClass);
    }
  });
}

void TFoodQuestEdit::SetOpenFrame(bool forward) {
  // Open food lists use their own title and check their description with CheckOpenDescription.
  ZdTraced("SetOpenFrame", kClass, [&] {
    ShowFrame(opFoodFrame::None);
    state_.caption = WizardCaption("Open Food Question Wizard", values_.ebName.text, *section_);
    switch (state_.currentPage) {
      case 1:
        ShowFrame(opFoodFrame::TypeQuest, "listQuestType");
        break;
      case 2:
        if (IsNewPage())
          LoadDescription();
        ShowFrame(opFoodFrame::Description, "ebName");
        break;
      case 3:
        if (forward && !CheckOpenDescription())
          return StayOnPage();
        if (IsNewPage())
          LoadOpenFoods();
        ShowFrame(opFoodFrame::OpenFoods, "Button1");
        break;
      default:
        ZdGenerateException("Invalid call to SetOpenFrame", kClass);
    }
  });
}

uint8_t TFoodQuestEdit::FinishedMode() const {
  // Gives the mode the section will be filed under. For example, a frequency question with
  // rgSelectFoods 3 is filed as a food list, and with 0 as a food question. Unknown kinds raise.
  switch (values_.listQuestType) {
    case fkFoodType:
      return fmFoodType;
    case fkSummary:
      return fmFoodGroup;
    case fkOpenList:
      return fmOpenFood;
    case fkFrequency:
    case fkAddFood:
      return values_.rgSelectFoods == 3 ? fmFoodList : fmFoodQuestion;
    default:
      ZdGenerateException("Need to write Update for other types of questions", kClass);
  }
  return fmNew;
}

const char* opFoodSectionType(uint8_t mode) {
  // The type text names the section and, with an "s" added, the Questionnaire's count key. Unknown
  // modes give an empty text.
  switch (mode) {
    case fmFoodQuestion: return "Food Question";
    case fmFoodList: return "Food List Question";
    case fmFoodType: return "Food Type Question";
    case fmFoodGroup: return "Food Group";
    case fmOpenFood: return "Open Food List";
    default: return "";
  }
}

bool TFoodQuestEdit::CheckSharedFrequency() {
  // Refuses Finish when other questions take their frequency from the opened food question and the
  // edit would stop it being one.
  return ZdTraced("CheckSharedFrequency", kClass, [&] {
    // Only a food question as it was opened can be another's base; it stays one while it ends as a food
    // question with a frequency of its own.
    if (!opened_ || opened_->GetInt("Food Question ID", 0) <= 0)
      return true;
    const uint8_t mode = FinishedMode();
    // An Add Food question that was one already (a chain written by hand) is not refused for staying one.
    const bool addFood = values_.listQuestType == fkAddFood && opened_->GetInt("Shared Freq Question", 0) == 0;
    if (mode == fmFoodQuestion && !addFood)
      return true;
    const std::vector<ZdString> users = opSharedFrequencyUsers(*qdd_, *opened_);
    if (users.empty())
      return true;
    // The reason matches the new state, for example "changed into a Food Type Question", "changed
    // into an Open Food List", or "changed into an Add Food question".
    const std::string refused = addFood && mode == fmFoodQuestion
                                    ? std::string("changed into an Add Food question")
                                    : std::string("changed into ") + (mode == fmOpenFood ? "an " : "a ") +
                                          opFoodSectionType(mode);
    opFoodQuestionInUse(opened_->GetString("Description", ""), refused.c_str(), users,
                        "They take their frequency from it.  Use Back to change your choices, or Cancel to keep the "
                        "question as it was.");
    return false;
  });
}

void TFoodQuestEdit::SetSectionInQDD() {
  // An open list is rebuilt from its values before naming. A section still called "New Section",
  // or whose name lacks its type, gets a new name. It gets back the opened section's name and ID
  // if it ended as the type it was opened with; otherwise it is named for the next number after
  // the Questionnaire's count of that type and given a new ID.
  ZdTraced("SetSectionInQDD", kClass, [&] {
    state_.mode = FinishedMode();
    const char* type = opFoodSectionType(state_.mode);
    if (state_.mode == fmOpenFood)
      OpenFoodProcess();
    const std::string name = section_->GetName();
    if (Contains(name, "New Section") || !Contains(name, type)) {
      ZdString openedType;
      ZdString idKey;
      if (opened_)
        GetSectionType(opened_->GetName(), openedType);
      if (opened_ && ZdEqualNoCase(openedType.GetCString(), type) &&
          *opened_->GetString(GetIDKey(idKey, opened_.get()), "")) {
        // Switched to another kind and back: the variable ends as the type it was opened with and is filed
        // where it stood, under its name and ID, which other variables may name.
        section_->SetName(opened_->GetName());
        section_->SetString(idKey, opened_->GetString(idKey, ""));
      } else {
        const ZdIniSection* questionnaire = FindSection(*qdd_, "Questionnaire");
        const std::string countKey = std::string("Number of ") + type + "s";
        const int32_t count = questionnaire ? Bounded(questionnaire->GetInt(countKey.c_str(), 0)) : 0;
        section_->SetName(NumberedKey(type, count + 1));
        SetIDKey(section_.get(), qdd_);
      }
    }
    // Filing gets the opened copy and its position, so an edited section can be put back where it
    // stood.
    opFileEditedSection(*section_, qdd_, opened_.get(), openedAt_);
  });
}

void TFoodQuestEdit::OpenFoodProcess() {
  ZdTraced("OpenFoodProcess", kClass, [&] {
    // Only the ID survives the rebuild; everything else comes from the wizard. A row whose food
    // has no leading number makes GetFoodID raise.
    const int32_t id = section_->GetInt("Open Food ID", 0);
    section_->ClearSection();
    section_->SetString("Description", values_.ebName.text.c_str());
    section_->SetString("Page", values_.ebPageNum.text.c_str());
    section_->SetInt("Start Column", Num(values_.ebOpenStartColumn.text));
    const TFqRows& rows = values_.lvOpenFoods;
    section_->SetInt("Length", rows.Count());
    section_->SetString("Weekly Freq1", values_.ebOpenFreq.text.c_str());
    section_->SetInt("dBase Size1", values_.cbOpenServingSize.index);
    for (int32_t i = 0; i < rows.Count(); ++i)
      section_->SetInt(NumberedKey("dBase Food", i + 1), GetFoodID(rows.rows[i].SubItem(0).c_str()));
    if (id > 0)
      section_->SetInt("Open Food ID", id);
  });
}

void TFoodQuestEdit::LoadComboFoodQuests() {
  // Only food questions with a frequency of their own can serve as a base, so those sharing
  // another's are skipped. baseIds_ runs parallel to the combo items, and a question ID of 0
  // raises.
  ZdTraced("LoadComboFoodQuests", kClass, [&] {
    baseIds_.clear();
    values_.comboFoodQuests.Clear();
    const ZdIniSection* questionnaire = FindSection(*qdd_, "Questionnaire");
    const int32_t count = questionnaire ? Bounded(questionnaire->GetInt("Number of Food Questions", 0)) : 0;
    for (int32_t i = 1; i <= count; ++i) {
      const ZdIniSection* section = FindSection(*qdd_, NumberedKey("Food Question", i));
      if (!section || section->GetNumLines() == 0 || section->GetInt("Shared Freq Question", 0) != 0)
        continue;
      const int32_t id = section->GetInt("Food Question ID", 0);
      if (id == 0)
        ZdGenerateException("Error in QDD File:  invalid Question ID.", kClass);
      values_.comboFoodQuests.items.push_back(section->GetString("Description", ""));
      baseIds_.push_back(id);
    }
  });
}

void TFoodQuestEdit::LoadComboFoodTypes(int32_t selected) {
  // selected is a 1-based Food Type Question number, so 0 or a number past the list leaves none
  // selected. Without a QDD the combo stays empty.
  ZdTraced("LoadComboFoodTypes", kClass, [&] {
    TFqCombo& combo = values_.comboFoodTypes;
    combo.Clear();
    if (qdd_) {
      const ZdIniSection* questionnaire = FindSection(*qdd_, "Questionnaire");
      const int32_t count = questionnaire ? Bounded(questionnaire->GetInt("Number of Food Type Questions", 0)) : 0;
      for (int32_t i = 1; i <= count; ++i) {
        const ZdIniSection* section = FindSection(*qdd_, NumberedKey("Food Type Question", i));
        if (section && section->GetNumLines() > 0)
          combo.items.push_back(section->GetString("Description", ""));
      }
    }
    combo.index = ValidIndex(selected - 1, combo.items.size());
  });
}

void TFoodQuestEdit::LoadComboFreqFormats() {
  // Both frequency combos share the formats. The summary combo starts on the last format whose
  // description contains "Summary", or on none.
  ZdTraced("LoadComboFreqFormats", kClass, [&] {
    std::vector<std::string> items;
    for (const ZdString& description : LoadFreqFormats(qdd_))
      items.emplace_back(description.GetCString());
    values_.comboFreqFormat.items = items;
    values_.comboFreqFormat.index = -1;
    values_.comboSummaryFreqFormat.items = items;
    values_.comboSummaryFreqFormat.index = -1;
    for (size_t i = 0; i < items.size(); ++i)
      if (Contains(items[i], "Summary"))
        values_.comboSummaryFreqFormat.index = static_cast<int32_t>(i);
  });
}

void TFoodQuestEdit::LoadComboSizeFormat() {
  // A missing Size Format section still adds an empty item, so position i keeps matching format
  // i+1. The set-size combo offers codes 0 up to the serving size count minus one.
  ZdTraced("LoadComboSizeFormat", kClass, [&] {
    std::vector<std::string> items;
    const ZdIniSection* questionnaire = FindSection(*qdd_, "Questionnaire");
    const int32_t count = questionnaire ? Bounded(questionnaire->GetInt("Number of Size Formats", 0)) : 0;
    for (int32_t i = 1; i <= count; ++i) {
      const ZdIniSection* section = FindSection(*qdd_, NumberedKey("Size Format", i));
      items.emplace_back(section ? section->GetString("Description", "") : "");
    }
    values_.comboSizeFormat.items = items;
    values_.comboSizeFormat.index = items.empty() ? -1 : 0;
    values_.comboListSizeFormat.items = items;
    values_.comboListSizeFormat.index = items.empty() ? -1 : 0;
    values_.comboListSetSize.Clear();
    for (int32_t k = 0; k < state_.servingSizes; ++k)
      values_.comboListSetSize.items.push_back("Nutrient data with size code = " + Text(k));
    values_.comboListSetSize.index = values_.comboListSetSize.items.empty() ? -1 : 0;
  });
}

void TFoodQuestEdit::LoadComboSeasonFormats() {
  // Each season item reads "Description  (Proportion)", with empty parts for a missing section.
  ZdTraced("LoadComboSeasonFormats", kClass, [&] {
    TFqCombo& combo = values_.comboSeason;
    combo.Clear();
    const ZdIniSection* questionnaire = FindSection(*qdd_, "Questionnaire");
    const int32_t count = questionnaire ? Bounded(questionnaire->GetInt("Number of Season Formats", 0)) : 0;
    for (int32_t i = 1; i <= count; ++i) {
      const ZdIniSection* section = FindSection(*qdd_, NumberedKey("Season Format", i));
      std::string item = section ? section->GetString("Description", "") : "";
      item += "  (";
      item += section ? section->GetString("Proportion", "") : "";
      item += ")";
      combo.items.push_back(item);
    }
    combo.index = combo.items.empty() ? -1 : 0;
  });
}

void TFoodQuestEdit::EnableBaseFreqProp() {
  // The two radios are kept opposite, and the proportion column and its default are usable only
  // with the proportion radio.
  values_.rbAllBaseFreq.checked = !values_.rbPropBaseFreq.checked;
  values_.ebAddFoodPropCol.enabled = values_.rbPropBaseFreq.checked;
  values_.comboAddFoodDefaultProp.enabled = values_.rbPropBaseFreq.checked;
}

void TFoodQuestEdit::SelectOneFood(bool groupOther) {
  // Fills either the group's other food or the single food from the picker; a cancelled pick keeps
  // the current line.
  try {
    ZdTraced("SelectOneFood()", kClass, [&] {
      std::string& line = groupOther ? values_.lbGroupOther : values_.lbOneFoodName;
      line = GetFoodList(Trim(line), false, nullptr);
    });
  } catch (ZdException& e) {
    ShowFailure(e, groupOther ? "pbSelectGroupOtherClick" : "pbSelectOneFoodClick");
  }
}

std::string TFoodQuestEdit::GetFoodList(const std::string& text, bool multiple, const char* caption) {
  // Returns the picked text, or the given text when there is no picker, the pick is cancelled, or
  // the picker raises.
  try {
    std::string chosen;
    if (picker_ && picker_(multiple, caption, chosen))
      return chosen;
  } catch (ZdException& e) {
    ShowFailure(e, "GetFoodList");
  }
  return text;
}

std::string TFoodQuestEdit::DefaultText(int32_t code) const {
  // Turns a default code into its shown text. The Prop Format section's numbered key wins when
  // present; otherwise code 2, for example, gives "0.5". Negative codes and codes past the list
  // give "".
  if (code < 0)
    return "";
  const ZdIniSection* format = qdd_ ? FindSection(*qdd_, "Prop Format") : nullptr;
  if (format && format->FindKey(NumberedKey("Prop", code)) >= 0)
    return format->GetString(NumberedKey("Prop", code), "");
  const std::vector<std::string>& items = opDefaultPropItems();
  return static_cast<size_t>(code) < items.size() ? items[code] : "";
}

std::string TFoodQuestEdit::FoodText(int32_t foodId, opPickListReader* names) const {
  // Passing a reader lets a loader use one pick list for many foods instead of opening it for each
  // name.
  ZdString text;
  if (names)
    names->GetFoodName(text, foodId);
  else
    GetFoodName(text, context_.GetPickListName(), foodId);
  return text.GetCString();
}

// ---------------------------------------------------------------------------------------------- loaders

void TFoodQuestEdit::LoadDescription() {
  // Open lists show their columns where other kinds show the skip question.
  ZdTraced("LoadDescription", kClass, [&] {
    values_.ebName.text = section_->GetString("Description", "");
    values_.ebPageNum.text = Shown(section_->GetInt("Page", 0));
    if (state_.questionKind == fkOpenList)
      LoadOpenColumns();
    else
      LoadSkip();
  });
}

void TFoodQuestEdit::LoadSkip() {
  // A stored column of 0 or less reads as no skip question.
  const int32_t column = section_->GetInt("Yes/No Column", 0);
  values_.cbSkipQuest.checked = column > 0;
  values_.ebSkipColumn.text = column > 0 ? Text(column) : std::string();
  values_.ebSkipColumn.enabled = values_.cbSkipQuest.checked;
}

void TFoodQuestEdit::LoadOpenColumns() {
  ZdTraced("LoadOpenColumns", kClass, [&] {
    // The start column is locked once stored. A stored frequency is shown only if it parses as a
    // number.
    const int32_t start = section_->GetInt("Start Column", 0);
    values_.ebOpenStartColumn.text = Shown(start);
    values_.ebOpenStartColumn.enabled = start == 0;
    const char* frequency = section_->GetString("Weekly Freq1", "");
    double value = 0;
    values_.ebOpenFreq.text = *frequency && quStrToD(frequency, &value) ? frequency : "";
    values_.ebOpenLength.text = Shown(section_->GetInt("Length", 0));
    TFqCombo& sizes = values_.cbOpenServingSize;
    sizes.Clear();
    for (int32_t k = 0; k < state_.servingSizes; ++k)
      sizes.items.push_back("Nutrient data with size code = " + Text(k));
    // Stored size codes are 0-based, so they index the combo directly.
    sizes.index = ValidIndex(section_->GetInt("dBase Size1", 0), sizes.items.size());
  });
}

void TFoodQuestEdit::LoadOpenFoods() {
  ZdTraced("LoadOpenFoods", kClass, [&] {
    // Foods are read in order and stop at the first missing number; row i's column is the start
    // column plus i.
    TFqRows& rows = values_.lvOpenFoods;
    rows.Clear();
    const int32_t length = Bounded(section_->GetInt("Length", 0));
    const int32_t start = section_->GetInt("Start Column", 0);
    values_.labOpenStart = "List of foods starts in column:  " + Text(start);
    values_.labNumOpenChoices = "Number of Choices:  " + Text(length);
    opPickListReader names(context_.GetPickListName());
    for (int32_t i = 0; i < length; ++i) {
      const int32_t id = section_->GetInt(NumberedKey("dBase Food", i + 1), -1);
      if (id < 0)
        break;
      TFqRow row;
      row.caption = Text(start + i);
      row.subItems.push_back(FoodText(id, &names));
      rows.rows.push_back(std::move(row));
    }
  });
}

void TFoodQuestEdit::LoadFreqSize(bool firstTime) {
  // Add Food selects its base by ID, its proportion column and its default. Other kinds read the
  // frequency length from the section, then from the Defaults section, then 2. A stored frequency
  // column is locked. Formats are stored 1-based, with season defaulting to format 1.
  ZdTraced("LoadFreqSize", kClass, [&] {
    if (state_.questionKind == fkAddFood) {
      values_.comboFoodQuests.index = -1;
      const int32_t base = section_->GetInt("Shared Freq Question", 0);
      if (base != 0)
        for (size_t i = 0; i < baseIds_.size(); ++i)
          if (baseIds_[i] == base)
            values_.comboFoodQuests.index = static_cast<int32_t>(i);
      const int32_t column = section_->GetInt("Shared Prop Column", 0);
      values_.rbPropBaseFreq.checked = column > 0;
      if (column > 0)
        values_.ebAddFoodPropCol.text = Text(column);
      values_.comboAddFoodDefaultProp.index =
          ValidIndex(section_->GetInt("Shared Default Code", 0), values_.comboAddFoodDefaultProp.items.size());
      EnableBaseFreqProp();
    } else {
      int32_t length = section_->GetInt("Frequency Length", 0);
      if (length <= 0) {
        const ZdIniSection* defaults = FindSection(*qdd_, "Defaults");
        length = defaults ? defaults->GetInt("Frequency Length", 2) : 2;
      }
      values_.ebFreqLength.text = Text(length);
      const int32_t column = section_->GetInt("Frequency Column", 0);
      values_.ebFreqColumn.text = Shown(column > 0 ? column : 0);
      values_.ebFreqColumn.enabled = column <= 0;
      values_.comboFreqFormat.index =
          ValidIndex(section_->GetInt("Frequency Format", 0) - 1, values_.comboFreqFormat.items.size());
      values_.comboSeason.index = ValidIndex(section_->GetInt("Season Format", 1) - 1, values_.comboSeason.items.size());
    }
    // Size loads on each visit for Add Food, but otherwise only on the first visit and never for a
    // list of choices.
    if ((firstTime && values_.rgSelectFoods != 3) || state_.questionKind == fkAddFood)
      LoadSize();
  });
}

void TFoodQuestEdit::LoadSize() {
  // A stored column above 0 checks the box. A missing key follows the Defaults section's Asked
  // Serving Size, true when absent. A key stored as 0 or less unchecks it.
  ZdTraced("LoadSize", kClass, [&] {
    const bool stored = section_->FindKey("Size Column") >= 0;
    const int32_t column = section_->GetInt("Size Column", -1);
    if (column > 0) {
      values_.cbSizePart.checked = true;
    } else if (!stored) {
      const ZdIniSection* defaults = FindSection(*qdd_, "Defaults");
      values_.cbSizePart.checked = defaults ? defaults->GetBool("Asked Serving Size", true) : true;
    } else {
      values_.cbSizePart.checked = false;
    }
    // Size formats are stored 1-based, defaulting to the first.
    values_.comboSizeFormat.index = ValidIndex(section_->GetInt("Size Format", 1) - 1, values_.comboSizeFormat.items.size());
    if (column > 0) {
      values_.ebSizeColumn.text = Text(column);
      values_.ebSizeColumn.enabled = false;
    } else {
      values_.ebSizeColumn.text.clear();
      values_.ebSizeColumn.enabled = values_.cbSizePart.checked;
    }
  });
}

void TFoodQuestEdit::LoadFoodNames() {
  // Only food questions, or new ones, may load foods, and a named food type section must exist.
  // With proportion questions or a food type, foods fill the list with two leading spaces, which
  // leaves room for the default mark. Otherwise they go to the single-food line, where the last
  // one read stays.
  ZdTraced("LoadFoodNames", kClass, [&] {
    if (state_.mode != fmFoodQuestion && state_.mode != fmNew)
      ZdGenerateException("Invalid call to LoadFoodNames()", kClass);
    const int32_t type = section_->GetInt("Food Type Question", 0);
    if (type > 0) {
      const ZdIniSection* types = FindSection(*qdd_, NumberedKey("Food Type Question", type));
      if (!types || types->GetNumLines() == 0)
        ZdGenerateException("Error reading QDD file.  Food type section not found.", kClass);
    }
    const int32_t count = Bounded(section_->GetInt("Number dBase Foods", 0));
    const int32_t questions = section_->GetInt("Num Prop Questions", 0);
    values_.listFoods.Clear();
    opPickListReader names(context_.GetPickListName());
    for (int32_t i = 1; i <= count; ++i) {
      const std::string food = FoodText(section_->GetInt(NumberedKey("dBase Food", i), 0), &names);
      if (questions > 0 || type > 0)
        values_.listFoods.Add("  " + food);
      else
        values_.lbOneFoodName = food;
    }
    EnableListButtons(values_);
  });
}

void TFoodQuestEdit::LoadAllProps() {
  // Reads the stored algorithm code, sets the proportion method's index, and loads what that code
  // shows: food types for 0, soda for 3, the marked list for 5, and rows for 1, 2 and 4.
  ZdTraced("LoadAllProps", kClass, [&] {
    if (state_.mode != fmFoodQuestion && state_.mode != fmNew)
      ZdGenerateException("Invalid call to LoadAllProps", kClass);
    const int16_t algorithm = GetPropAlg(ZdString(section_->GetString("Prop Algorithm", "")));
    const int32_t type = section_->GetInt("Food Type Question", 0);
    SetListPropIndex(algorithm, type);
    values_.ebListColumn.enabled = true;
    switch (algorithm) {
      case 0:
        LoadComboFoodTypes(type);
        break;
      case 3:
        LoadSodaProps();
        break;
      case 5: {
        LoadFoodNames();
        // A list keeps one proportion column, locked once stored. Its default code is the 0-based
        // index of the default food, and an out-of-range code raises.
        const int32_t column = section_->GetInt("Prop Column1", 0);
        values_.ebListColumn.text = Shown(column);
        values_.ebListColumn.enabled = false;
        const int32_t code = section_->GetInt("Prop Default Code1", 0);
        if (code < 0 || code >= values_.listFoods.Count())
          ZdGenerateException("Error - LoadAllProps called with default prop > number loaded foods", kClass);
        // Writes the default mark over the first of the two spaces LoadFoodNames put before the
        // name.
        values_.listFoods.items[code][0] = '*';
        break;
      }
      case 1:
      case 2:
      case 4:
        Load_S_Props(algorithm);
        break;
      default:
        ZdGenerateException("Unknown proportion algorithm", kClass);
    }
  });
}

void TFoodQuestEdit::SetListPropIndex(int16_t algorithm, int32_t foodType) {
  // Soda (code 3) and split (code 4) have fixed indexes. The other codes pick the food type method
  // when a food type question is named, and standard proportions otherwise.
  ZdTraced("SetListPropIndex", kClass, [&] {
    switch (algorithm) {
      case 3:
        state_.algorithmPanel = values_.lbPropAlg = 2;
        break;
      case 4:
        state_.algorithmPanel = values_.lbPropAlg = 3;
        break;
      case 0:
      case 1:
      case 2:
      case 5:
        state_.algorithmPanel = values_.lbPropAlg = foodType > 0 ? 1 : 0;
        break;
      default:
        ZdGenerateException("Call to SetListPropIndex with invalid setting for algorithm.", kClass);
    }
  });
}

void TFoodQuestEdit::Load_S_Props(int16_t algorithm) {
  // Stored foods are taken in order: one for each question that is not the split one, and a second
  // when its Use Split is set. For example, three questions with split 2 and question 1 using a
  // split give question 1 foods 1 and 2, and question 3 food 3.
  ZdTraced("Load_S_Props", kClass, [&] {
    if (state_.mode != fmFoodQuestion && state_.mode != fmFoodList && state_.mode != fmNew)
      ZdGenerateException("Invalid call to Load_S_Props (food type questions not allowed)", kClass);
    values_.lvStdProps.Clear();
    values_.lvSplitProps.Clear();
    const int32_t count = Bounded(section_->GetInt("Num Prop Questions", 0));
    const int32_t split = section_->GetInt("Split Prop", 0);
    int32_t food = 1;
    std::vector<TFqRow> standard;
    std::vector<TFqRow> splits;
    opPickListReader names(context_.GetPickListName());
    for (int32_t i = 1; i <= count; ++i) {
      const bool isSplit = split == i;
      const int16_t column = static_cast<int16_t>(section_->GetInt(NumberedKey("Prop Column", i), 0));
      const int32_t code = section_->GetInt(NumberedKey("Prop Default Code", i), 0);
      std::string main;
      if (!isSplit)
        main = FoodText(section_->GetInt(NumberedKey("dBase Food", food++), 0), &names);
      // Codes 1 and 2 build standard rows and never read alternates; only code 4 keeps split rows.
      if (algorithm == 1 || algorithm == 2) {
        standard.push_back(StdPropRow(column, code, main));
        continue;
      }
      std::string alternate;
      if (section_->GetBool(NumberedKey("Use Split", i), false))
        alternate = FoodText(section_->GetInt(NumberedKey("dBase Food", food++), 0), &names);
      if (algorithm == 4)
        splits.push_back(SplitPropRow(column, code, main, alternate, isSplit));
    }
    FillByColumn(values_.lvStdProps, std::move(standard));
    if (!splits.empty()) {
      FillByColumn(values_.lvSplitProps, std::move(splits));
      values_.pbEditSplitProp.enabled = values_.pbDeleteSplitProp.enabled = values_.lvSplitProps.selected >= 0;
    }
    // Code 2 adjusts to 1 with no other food. Code 1 adds to the other food stored just after the
    // question foods.
    if (algorithm == 2) {
      values_.rbAdjustTo1.checked = true;
      values_.rbAddToOther.checked = false;
      values_.pbSelectOtherFood.enabled = false;
      values_.lbOtherFood.clear();
    } else if (algorithm == 1) {
      values_.rbAddToOther.checked = true;
      values_.rbAdjustTo1.checked = false;
      values_.pbSelectOtherFood.enabled = true;
      values_.lbOtherFood = FoodText(section_->GetInt(NumberedKey("dBase Food", count + 1), 0), &names);
    }
  });
}

void TFoodQuestEdit::LoadSodaProps() {
  // Up to three soda questions, with 2 to the power of that many foods or none: two questions need
  // four foods, and any other count raises. With more than one question stored, the first two
  // column fields are locked.
  ZdTraced("LoadSodaProps", kClass, [&] {
    values_.lvTypeFoods.Clear();
    const int32_t questions = section_->GetInt("Num Prop Questions", 0);
    const int32_t foods = section_->GetInt("Number dBase Foods", 0);
    if (questions < 0 || questions > 3 || (foods != 0 && (1 << questions) != foods))
      ZdGenerateException("Invalid number of foods for a Soda Proportion Question", kClass);
    values_.ebSodaCol[0].enabled = values_.ebSodaCol[1].enabled = true;
    for (int32_t i = 1; i <= questions; ++i)
      AddSodaQuest(static_cast<int16_t>(section_->GetInt(NumberedKey("Prop Column", i), 0)),
                   section_->GetInt(NumberedKey("Prop Default Code", i), 0),
                   section_->GetString(NumberedKey("Prop Text", i), ""),
                   section_->GetString(NumberedKey("Prop Opposite", i), ""), i);
    opPickListReader names(context_.GetPickListName());
    for (int32_t j = 1; j <= foods; ++j)
      AddSodaFood(FoodText(section_->GetInt(NumberedKey("dBase Food", j), 0), &names));
    if (questions > 1)
      values_.ebSodaCol[0].enabled = values_.ebSodaCol[1].enabled = false;
  });
}

void TFoodQuestEdit::LoadFoodTypeProps() {
  ZdTraced("LoadFoodTypeProps", kClass, [&] {
    // Only food type questions, or new ones, load here. An edited one must store algorithm 1 or 2.
    if (state_.mode != fmFoodType && state_.mode != fmNew)
      ZdGenerateException("Error:  Invalid Question Type", kClass);
    const int16_t algorithm = GetPropAlg(ZdString(section_->GetString("Prop Algorithm", "")));
    if (algorithm != 1 && algorithm != 2 && state_.mode != fmNew)
      ZdGenerateException("Error:  Invalid Proportion Algorithm", kClass);
    values_.lvFoodTypeProps.Clear();
    const int32_t count = Bounded(section_->GetInt("Num Prop Questions", 0));
    std::vector<TFqRow> rows;
    rows.reserve(static_cast<size_t>(count));
    for (int32_t i = 1; i <= count; ++i)
      rows.push_back(FoodTypePropRow(static_cast<int16_t>(section_->GetInt(NumberedKey("Prop Column", i), 0)),
                                     section_->GetInt(NumberedKey("Prop Default Code", i), 0),
                                     section_->GetString(NumberedKey("Prop Text", i), "")));
    FillByColumn(values_.lvFoodTypeProps, std::move(rows));
    // Adjust-to-1 is shown for algorithm 2 and for a new section without one. Otherwise the other
    // food's text is read from the entry after the questions.
    if (algorithm == 2 || (algorithm == 0 && state_.mode == fmNew)) {
      values_.rbTypeAdjustTo1.checked = true;
      values_.rbTypeAddToOther.checked = false;
    } else {
      values_.rbTypeAddToOther.checked = true;
      values_.rbTypeAdjustTo1.checked = false;
      values_.ebTypeOtherFoodText.text = section_->GetString(NumberedKey("Prop Text", count + 1), "");
    }
  });
}

void TFoodQuestEdit::LoadListColumns() {
  // An edited list stores either a set size ("dBase Size" present) or a size format (not 0), but
  // not both; otherwise it raises. The start column is locked once stored.
  ZdTraced("LoadListColumns", kClass, [&] {
    values_.comboListSizeFormat.index = -1;
    values_.comboListSetSize.index = -1;
    const int32_t start = section_->GetInt("Start Column", 0);
    const int32_t length = section_->GetInt("Length", 0);
    const int32_t format = section_->GetInt("Size Format", 0);
    const bool hasSize = section_->FindKey("dBase Size") >= 0;
    const int32_t size = section_->GetInt("dBase Size", -1);
    if (!IsNewSection() && ((!hasSize && format == 0) || (hasSize && format != 0)))
      ZdGenerateException("Invalid size specifications for Food List Question", kClass);
    if (start <= 0) {
      values_.ebFoodListColumn.text.clear();
      values_.ebFoodListColumn.enabled = true;
      values_.ebFoodListLength.text.clear();
    } else {
      values_.ebFoodListColumn.text = Text(start);
      values_.ebFoodListColumn.enabled = false;
      values_.ebFoodListLength.text = Text(length);
    }
    values_.comboListSizeFormat.index = ValidIndex(format - 1, values_.comboListSizeFormat.items.size());
    values_.comboListSetSize.index = ValidIndex(size, values_.comboListSetSize.items.size());
    // Checking a button runs its click, as a person's click does (not when it is checked already).
    if (format == 0) {
      if (!values_.rbListSetSize.checked)
        rbListSetSizeClick();
    } else if (!values_.rbListAskSize.checked) {
      values_.rbListAskSize.checked = true;
      values_.rbListSetSize.checked = false;
      EnableListSize();
    }
    // Which size combo is usable follows the stored format, set after the radio clicks, which also
    // enable combos.
    values_.comboListSetSize.enabled = format == 0;
    values_.comboListSizeFormat.enabled = !values_.comboListSetSize.enabled;
  });
}

void TFoodQuestEdit::LoadListProperties() {
  // storedChoices_ marks the choices the opened section already had, up to the smaller of the two
  // lengths. A new section marks none.
  ZdTraced("LoadListProperties", kClass, [&] {
    values_.listChoices.Clear();
    const int32_t length = Bounded(section_->GetInt("Length", 0));
    const int32_t stored = IsNewSection() || !opened_ ? 0 : Bounded(opened_->GetInt("Length", 0));
    storedChoices_.assign(static_cast<size_t>(length), false);
    for (int32_t i = 1; i <= length && i <= stored; ++i)
      storedChoices_[static_cast<size_t>(i - 1)] = true;
    // Each item reads "N. " plus the choice's text, or the description of its food type when one
    // is named; a named type without a section raises.
    for (int32_t i = 1; i <= length; ++i) {
      const int32_t type = section_->GetInt(NumberedKey("Food Type Question", i), 0);
      std::string item = Text(i) + ". ";
      if (type <= 0) {
        item += section_->GetString(NumberedKey("Text", i), "Unnamed Choice");
      } else {
        const ZdIniSection* types = FindSection(*qdd_, NumberedKey("Food Type Question", type));
        if (!types || types->GetNumLines() == 0)
          ZdGenerateException("Error reading QDD file.  Food type section not found.", kClass);
        item += types->GetString("Description", "Name Not Specified");
      }
      values_.listChoices.Add(item);
    }
    if (values_.listChoices.Count() > 0) {
      values_.listChoices.SelectOnly(0);
      state_.currentChoice = 0;
      LoadChoiceProperties(1);
    } else {
      state_.currentChoice = -1;
    }
  });
}

void TFoodQuestEdit::LoadChoiceProperties(int32_t choice) {
  // choice is 1-based; outside the list nothing loads. The size column is reached through List
  // SizeN, which numbers a Size Column key.
  ZdTraced("LoadChoiceProperties", kClass, [&] {
    if (choice < 1 || choice > values_.listChoices.Count())
      return;
    const int32_t type = section_->GetInt(NumberedKey("Food Type Question", choice), 0);
    values_.ebChoiceFoodType.text = Shown(type);
    const std::string text = ChoiceText(values_.listChoices.items[choice - 1]);
    values_.groupboxChoiceProperties = "Properties of:  " + text;
    if (section_->FindKey("dBase Size") < 0) {
      values_.labChoiceSizeCol = "Serving size is coded in column:";
      values_.ebChoiceSizeCol.visible = true;
      const ZdString listSize = NumberedKey("List Size", choice).c_str();
      if (section_->FindKey(listSize) >= 0)
        values_.ebChoiceSizeCol.text =
            Shown(section_->GetInt(NumberedKey("Size Column", section_->GetInt(listSize, 0)), 0));
      else
        values_.ebChoiceSizeCol.text.clear();
    } else {
      values_.labChoiceSizeCol = "Serving size is not asked.";
      values_.ebChoiceSizeCol.visible = false;
    }
    values_.cbDefaultChoice.checked = section_->GetBool(NumberedKey("Is Default", choice), false);
    values_.listChoiceFoods.Clear();
    // A choice without stored foods shows none (a missing first food would read as food 000); one stored
    // without a name shows its foods.
    if (section_->FindKey(NumberedKey((std::string("Choice") + Text(choice) + " dBase Food").c_str(), 1)) < 0)
      return;
    opPickListReader names(context_.GetPickListName());
    const std::string prefix = std::string("Choice") + Text(choice) + " dBase Food";
    // Foods stop at the first id of 0 or less, except that a first id of 0 shows food 0 and stops.
    for (int32_t m = 1; m <= kMaxNumbered; ++m) {
      const ZdString key = NumberedKey(prefix.c_str(), m).c_str();
      const int32_t id = section_->GetInt(key, 0);
      if (m == 1 && id == 0) {
        values_.listChoiceFoods.Add(FoodText(0, &names));
        break;
      }
      if (id <= 0)
        break;
      values_.listChoiceFoods.Add(FoodText(id, &names));
    }
  });
}

void TFoodQuestEdit::LoadSummaryFoods() {
  ZdTraced("LoadSummaryFoods", kClass, [&] {
    // A summary's frequency column is its start column, locked once stored. A stored format of 0
    // leaves the combo's default.
    const int32_t column = section_->GetInt("Start Column", 0);
    values_.ebSummaryFreqColumn.text = Shown(column > 0 ? column : 0);
    values_.ebSummaryFreqColumn.enabled = column <= 0;
    const int32_t format = section_->GetInt("Frequency Format", 0);
    if (format > 0)
      values_.comboSummaryFreqFormat.index = ValidIndex(format - 1, values_.comboSummaryFreqFormat.items.size());
    // Read as the analysis reads it.
    if (opGroupAddsOther(section_->GetString("Up Adjust Option", ""))) {
      values_.rbGroupAddOther.checked = true;
      values_.rbGroupIncreaseAll.checked = false;
      const int32_t other = section_->GetInt("Other Food Id", -1);
      values_.lbGroupOther = other < 0 ? std::string() : FoodText(other);
    } else {
      values_.rbGroupIncreaseAll.checked = true;
      values_.rbGroupAddOther.checked = false;
    }
    values_.cbAdjustGroup.checked = section_->GetBool("Adjust", false);
    cbAdjustGroupClick();
    // Each numbered List is read as a format line of short members; member 0 is skipped.
    const int32_t lists = Bounded(section_->GetInt("Number of Lists", 0));
    TFqList& foods = values_.listSummaryFoods;
    // Each food once, however many lists name it.
    std::unordered_set<std::string> shown(foods.items.begin(), foods.items.end());
    opPickListReader names(context_.GetPickListName());
    for (int32_t j = 1; j <= lists; ++j) {
      ZdFormatLine line(section_->GetString(NumberedKey("List", j), ""), nullptr, 'S');
      for (const int16_t id : line.GetShortMembers()) {
        if (id == 0)
          continue;
        std::string food = FoodText(id, &names);
        if (shown.insert(food).second)
          foods.Add(food);
      }
    }
  });
}

bool TFoodQuestEdit::IsListOfChoices() const {
  // A section switched to a list of choices is new until Finish; its list columns say what it is.
  return state_.mode == fmFoodList || (state_.mode == fmNew && section_->GetInt("Start Column", 0) > 0);
}

int32_t TFoodQuestEdit::GetSelectFoodIndex() const {
  // Maps stored keys to the page 3 choice. A list of choices gives 3, algorithm 5 gives 2, any
  // other stored algorithm or a food type gives 1, and none gives 0.
  if (IsListOfChoices())
    return 3;
  const int16_t algorithm = GetPropAlg(ZdString(section_->GetString("Prop Algorithm", "")));
  const int32_t type = section_->GetInt("Food Type Question", 0);
  if (algorithm == 5)
    return 2;
  if (algorithm != 0 || type > 0)
    return 1;
  return 0;
}

int32_t TFoodQuestEdit::GetPropAlgIndex() const {
  // Maps stored keys to a proportion method index: codes 1 and 2 give standard, a food type gives
  // 1, codes 3 and 4 give soda and split, and anything else gives -1.
  const int16_t algorithm = GetPropAlg(ZdString(section_->GetString("Prop Algorithm", "")));
  const int32_t type = section_->GetInt("Food Type Question", 0);
  if (algorithm == 1 || algorithm == 2)
    return 0;
  if (type >= 1)
    return 1;
  if (algorithm == 3)
    return 2;
  if (algorithm == 4)
    return 3;
  return -1;
}

// ------------------------------------------------------------------------------- writers and removals

// The removals below name every key that goes and take them out of the section in one pass: a question of
// thousands of foods or proportion questions costs as much as reading it once, not once per line.

void TFoodQuestEdit::RemoveFoodLines() {
  // The count key goes too, so a section read afterwards sees no foods.
  const int32_t count = Bounded(section_->GetInt("Number dBase Foods", 0));
  std::vector<std::string> keys;
  keys.reserve(static_cast<size_t>(count) + 1);
  keys.emplace_back("Number dBase Foods");
  for (int32_t i = 1; i <= count; ++i)
    keys.push_back(NumberedKey("dBase Food", i).str());
  section_->RemoveLines(keys);
}

void TFoodQuestEdit::RemovePropLines() {
  const int32_t count = Bounded(section_->GetInt("Num Prop Questions", 0));
  // A question whose foods no longer come from a Food Type Question keeps no reference to one.
  std::vector<std::string> keys = {"Num Prop Questions", "Prop Algorithm", "Split Prop", "Food Type Question"};
  // Five numbered keys for each question.
  keys.reserve(keys.size() + 5 * static_cast<size_t>(count));
  for (int32_t i = 1; i <= count; ++i) {
    for (const char* word : {"Prop Text", "Prop Default Code", "Prop Column", "Prop Opposite", "Use Split"})
      keys.push_back(NumberedKey(word, i).str());
  }
  section_->RemoveLines(keys);
}

void TFoodQuestEdit::ChoiceKeys(int32_t choice, std::vector<std::string>& keys) const {
  // A choice's foods are gathered up to the first missing key, including the key that holds 0 or
  // less. Its type, size, text and default keys are added whether stored or not.
  const std::string prefix = "Choice" + Text(choice) + " dBase Food";
  for (int32_t m = 1; m <= kMaxNumbered; ++m) {
    NumberedKey key(prefix.c_str(), m);
    if (section_->FindKey(key) < 0)
      break;
    const int32_t id = section_->GetInt(key, 0);
    keys.push_back(key.str());
    if (id <= 0)
      break;
  }
  keys.push_back(NumberedKey("Food Type Question", choice).str());
  keys.push_back(NumberedKey("List Size", choice).str());
  keys.push_back(NumberedKey("Text", choice).str());
  // The default belongs to the choice: it moves with it and goes with it.
  keys.push_back(NumberedKey("Is Default", choice).str());
}

void TFoodQuestEdit::RemoveChoiceLines(int32_t choice) {
  std::vector<std::string> keys;
  ChoiceKeys(choice, keys);
  section_->RemoveLines(keys);
}

void TFoodQuestEdit::RemoveListSizeLines() {
  // Size Column keys are gathered up to the first one of 0 or less. Size Column1 is then set to 0,
  // so later readers find the list empty at once. Each choice's List Size key goes as well.
  std::vector<std::string> keys;
  for (int32_t j = 1; j <= kMaxNumbered; ++j) {
    NumberedKey key("Size Column", j);
    if (section_->GetInt(key, 0) <= 0)
      break;
    keys.push_back(key.str());
  }
  section_->RemoveLines(keys);
  section_->SetInt("Size Column1", 0);
  keys.clear();
  const int32_t length = Bounded(section_->GetInt("Length", 0));
  for (int32_t i = 1; i <= length; ++i)
    keys.push_back(NumberedKey("List Size", i).str());
  section_->RemoveLines(keys);
}

namespace {

// A proportion row's column and default code, as the writers need them.
int16_t RowColumn(const TFqRow& row) {
  // A row's column comes from its caption; a column of 0 means none was set and raises.
  const int16_t column = Col(row.caption);
  if (column == 0)
    ZdGenerateException("Proportion column not set.", kUpdateClass);
  return column;
}

int32_t RowDefault(const TFqRow& row, size_t index) {
  // The code sits in a hidden subitem; an empty one reads 0 and a negative one raises.
  const int32_t code = SignedNum(row.SubItem(index));
  if (code < 0)
    ZdGenerateException("Default proportion code not set.", kUpdateClass);
  return code;
}

}  // namespace

void TFoodQuestEdit::SetPropDefault(int32_t i, int32_t code) {
  // A default of 0 reads as a missing one: an edited question that had none gets none.
  if (code != 0 || IsNewSection() || !opened_ || opened_->FindKey(NumberedKey("Prop Default Code", i)) >= 0)
    section_->SetInt(NumberedKey("Prop Default Code", i), code);
}

// Prop lines and food lines are both rewritten from scratch each time.
void TFoodQuestEdit::UpdateStd() {
  ZdTraced("UpdateStd", kClass, [&] {
    // A deleted question leaves none of its keys behind.
    RemovePropLines();
    RemoveFoodLines();
    const TFqRows& rows = values_.lvStdProps;
    const int32_t n = rows.Count();
    section_->SetInt("Num Prop Questions", n);
    // Row i gives food i from subitem 1, its default from hidden subitem 2, and its column from
    // the caption.
    for (int32_t i = 1; i <= n; ++i) {
      const TFqRow& row = rows.rows[i - 1];
      section_->SetInt(NumberedKey("dBase Food", i), GetFoodID(row.SubItem(1).c_str()));
      SetPropDefault(i, RowDefault(row, 2));
      section_->SetInt(NumberedKey("Prop Column", i), RowColumn(row));
    }
    // Add To Other stores one more food than questions, the other food going last when named. The
    // count is n+1 either way.
    if (values_.rbAddToOther.checked) {
      if (!Trim(values_.lbOtherFood).empty())
        section_->SetInt(NumberedKey("dBase Food", n + 1), GetFoodID(values_.lbOtherFood.c_str()));
      section_->SetString("Prop Algorithm", "Standard");
      section_->SetInt("Number dBase Foods", n + 1);
    } else {
      section_->SetString("Prop Algorithm", "Standard, Adjusted");
      section_->SetInt("Number dBase Foods", n);
    }
  });
}

void TFoodQuestEdit::UpdateSplitProp() {
  ZdTraced("UpdateSplitProp", kClass, [&] {
    RemovePropLines();
    RemoveFoodLines();
    const TFqRows& rows = values_.lvSplitProps;
    section_->SetInt("Num Prop Questions", rows.Count());
    section_->SetString("Prop Algorithm", "Split");
    int32_t food = 0;
    // A row whose type text contains "SP" is the split question and has no foods. Other rows take
    // the next food, plus one more with Use Split when an alternate is named, matching the order
    // Load_S_Props reads.
    for (int32_t i = 1; i <= rows.Count(); ++i) {
      const TFqRow& row = rows.rows[i - 1];
      section_->SetInt(NumberedKey("Prop Column", i), RowColumn(row));
      SetPropDefault(i, RowDefault(row, 4));
      if (!Contains(row.SubItem(0), "SP")) {
        section_->SetInt(NumberedKey("dBase Food", ++food), GetFoodID(row.SubItem(2).c_str()));
        if (!Trim(row.SubItem(3)).empty()) {
          section_->SetInt(NumberedKey("dBase Food", ++food), GetFoodID(row.SubItem(3).c_str()));
          section_->SetBool(NumberedKey("Use Split", i), true);
        } else {
          section_->SetBool(NumberedKey("Use Split", i), false);
        }
      } else {
        section_->SetInt("Split Prop", i);
        section_->SetBool(NumberedKey("Use Split", i), false);
      }
    }
    section_->SetInt("Number dBase Foods", food);
  });
}

void TFoodQuestEdit::UpdateSodaFoods() {
  // The soda questions must already be in the section; the rows must number 2 to the power of
  // those questions, or it raises.
  ZdTraced("UpdateSodaFoods", kClass, [&] {
    RemoveFoodLines();
    const int32_t questions = section_->GetInt("Num Prop Questions", 0);
    const TFqRows& rows = values_.lvTypeFoods;
    if (questions < 0 || questions > 3 || rows.Count() != (1 << questions))
      ZdGenerateException("Invalid number of foods for a Soda Proportion Question", kClass);
    section_->SetInt("Number dBase Foods", rows.Count());
    for (int32_t j = 1; j <= rows.Count(); ++j)
      section_->SetInt(NumberedKey("dBase Food", j), GetFoodID(rows.rows[j - 1].SubItem(0).c_str()));
  });
}

void TFoodQuestEdit::UpdateTypeFoods() {
  // Needs at least one food and a chosen food type; the combo's 0-based index is stored 1-based.
  ZdTraced("UpdateTypeFoods", kClass, [&] {
    RemovePropLines();
    RemoveFoodLines();
    const TFqRows& rows = values_.lvTypeFoods;
    if (rows.Count() == 0)
      ZdGenerateException("Invalid number of foods for a Food Type Question", kClass);
    if (values_.comboFoodTypes.index < 0)
      ZdGenerateException("Invalid Food Type Question for this question.", kClass);
    section_->SetInt("Food Type Question", values_.comboFoodTypes.index + 1);
    section_->SetString("Prop Algorithm", "");
    section_->SetInt("Number dBase Foods", rows.Count());
    for (int32_t j = 1; j <= rows.Count(); ++j)
      section_->SetInt(NumberedKey("dBase Food", j), GetFoodID(rows.rows[j - 1].SubItem(0).c_str()));
  });
}

void TFoodQuestEdit::UpdateListProp() {
  // Foods are stored in list order. The marked food's 0-based position becomes the default code,
  // so a mark on the third food gives 2, and a list with no mark raises.
  ZdTraced("UpdateListProp", kClass, [&] {
    if (values_.rgSelectFoods != 2)
      ZdGenerateException("Invalid call to UpdateListProp", kClass);
    // A shorter list leaves no food of the old one behind.
    RemoveFoodLines();
    const TFqList& foods = values_.listFoods;
    section_->SetInt("Number dBase Foods", foods.Count());
    int32_t marked = -1;
    for (int32_t i = 1; i <= foods.Count(); ++i) {
      section_->SetInt(NumberedKey("dBase Food", i), GetFoodID(foods.items[i - 1].c_str()));
      if (!foods.items[i - 1].empty() && foods.items[i - 1][0] == '*')
        marked = i - 1;
    }
    section_->SetInt("Num Prop Questions", 1);
    section_->SetString("Prop Algorithm", "List");
    const int32_t column = Num(values_.ebListColumn.text);
    if (column == 0)
      ZdGenerateException("Proportion column not set.", kUpdateClass);
    section_->SetInt("Prop Column1", column);
    if (marked < 0)
      ZdGenerateException("Default proportion code not set.", kUpdateClass);
    SetPropDefault(1, marked);
  });
}

void TFoodQuestEdit::UpdateTypeSection() {
  // The skip column is written as 0 when the box is unchecked. Each proportion needs a
  // description. Add To Other writes the other food's description after them.
  ZdTraced("UpdateTypeSection", kClass, [&] {
    section_->SetString("Description", values_.ebName.text.c_str());
    section_->SetInt("Page", Num(values_.ebPageNum.text));
    section_->SetInt("Yes/No Column", values_.cbSkipQuest.checked ? Num(values_.ebSkipColumn.text) : 0);
    const TFqRows& rows = values_.lvFoodTypeProps;
    section_->SetInt("Num Prop Questions", rows.Count());
    if (values_.rbTypeAdjustTo1.checked)
      section_->SetString("Prop Algorithm", "Standard, Adjusted");
    else if (values_.rbTypeAddToOther.checked)
      section_->SetString("Prop Algorithm", "Standard");
    else
      ZdGenerateException("Invalid adjustment method.", kClass);
    for (int32_t i = 1; i <= rows.Count(); ++i) {
      const TFqRow& row = rows.rows[i - 1];
      const std::string description = Trim(row.SubItem(1));
      if (description.empty())
        ZdGenerateException("Food Description not set in Food Type Question", kClass);
      section_->SetString(NumberedKey("Prop Text", i), description.c_str());
      section_->SetInt(NumberedKey("Prop Column", i), RowColumn(row));
      SetPropDefault(i, RowDefault(row, 2));
    }
    if (values_.rbTypeAddToOther.checked) {
      const std::string other = Trim(values_.ebTypeOtherFoodText.text);
      if (other.empty())
        ZdGenerateException("Food Description not set for other food in Food Type Question", kClass);
      section_->SetString(NumberedKey("Prop Text", rows.Count() + 1), other.c_str());
    }
  });
}

bool TFoodQuestEdit::UpdateChoiceProperties(int32_t choice) {
  // Returns false only when a new size column is refused. choice is 1-based, and 0 or less raises.
  // The old size list and column are read before the choice's keys are removed, so a changed
  // column can be freed afterwards.
  return ZdTraced("UpdateChoiceProperties", kClass, [&] {
    if (choice < 1)
      ZdGenerateException("Invalid call to UpdateChoiceProperties", kClass);
    const bool asked = values_.rbListAskSize.checked;
    int32_t oldList = 0;
    int32_t oldColumn = 0;
    if (asked) {
      oldList = section_->GetInt(NumberedKey("List Size", choice), 0);
      if (oldList > 0)
        oldColumn = section_->GetInt(NumberedKey("Size Column", oldList), 0);
    }
    const bool hadDefault = section_->FindKey(NumberedKey("Is Default", choice)) >= 0;
    const bool hadType = section_->FindKey(NumberedKey("Food Type Question", choice)) >= 0;
    const bool hadText = section_->FindKey(NumberedKey("Text", choice)) >= 0;
    RemoveChoiceLines(choice);
    // Is Default is written when it was stored before or is now checked.
    if (hadDefault || values_.cbDefaultChoice.checked)
      section_->SetBool(NumberedKey("Is Default", choice), values_.cbDefaultChoice.checked);
    const std::string prefix = "Choice" + Text(choice) + " dBase Food";
    for (int32_t m = 1; m <= values_.listChoiceFoods.Count(); ++m)
      section_->SetInt(NumberedKey(prefix.c_str(), m), GetFoodID(values_.listChoiceFoods.items[m - 1].c_str()));
    // A choice that came without a food type or a text gets none written for it: it reads the same.
    const int32_t type = Num(values_.ebChoiceFoodType.text);
    if (type != 0 || hadType || !IsStoredChoice(choice - 1))
      section_->SetInt(NumberedKey("Food Type Question", choice), type);
    // An existing Size Column with the same value is reused. Otherwise the column is checked and
    // appended after the last one, for example becoming Size Column3 after two.
    if (asked) {
      const int32_t column = Num(values_.ebChoiceSizeCol.text);
      int32_t found = 0;
      int32_t count = 0;
      for (int32_t j = 1; j <= kMaxNumbered; ++j) {
        const int32_t value = section_->GetInt(NumberedKey("Size Column", j), 0);
        if (value <= 0)
          break;
        count = j;
        if (value == column && found == 0)
          found = j;
      }
      if (found > 0) {
        section_->SetInt(NumberedKey("List Size", choice), found);
      } else {
        if (!CallCheckNewColumn(static_cast<int16_t>(column), ctSize, "size column", 1, nullptr))
          return false;
        section_->SetInt(NumberedKey("Size Column", count + 1), column);
        section_->SetInt(NumberedKey("List Size", choice), count + 1);
      }
      if (column != oldColumn && oldColumn > 0)
        FreeUnusedSizeCol(oldList, oldColumn);
    }
    // The text is written unless it is a stored choice that had none and still reads "Unnamed
    // Choice".
    if (choice <= values_.listChoices.Count()) {
      const std::string& item = values_.listChoices.items[choice - 1];
      if (hadText || !IsStoredChoice(choice - 1) || item.find("Unnamed Choice") == std::string::npos)
        section_->SetString(NumberedKey("Text", choice), ChoiceText(item).c_str());
    }
    return true;
  });
}

void TFoodQuestEdit::ChangeOpenChoiceKey(int32_t a, int32_t b) {
  // a and b are 0-based rows; their stored foods swap as text, so an empty key on one side is
  // copied as empty.
  const ZdString first = NumberedKey("dBase Food", a + 1).c_str();
  const ZdString second = NumberedKey("dBase Food", b + 1).c_str();
  const std::string valueA = section_->GetString(first, "");
  const std::string valueB = section_->GetString(second, "");
  section_->SetString(first, valueB.c_str());
  section_->SetString(second, valueA.c_str());
}

void TFoodQuestEdit::SetDescription() {
  // Skip columns are not written for summaries. An open list writes its start column and length
  // here.
  ZdTraced("SetDescription", kClass, [&] {
    section_->SetString("Description", values_.ebName.text.c_str());
    // A page or skip question left out is not written into an edited section that had none: it reads the
    // same, and a question finished without a change is filed as it was.
    const bool fresh = IsNewSection();
    if (fresh || !Trim(values_.ebPageNum.text).empty() || section_->FindKey("Page") >= 0)
      section_->SetInt("Page", Num(values_.ebPageNum.text));
    if (state_.questionKind == fkOpenList) {
      section_->SetInt("Start Column", Num(values_.ebOpenStartColumn.text));
      section_->SetInt("Length", Num(values_.ebOpenLength.text));
    } else if (state_.questionKind != fkSummary) {
      if (fresh || values_.cbSkipQuest.checked || section_->FindKey("Yes/No Column") >= 0)
        section_->SetInt("Yes/No Column", values_.cbSkipQuest.checked ? Num(values_.ebSkipColumn.text) : 0);
    }
  });
}

void TFoodQuestEdit::SetFreqSize() {
  // All frequency keys are removed first, so a switch between Add Food and its own frequency
  // leaves none of the other's behind.
  ZdTraced("SetFreqSize", kClass, [&] {
    for (const char* key : {"Shared Freq Question", "Shared Prop Column", "Frequency Format", "Season Format",
                            "Frequency Length", "Frequency Column"})
      section_->RemoveLine(key);
    const int32_t base = values_.comboFoodQuests.index;
    if (state_.questionKind == fkAddFood && base >= 0 && static_cast<size_t>(base) < baseIds_.size()) {
      section_->SetInt("Shared Freq Question", baseIds_[base]);
      section_->SetInt("Shared Prop Column", values_.rbPropBaseFreq.checked ? Num(values_.ebAddFoodPropCol.text) : 0);
      section_->SetInt("Shared Default Code", values_.comboAddFoodDefaultProp.index);
    } else {
      section_->SetInt("Frequency Format", values_.comboFreqFormat.index + 1);
      section_->SetInt("Season Format", values_.comboSeason.index + 1);
      section_->SetInt("Frequency Length", Num(values_.ebFreqLength.text));
      section_->SetInt("Frequency Column", Num(values_.ebFreqColumn.text));
    }
    // Size keys change only when the size frame shows. An unchecked box stores column 0, and the
    // format is written only with a column.
    if (state_.frameSize) {
      section_->RemoveLine("Size Column");
      section_->RemoveLine("Size Format");
      const int32_t column = values_.cbSizePart.checked ? Num(values_.ebSizeColumn.text) : 0;
      section_->SetInt("Size Column", column);
      if (column > 0)
        section_->SetInt("Size Format", values_.comboSizeFormat.index + 1);
    }
  });
}

// ------------------------------------------------------------------------------------- row operations

TFqRow TFoodQuestEdit::StdPropRow(int16_t column, int32_t defaultIndex, const std::string& food) const {
  // Subitems are the default's text, the food and the hidden code; code 2 with no Prop Format
  // gives "0.5", the food, and "2".
  TFqRow row;
  row.caption = Shown(column);
  row.subItems = {DefaultText(defaultIndex), food, Text(defaultIndex)};
  return row;
}

TFqRow TFoodQuestEdit::SplitPropRow(int16_t column, int32_t defaultIndex, const std::string& mainFood,
                                    const std::string& alternate, bool isSplit) const {
  // The split question shows blanks for its foods, and its type text holds "SP", which
  // UpdateSplitProp looks for.
  TFqRow row;
  row.caption = Shown(column);
  row.subItems = {isSplit ? "Split Prop (SP)" : "Proportion (P)", DefaultText(defaultIndex),
                  isSplit ? " " : mainFood, isSplit ? " " : alternate, Text(defaultIndex)};
  return row;
}

TFqRow TFoodQuestEdit::FoodTypePropRow(int16_t column, int32_t defaultIndex,
                                       const std::string& description) const {
  // Same layout as a standard row, with the description in place of a food.
  TFqRow row;
  row.caption = Shown(column);
  row.subItems = {DefaultText(defaultIndex), description, Text(defaultIndex)};
  return row;
}

void TFoodQuestEdit::AddStdProp(int16_t column, int32_t defaultIndex, const std::string& food) {
  // Rows added one at a time keep column order.
  InsertByColumn(values_.lvStdProps, StdPropRow(column, defaultIndex, food));
}

void TFoodQuestEdit::AddSplitProp(int16_t column, int32_t defaultIndex, const std::string& mainFood,
                                  const std::string& alternate, bool isSplit) {
  // Edit and Delete follow whether a split row is selected after the insert moves the selection.
  InsertByColumn(values_.lvSplitProps, SplitPropRow(column, defaultIndex, mainFood, alternate, isSplit));
  values_.pbEditSplitProp.enabled = values_.pbDeleteSplitProp.enabled = values_.lvSplitProps.selected >= 0;
}

void TFoodQuestEdit::AddFoodTypeProp(int16_t column, int32_t defaultIndex, const std::string& description) {
  InsertByColumn(values_.lvFoodTypeProps, FoodTypePropRow(column, defaultIndex, description));
}

void TFoodQuestEdit::AddSodaQuest(int16_t column, int32_t defaultIndex, const std::string& text,
                                  const std::string& opposite, int32_t row) {
  // Only the three soda rows exist, so other row numbers are ignored. A column of 0 or less shows
  // empty.
  if (row < 1 || row > 3)
    return;
  values_.ebSodaCol[row - 1].text = column > 0 ? Text(column) : std::string();
  values_.comboSodaDefault[row - 1].index = ValidIndex(defaultIndex, values_.comboSodaDefault[row - 1].items.size());
  values_.ebSodaText[row - 1].text = text;
  values_.ebSodaAlt[row - 1].text = opposite;
}

void TFoodQuestEdit::AddSodaFood(const std::string& food) {
  // The row starts without a caption; AdjustSodaFoods gives it one.
  TFqRow row;
  row.subItems.push_back(food);
  values_.lvTypeFoods.rows.push_back(std::move(row));
}

void TFoodQuestEdit::AdjustSodaFoods() {
  // A third column makes three questions, otherwise two, so four or eight foods. Stored foods are
  // dropped when their count differs. Rows are rebuilt empty only when their count differs, so
  // foods already chosen survive a change of text.
  ZdTraced("AdjustSodaFoods", kClass, [&] {
    const int32_t questions = Num(values_.ebSodaCol[2].text) != 0 ? 3 : 2;
    const int32_t count = 1 << questions;
    if (section_->GetInt("Number dBase Foods", 0) != count)
      RemoveFoodLines();
    TFqRows& rows = values_.lvTypeFoods;
    if (rows.Count() != count) {
      rows.Clear();
      for (int32_t r = 0; r < count; ++r)
        AddSodaFood("");
    }
    std::vector<std::string> asked;
    std::vector<std::string> opposites;
    for (int32_t j = 0; j < questions; ++j) {
      asked.push_back(values_.ebSodaText[j].text);
      opposites.push_back(values_.ebSodaAlt[j].text);
    }
    const std::vector<std::string> captions = opSodaCaptions(asked, opposites);
    for (int32_t r = 0; r < count; ++r)
      rows.rows[r].caption = captions[r];
    rows.selected = rows.focused = 0;
  });
}

void TFoodQuestEdit::AdjustFoodTypeFoods() {
  ZdTraced("AdjustFoodTypeFoods", kClass, [&] {
    // The food type is the combo's index plus one, and none raises. "Standard" asks for one food
    // beyond its questions and "Standard, Adjusted" for exactly as many; any other algorithm
    // raises.
    const int32_t type = values_.comboFoodTypes.index + 1;
    if (type <= 0)
      ZdGenerateException("Food Type Question not selected", kClass);
    const ZdIniSection* types = FindSection(*qdd_, NumberedKey("Food Type Question", type));
    if (!types || types->GetNumLines() == 0)
      ZdGenerateException("Food Type Question section not found.", kClass);
    const int32_t questions = Bounded(types->GetInt("Num Prop Questions", 0));
    const std::string algorithm = types->GetString("Prop Algorithm", "");
    int32_t count = 0;
    if (algorithm == "Standard")
      count = questions + 1;
    else if (algorithm == "Standard, Adjusted")
      count = questions;
    else
      ZdGenerateException("Error in Food Type Question - invalid algorithm", kClass);
    TFqRows& rows = values_.lvTypeFoods;
    // Too many rows start over. Each row then takes the type's text as caption and the section's
    // stored food in its position.
    if (rows.Count() > count)
      rows.Clear();
    while (rows.Count() < count)
      AddSodaFood("");
    opPickListReader names(context_.GetPickListName());
    for (int32_t i = 1; i <= count; ++i) {
      const std::string caption = types->GetString(NumberedKey("Prop Text", i), "");
      if (caption.empty())
        ZdGenerateException("Error in Food Type Question - no description text.", kClass);
      TFqRow& row = rows.rows[i - 1];
      row.caption = caption;
      row.subItems.resize(1);
      row.subItems[0] = FoodText(section_->GetInt(NumberedKey("dBase Food", i), 0), &names);
    }
    if (rows.selected >= rows.Count())
      rows.selected = -1;
  });
}

void TFoodQuestEdit::AdjustFoodListFoods() {
  // Writes the length and start column typed on page 5 and pads choices as "N. Unnamed Choice".
  // Choices past the length are taken from the last one back, and their keys gathered.
  ZdTraced("AdjustFoodListFoods", kClass, [&] {
    const int32_t length = Bounded(Num(values_.ebFoodListLength.text));
    section_->SetInt("Length", length);
    section_->SetInt("Start Column", Num(values_.ebFoodListColumn.text));
    TFqList& choices = values_.listChoices;
    while (choices.Count() < length)
      choices.Add(Text(choices.Count() + 1) + ". Unnamed Choice");
    // The choices past the new length go, all in one removal.
    std::vector<std::string> gone;
    while (choices.Count() > length) {
      ChoiceKeys(choices.Count(), gone);
      choices.Delete(choices.Count() - 1);
    }
    section_->RemoveLines(gone);
    storedChoices_.resize(static_cast<size_t>(length), false);
    section_->RemoveLine("dBase Size");
    section_->RemoveLine("Size Format");
    // Exactly one size key is written back, following the radio.
    if (values_.rbListSetSize.checked)
      section_->SetInt("dBase Size", values_.comboListSetSize.index);
    if (values_.rbListAskSize.checked)
      section_->SetInt("Size Format", values_.comboListSizeFormat.index + 1);
  });
}

void TFoodQuestEdit::SwitchQuestType() {
  // Page 4 values are loaded before the clear so that they, and the description, are written into
  // the blank "New Section".
  ZdTraced("SwitchQuestType", kClass, [&] {
    LoadFreqSize(true);
    section_->ClearSection();
    section_->SetName("New Section");
    SetDescription();
    SetFreqSize();
    state_.mode = fmNew;
  });
}

// ------------------------------------------------------------------------------------------------ columns

bool TFoodQuestEdit::CallCheckNewColumn(int16_t first, ColumnType purpose, const char* description, int16_t count,
                                        char* outcome) {
  // A refused column starts as the outcome. An inserted column clears the highest page reached so
  // later pages load again. outcome may be null.
  return ZdTraced("CallCheckNewColumn", kClass, [&] {
    char code = ocRefused;
    const bool granted = NewSectionColumn(map_.get(), section_.get(), first, purpose, description, count, &code);
    if (code == ocInserted)
      state_.highestPage = 0;
    if (outcome)
      *outcome = code;
    return granted;
  });
}

void TFoodQuestEdit::FreeUnusedSizeCol(int32_t list, int32_t column) {
  // list and column must both be set. Nothing changes unless sizes are asked and no choice still
  // points at the list.
  ZdTraced("FreeUnusedSizeCol", kClass, [&] {
    if (list == 0 || column == 0)
      ZdGenerateException("Invalid call to FreeUnusedSizeCol.", kClass);
    if (!values_.rbListAskSize.checked)
      return;
    const int32_t choices = values_.listChoices.Count();
    for (int32_t i = 1; i <= choices; ++i)
      if (section_->GetInt(NumberedKey("List Size", i), 0) == list)
        return;
    // A column left unused in the map becomes an empty field, and the map is loaded again to
    // match.
    if (map_->GetType(static_cast<int16_t>(column)) == ctNotUsed) {
      const std::string text =
          "Column " + Text(column) + " is no longer being used.  This column will be assigned to an Empty Field.";
      Box(text.c_str(), "Notice", orvButtons::OK, orvIcon::Information);
      CreateEmpty(static_cast<int16_t>(column), 1, qdd_);
      map_->LoadFromFile(qdd_);
    }
    // The later size columns move down one number, so that the numbers stay without a gap.
    int32_t j = list;
    // For example, with Size Columns 40, 41, 42 and list 2 freed, Size Column2 becomes 42, Size
    // Column3 goes, and a List Size of 3 becomes 2.
    for (; j < kMaxNumbered; ++j) {
      const int32_t next = section_->GetInt(NumberedKey("Size Column", j + 1), 0);
      if (next <= 0)
        break;
      section_->SetInt(NumberedKey("Size Column", j), next);
    }
    section_->RemoveLine(NumberedKey("Size Column", j));
    for (int32_t i = 1; i <= choices; ++i) {
      const ZdString key = NumberedKey("List Size", i).c_str();
      if (section_->FindKey(key) < 0)
        continue;
      const int32_t value = section_->GetInt(key, 0);
      if (value > list)
        section_->SetInt(key, value - 1);
    }
  });
}
