/*
 * Models a supplement question wizard without a window, for three kinds of question. A single
 * question is built on one estimate, a multi question sets amounts of every estimate per
 * definition, and a list question has choices. working_ is the section being built, opened_ is a
 * snapshot of it as opened, and loadedEstimate_ is the estimate a new single question took out of
 * the scratch file; pages_ holds every page's texts and enabled flags. AddSection or EditSection
 * must come first, since they set the scratch file. Next and Back move through pages 1 to 5 by way
 * of SetFrame, checking each page, and Finish saves by kind through opFileEditedSection. map_ is
 * reloaded after each change to the file.
 */
#include "opSuppWizard.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "ZdException.h"
#include "ZdString.h"
#include "opListChoice.h"
#include "opSuppEstimates.h"
#include "opUtil.h"
#include "orvUtil.h"
#include "orvWindowServices.h"
#include "quRegistry.h"

namespace {

const char kClass[] = "TformSupplement";
const char kCaption[] = "Supplement Question Wizard";
// The name a working section carries until it is filed; SaveSingle tests for it to give a new
// single question its number.
const char kNewSection[] = "[New Section]";

std::string Trimmed(const std::string& text) { return std::string(ZdTrimmed(text)); }

std::string Number(int32_t value) { return std::to_string(value); }

// The count of a numbered kind in [Questionnaire], 0 when missing; a loop bound.
int32_t KindCount(ZdIniFile& qdd, const char* kind) {
  const ZdIniSection* questionnaire = FindSection(qdd, "Questionnaire");
  const int32_t count =
      questionnaire ? questionnaire->GetInt((std::string("Number of ") + kind + "s").c_str(), 0) : 0;
  return std::clamp<int32_t>(count, 0, INT16_MAX);
}

// A stored format number as a list position: number n is item n - 1; fallback for 0, missing or unknown.
int FormatIndex(int32_t number, size_t items, int fallback) {
  return number > 0 && static_cast<size_t>(number) <= items ? number - 1 : fallback;
}

}  // namespace

// --------------------------------------------------------------------------------------------- helpers

int16_t opColumnValue(const std::string& text) {
  const std::string digits = Trimmed(text);
  if (digits.empty() || digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), [](char c) {
        return c >= '0' && c <= '9';
      }))
    return 0;
  return static_cast<int16_t>(std::min<long>(std::stol(digits), INT16_MAX));
}

// Allows only digits, backspace and the decimal point; a minus sign never gets through.
bool opValidFloatGridKey(char key) { return (key >= '0' && key <= '9') || key == '\b' || key == '.'; }

bool opFreqLengthKey(char key) { return key == '1' || key == '2'; }

// True when quStrToD parses the trimmed text to a value not below 0.
bool opValidAmount(const std::string& text) {
  double value = 0;
  return quStrToD(Trimmed(text).c_str(), &value) && value >= 0;
}

// Each next code adds one to the first character of the previous code, e.g. start "1" with 3 rows
// gives "1", "2", "3". A missing or empty start begins at "0".
std::vector<std::string> opResponseCodes(const char* startCode, int32_t rows) {
  std::string code = startCode && *startCode ? startCode : "0";
  std::vector<std::string> codes;
  for (int32_t i = 0; i < rows; ++i) {
    codes.push_back(code);
    code[0] = static_cast<char>(code[0] + 1);
  }
  return codes;
}

// ------------------------------------------------------------------------------------------ the wizard

TSupplementWizard::TSupplementWizard() : working_(kNewSection), map_(std::make_unique<TVerify>()) { ClearAll(); }

TSupplementWizard::~TSupplementWizard() = default;

// Gives 0 before a scratch file is set, so loops over the estimates do nothing.
int32_t TSupplementWizard::EstimateCount() const { return qdd_ ? KindCount(*qdd_, "Single Supplement") : 0; }

// A missing or empty "Start Code" in [Line Format] falls back to "0".
std::string TSupplementWizard::StartCode() const {
  const ZdIniSection* line = qdd_ ? FindSection(*qdd_, "Line Format") : nullptr;
  std::string code = line ? line->GetString("Start Code", "0") : "0";
  return code.empty() ? "0" : code;
}

void TSupplementWizard::ShowError(ZdException& e, const char* handler) {
  e.AddCallpath(handler, kClass, nullptr);
  orvShowFailure(e);
}

// It returns false so a check can end with return Refuse(...).
bool TSupplementWizard::Refuse(const char* text, const char* caption) {
  orvGetWindowServices().MessageBox(text, caption, orvButtons::OK, orvIcon::Error);
  return false;
}

// Resets everything but the scratch file and its lists, and ends on page 1.
void TSupplementWizard::ClearAll() {
  ZdTraced("ClearAll()", kClass, [&] {
    TSuppPages& p = pages_;
    p.caption = kCaption;
    editing_ = single_ = false;
    working_.ClearSection();
    working_.SetName(kNewSection);
    loadedEstimate_.reset();
    opened_.reset();
    openedAt_ = -1;
    filledKind_ = -1;
    // ClearTypeQuest
    p.kind = static_cast<int>(opSuppKind::Multi);
    p.supplement = -1;
    SelectHelpPanel();
    p.description = {"", true};
    p.page = {"", true};
    p.multiAmountNames.clear();
    p.multiAmounts.clear();
    ClearLaterPages();
    p.listColumnGroup = false;
    p.typeGroup = true;
    p.amountGroup = false;
    SetFrame(1);
  });
}

// Clears the pages after the first while keeping the lists loaded from the file (formats, estimate
// names).
void TSupplementWizard::ClearLaterPages() {
  TSuppPages& p = pages_;
  p.skip = false;
  p.skipColumn = {"", false};
  p.listNumChoices = {"", true};
  p.listStart = {"", true};
  p.freqLength = {"2", true};
  p.freqColumn = {"", true};
  // The first frequency format is chosen when there is one; -1 means none.
  p.freqFormat = p.freqFormats.empty() ? -1 : 0;
  p.type = false;
  p.typeQuestion = {"", false};
  p.typeColumn = {"", false};
  p.numTypeAnswers = {"", false};
  p.amountColumn = {"", true};
  p.numAmount = {"1", true};
  p.durationSingle = p.durationMulti = false;
  p.singleDurationCol = {"", false};
  p.multiDurationCol = {"", false};
  p.singleDurationFormatEnabled = p.multiDurationFormatEnabled = false;
  p.choices.clear();
  p.choice = -1;
  std::fill(p.multiAmounts.begin(), p.multiAmounts.end(), "0");
  p.multiAmountsVisible = false;
  p.codes.clear();
  p.amounts.clear();
  p.amountHeader.clear();
  p.defaultSizeText.clear();
  // The content grid: its amounts "0", its definition columns named.
  p.content.assign(p.content.empty() ? 1 : p.content.size(), std::vector<std::string>(p.contentNames.size(), "0"));
  // With the type question off, this leaves one definition and the spin field disabled.
  ebNumTypeAnswersChange();
}

// The scratch file is stored before any loader runs, since each loader throws without it.
void TSupplementWizard::AddSection(ZdIniFile* scratch) {
  ZdTraced("AddSection()", kClass, [&] {
    if (!scratch || !map_)
      ZdGenerateException("Error calling AddSection", kClass);
    ClearAll();
    working_.SetName("New Section");
    qdd_ = scratch;
    map_->LoadFromFile(qdd_);
    const std::vector<ZdString> formats = LoadFreqFormats(qdd_);
    pages_.freqFormats.assign(formats.begin(), formats.end());
    // No frequency format is chosen yet for a new question, unlike ClearLaterPages, which picks
    // the first.
    pages_.freqFormat = -1;
    LoadComboDurationFormat();
    // The names are cleared so that LoadComboSupplements rebuilds the content rows from the file.
    pages_.contentNames.clear();
    LoadComboSupplements();
    // A new question's amounts start at 0.
    for (auto& column : pages_.content)
      std::fill(column.begin(), column.end(), "0");
  });
}

// position is where the section sits in the file. A single question replaces it with the position
// DeleteSection reports.
void TSupplementWizard::EditSection(const ZdIniSection* section, ZdIniFile* scratch, int32_t position) {
  ZdTraced("EditSection()", kClass, [&] {
    if (!section || !scratch || !map_)
      ZdGenerateException("Error calling EditSection", kClass);
    ClearAll();
    working_ = *section;
    // opened_ keeps the section as it was, for opFileEditedSection to replace it on save.
    opened_ = std::make_unique<ZdIniSection>(*section);
    openedAt_ = position;
    qdd_ = scratch;
    pages_.contentNames.clear();
    LoadComboSupplements();
    for (auto& column : pages_.content)
      std::fill(column.begin(), column.end(), "0");
    editing_ = true;
    pages_.page.text = working_.GetString("Page", "");
    const std::string skip = working_.GetString("Yes/No Column", "");
    // Any nonzero column turns the skip on; the stored text is shown as it is.
    if (working_.GetInt("Yes/No Column", 0) != 0) {
      pages_.skip = true;
      pages_.skipColumn = {skip, true};
    } else {
      pages_.skip = false;
      pages_.skipColumn = {"", false};
    }
    // The kind comes from the section name: "[List..." is a list, a name without "Single
    // Supplement" is a multi question, and the rest are single questions.
    const std::string name = working_.GetName();
    if (name.compare(0, 5, "[List") == 0) {
      LoadList();
    } else if (name.find("Single Supplement") == std::string::npos) {
      LoadMulti();
    } else {
      // A single question's section is the estimate itself. It is taken out of the file here, and
      // its position is kept for filing it back.
      openedAt_ = DeleteSection(working_.GetString("Description", ""), qdd_, true);
      LoadSingle();
    }
    // The map is reloaded after the possible deletion so it matches the file as it now stands.
    map_->LoadFromFile(qdd_);
    // filledKind_ records the kind the later pages were filled for; Next on page 1 compares
    // against it.
    filledKind_ = pages_.kind;
  });
}

// ------------------------------------------------------------------------------------------ the pages

void TSupplementWizard::SetFrame(int16_t page) {
  // Every button flag is cleared first, so each case sets only the buttons its page offers.
  ZdTraced("SetFrame(short)", kClass, [&] {
    TSuppPages& p = pages_;
    p.back = p.next = p.finish = false;
    switch (page) {
      case 1:
        p.frame = opSuppFrame::Type;
        p.next = true;
        break;
      case 2:
        p.frame = opSuppFrame::Description;
        // Back is off while editing, since the kind of an existing question cannot be changed on
        // page 1.
        p.back = !editing_;
        p.next = true;
        // Once the list's start column holds text, it stays locked.
        if (!Trimmed(p.listStart.text).empty())
          p.listStart.enabled = false;
        break;
      case 3:
        p.back = true;
        // A list question ends on its choices page. The other kinds go on to frequency, whose
        // column fields open only when the section has no column stored.
        if (Kind() == opSuppKind::List) {
          p.frame = opSuppFrame::Choices;
          p.finish = true;
          p.choice = p.choices.empty() ? -1 : 0;
          p.multiAmountsVisible = false;
          if (p.choice >= 0)
            LoadChoiceProperties(p.choice);
        } else {
          p.frame = opSuppFrame::Frequency;
          p.next = true;
          p.freqColumn.enabled = working_.GetInt("Frequency Column", 0) < 1;
          EnableTypeControls();
          p.amountColumn.enabled = working_.GetInt("Size Column", 0) < 1;
        }
        break;
      case 4:
        p.back = true;
        // A single question ends on the amounts page; a multi question goes on to the content grid
        // and then to duration on page 5.
        if (single_) {
          p.frame = opSuppFrame::Amounts;
          p.finish = true;
        } else {
          p.frame = opSuppFrame::Content;
          p.next = true;
        }
        break;
      case 5:
        p.frame = opSuppFrame::Duration;
        p.back = true;
        p.finish = true;
        break;
      // An unknown page throws before pageNumber changes, so the wizard stays on its page.
      default:
        ZdGenerateException("Invalid call to SetFrame(short)", kClass);
    }
    // Set last, so the recorded page changes only after the case succeeded.
    p.pageNumber = page;
  });
}

void TSupplementWizard::SetMulti() {
  pages_.kind = static_cast<int>(opSuppKind::Multi);
  pages_.listColumnGroup = false;
  pages_.typeGroup = true;
  pages_.amountGroup = false;
  single_ = false;
}

void TSupplementWizard::SetSingle() {
  pages_.kind = static_cast<int>(opSuppKind::Single);
  pages_.listColumnGroup = false;
  pages_.typeGroup = false;
  pages_.amountGroup = true;
  single_ = true;
}

// Only the list group changes here; single_ and the other groups keep their state.
void TSupplementWizard::SetList() {
  pages_.kind = static_cast<int>(opSuppKind::List);
  pages_.listColumnGroup = true;
}

void TSupplementWizard::SelectHelpPanel() {
  ZdTraced("SelectHelpPanel()", kClass, [&] {
    if (pages_.kind < 0 || pages_.kind > 2)
      ZdGenerateException("Need code to handle new item in SelectHelpPanel", kClass);
    pages_.helpPanel = pages_.kind;
  });
}

void TSupplementWizard::EnableTypeControls() {
  // The type column stays locked when the section already stores one.
  pages_.typeColumn.enabled = pages_.type && working_.GetInt("Type Column1", 0) <= 0;
  pages_.typeQuestion.enabled = pages_.type;
  pages_.numTypeAnswers.enabled = pages_.type;
}

// Keeps d definitions of one row per estimate name. Definitions that already existed keep their
// values, with new rows empty, while new definitions are all "0". E.g. going from 1 to 3 adds two
// columns of "0" headed "Definition 2" and "Definition 3".
void TSupplementWizard::ResizeContent(int32_t d) {
  TSuppPages& p = pages_;
  const size_t rows = p.contentNames.size();
  const size_t old = p.content.size();
  p.content.resize(static_cast<size_t>(d));
  for (size_t i = 0; i < p.content.size(); ++i) {
    if (i >= old)
      p.content[i].assign(rows, "0");
    else
      p.content[i].resize(rows);
  }
  p.contentHeaders.clear();
  for (int32_t i = 1; i <= d; ++i)
    p.contentHeaders.push_back("Definition " + Number(i));
}

void TSupplementWizard::ChangeAmount() {
  ZdTraced("ChangeAmount()", kClass, [&] {
    if (!qdd_)
      ZdGenerateException("Invalid call -- gpQDDCopy not set.", kClass);
    // A missing, invalid or zero row count becomes one row.
    int32_t rows = opColumnValue(pages_.numAmount.text);
    if (rows <= 0)
      rows = 1;
    pages_.codes = opResponseCodes(StartCode().c_str(), rows);
    // Existing amounts keep their rows, new rows get "0", and surplus rows are dropped.
    pages_.amounts.resize(static_cast<size_t>(rows), "0");
    SetLabDefaultSize();
  });
}

void TSupplementWizard::SetLabDefaultSize() {
  pages_.defaultSizeText = std::string("The default amount for ") + working_.GetString("Description", "") +
                           " will be used if the respondent skips the question.\n\n" + "Default amount:  " +
                           working_.GetString("Default Size", "0") + " " + working_.GetString("Unit", "");
}

void TSupplementWizard::ReloadColumns() {
  TSuppPages& p = pages_;
  // Only columns the section holds: their fields cannot be retyped, so they show what was typed, moved
  // with the record. The skip column and the list's start are the description page's own concern.
  auto show = [&](TSuppEdit& edit, const char* key) {
    // Stored columns of 0 or less leave the typed text as it is.
    const int32_t column = working_.GetInt(key, 0);
    if (column > 0)
      edit.text = Number(column);
  };
  show(p.freqColumn, "Frequency Column");
  if (single_)
    show(p.amountColumn, "Size Column");
  if (p.type)
    show(p.typeColumn, "Type Column1");
  if (single_ && p.durationSingle)
    show(p.singleDurationCol, "Duration Column");
  if (!single_ && p.durationMulti)
    show(p.multiDurationCol, "Duration Column");
}

// ------------------------------------------------------------------------------------------- handlers

void TSupplementWizard::listTypeClick() {
  try {
    SelectHelpPanel();
    // A single question's name comes from its estimate, so the description box is off for it.
    pages_.description.enabled = Kind() != opSuppKind::Single;
  } catch (ZdException& e) {
    ShowError(e, "listTypeClick()");
  }
}

void TSupplementWizard::cbSkipQuestClick() {
  const int32_t stored = working_.GetInt("Yes/No Column", 0);
  pages_.skipColumn.enabled = pages_.skip;
  // Turning the skip on shows the stored column if there is one; off clears the text.
  pages_.skipColumn.text = pages_.skip && stored > 0 ? Number(stored) : "";
}

void TSupplementWizard::cbTypeClick() {
  EnableTypeControls();
  const int32_t stored = working_.GetInt("Type Column1", 0);
  pages_.typeColumn.text = pages_.type && stored > 0 ? Number(stored) : "";
  // Turning the type question off clears its texts and shrinks the content grid back to one
  // definition.
  if (!pages_.type) {
    pages_.typeQuestion.text.clear();
    pages_.numTypeAnswers.text.clear();
    ebNumTypeAnswersChange();
  }
}

// E.g. with the type question on and "3" answers, the spin field runs 1 .. 3 and the grid has 3
// definitions. An empty or "0" count disables the spin field and leaves 1 definition.
void TSupplementWizard::ebNumTypeAnswersChange() {
  TSuppPages& p = pages_;
  p.typeDefaultEnabled = true;
  int32_t d = 1;
  if (p.type) {
    d = opColumnValue(p.numTypeAnswers.text);
    p.typeDefaultMax = d;
    if (d <= 0) {
      p.typeDefaultMax = p.typeDefault = 1;
      p.typeDefaultEnabled = false;
      d = 1;
    }
    // The content page's text names the type question as it stands at this call.
    p.contentText = "Specify the amount of each supplement in each multi-vitamin definition.  There is one definition "
                    "for each response to the content question for " +
                    p.typeQuestion.text;
  } else {
    p.typeDefaultMax = p.typeDefault = 1;
    p.typeDefaultEnabled = false;
    p.contentText = "Specify the amount of each supplement in this multi-vitamin.";
  }
  // The spin field keeps its value within its limits.
  p.typeDefault = std::clamp(p.typeDefault, 1, std::max(1, p.typeDefaultMax));
  ResizeContent(d);
}

void TSupplementWizard::cbDurationSingleClick() {
  const int32_t stored = working_.GetInt("Duration Column", 0);
  // The duration column is editable only when none is stored; a stored one is shown and locked,
  // together with its format.
  const bool on = pages_.durationSingle && stored <= 0;
  pages_.singleDurationCol.enabled = on;
  pages_.singleDurationFormatEnabled = on;
  pages_.singleDurationCol.text = pages_.durationSingle && stored > 0 ? Number(stored) : "";
}

void TSupplementWizard::cbDurationMultiClick() {
  const int32_t stored = working_.GetInt("Duration Column", 0);
  const bool on = pages_.durationMulti && stored <= 0;
  pages_.multiDurationCol.enabled = on;
  pages_.multiDurationFormatEnabled = on;
  pages_.multiDurationCol.text = pages_.durationMulti && stored > 0 ? Number(stored) : "";
}

bool TSupplementWizard::pbNextClick() {
  // The page is kept before the try, so the handler can return to it after a failure.
  const int16_t page = static_cast<int16_t>(pages_.pageNumber);
  try {
    switch (page) {
      case 1: {
        const opSuppKind kind = Kind();
        if (kind == opSuppKind::Single && !CheckSupplementType())
          return false;
        // Another kind, or another estimate, starts the later pages afresh.
        bool restart = filledKind_ >= 0 && filledKind_ != pages_.kind;
        if (kind == opSuppKind::Single && loadedEstimate_) {
          const std::string chosen =
              pages_.supplement >= 0 ? Trimmed(pages_.supplements[static_cast<size_t>(pages_.supplement)]) : "";
          restart = restart || chosen != working_.GetString("Description", "");
        }
        // The release comes before LoadSingle, so LoadSingle finds an empty "Description" and
        // takes out the newly chosen estimate.
        if (restart)
          ReleaseLoadedEstimate();
        filledKind_ = pages_.kind;
        SetFrame(2);
        if (kind == opSuppKind::Single)
          LoadSingle();
        else if (kind == opSuppKind::List)
          SetList();
        else
          SetMulti();
        return true;
      }
      case 2:
        if (!CheckDescription())
          return false;
        SetFrame(3);
        return true;
      case 3:
        if (!CheckFreq())
          return false;
        SetFrame(4);
        return true;
      case 4:
        // The default definition must be 1 or more before the grid's amounts are checked.
        if (pages_.typeDefault <= 0)
          return Refuse("Please choose a default definition.");
        if (!CheckContentAmounts())
          return false;
        SetFrame(5);
        return true;
      default:
        return false;
    }
  } catch (ZdException& e) {
    ShowError(e, "pbNextClick()");
    // After a failure the wizard goes back to the page it was on; a second failure in doing so is
    // ignored so that only the first error is shown.
    try {
      if (pages_.pageNumber != page)
        SetFrame(page);
    } catch (ZdException&) {
    }
    return false;
  }
}

// On page 1 or an unknown page, Back does nothing.
void TSupplementWizard::pbBackClick() {
  try {
    switch (pages_.pageNumber) {
      case 2: SetFrame(1); break;
      case 3: SetFrame(2); break;
      case 4: SetFrame(3); break;
      case 5: SetFrame(4); break;
      default: break;
    }
  } catch (ZdException& e) {
    ShowError(e, "pbBackClick()");
  }
}

bool TSupplementWizard::pbFinishClick() {
  try {
    // A list question is saved with no checks of the amount or duration pages.
    if (Kind() == opSuppKind::List) {
      SaveList();
      return true;
    }
    // Only a single question has daily amounts to check; both kinds check duration before anything
    // is written.
    if (single_ && !CheckDailyAmounts())
      return false;
    if (!CheckDuration())
      return false;
    if (single_)
      SaveSingle();
    else
      SaveMultiple();
    return true;
  } catch (ZdException& e) {
    ShowError(e, "pbFinishClick()");
    return false;
  }
}

bool TSupplementWizard::pbCancelClick() {
  // Return keeps what was entered: No is the default button.
  return orvGetWindowServices().MessageBox(
             "Do you want to cancel all changes made to this variable and any change to the list of supplement "
             "variables?",
             "Confirm", orvButtons::YesNo, orvIcon::Question, orvAnswer::No) == orvAnswer::Yes;
}

// ---------------------------------------------------------------------------------- the loaded estimate

void TSupplementWizard::ReleaseLoadedEstimate() {
  ZdTraced("ReleaseLoadedEstimate()", kClass, [&] {
    if (!qdd_)
      ZdGenerateException("Error calling ReleaseLoadedEstimate", kClass);
    // The columns this question claimed so far.
    std::vector<int16_t> claimed;
    // Adds count columns from the column stored at key, e.g. "Frequency Column" 12 with "Frequency
    // Length" 2 adds 12 and 13. Keys of 0 or less add nothing.
    auto add = [&](const char* key, int32_t count) {
      const int32_t first = working_.GetInt(key, 0);
      for (int32_t c = first; first > 0 && c < first + count && c <= INT16_MAX; ++c)
        claimed.push_back(static_cast<int16_t>(c));
    };
    add("Yes/No Column", 1);
    add("Frequency Column", working_.GetInt("Frequency Length", 1) == 2 ? 2 : 1);
    add("Size Column", 1);
    add("Type Column1", 1);
    add("Duration Column", 1);
    add("Start Column", std::max<int32_t>(1, working_.GetInt("Length", 1)));
    // Sorting and dropping duplicates keeps a column shared by two keys from being made empty
    // twice.
    std::sort(claimed.begin(), claimed.end());
    claimed.erase(std::unique(claimed.begin(), claimed.end()), claimed.end());
    if (loadedEstimate_) {
      // The estimate is filed before the map is reloaded, so the columns it holds read as taken in
      // the reloaded map.
      AddSectionToFile(loadedEstimate_.get(), qdd_, openedAt_);
      loadedEstimate_.reset();
      openedAt_ = -1;
    }
    map_->LoadFromFile(qdd_);
    const ZdIniSection* line = FindSection(*qdd_, "Line Format");
    const int32_t length = line ? line->GetInt("Length", 0) : 0;
    for (int16_t column : claimed) {
      // Columns beyond the line length, or ones the map reports as taken, are left alone.
      if (column > length || map_->GetColumn(column))
        continue;
      bool inField = false;
      for (int32_t i = 1; i <= KindCount(*qdd_, "Empty Field") && !inField; ++i) {
        const ZdIniSection* field = FindSection(*qdd_, NumberedKey("Empty Field", i));
        const int32_t first = field ? field->GetInt("Start Column", 0) : 0;
        // A field starting at 20 with length 3 covers columns 20 .. 22.
        inField = field && first > 0 && first <= column && column < first + field->GetInt("Length", 0);
      }
      if (!inField)
        CreateEmpty(column, 1, qdd_);
    }
    // Read before the section is cleared: only a single question's description came from its
    // estimate, so only then is the text cleared.
    const bool hadEstimateName = single_;
    working_.ClearSection();
    opened_.reset();
    working_.SetName(kNewSection);
    if (hadEstimateName)
      pages_.description.text.clear();
    pages_.caption = kCaption;
    ClearLaterPages();
    // Reloaded again because CreateEmpty changed the file.
    map_->LoadFromFile(qdd_);
  });
}

// ------------------------------------------------------------------------------------------- loaders

void TSupplementWizard::LoadComboSupplements() {
  ZdTraced("LoadComboSupplements()", kClass, [&] {
    if (!qdd_)
      ZdGenerateException("Error calling LoadComboSupplements", kClass);
    TSuppPages& p = pages_;
    std::vector<std::string> names;
    // Each counted estimate must have a non-empty section, or the whole load throws.
    const int32_t n = EstimateCount();
    for (int32_t j = 1; j <= n; ++j) {
      const ZdIniSection* section = FindSection(*qdd_, NumberedKey("Single Supplement", j));
      if (!section || section->GetNumLines() == 0)
        ZdGenerateException("Missing Single Supplement Section in QDD File.", kClass);
      names.push_back(section->GetString("Description", ""));
    }
    // The combo is sorted by opNameBefore, while the content rows and amounts stay in file order.
    // Row j is estimate j, matching the "Single Supp<j>" keys.
    p.supplements = names;
    std::stable_sort(p.supplements.begin(), p.supplements.end(), opNameBefore);
    // Rows of new estimates start with empty amounts, which are saved as 0.
    p.contentNames = names;
    for (auto& column : p.content)
      column.resize(names.size());
    p.multiAmountNames = names;
    p.multiAmounts.assign(names.size(), "0");
    // The selection is the first sorted name equal to the working "Description", else none.
    p.supplement = -1;
    const std::string description = working_.GetString("Description", "");
    for (size_t i = 0; i < p.supplements.size(); ++i)
      if (p.supplements[i] == description) {
        p.supplement = static_cast<int>(i);
        break;
      }
  });
}

void TSupplementWizard::LoadComboDurationFormat() {
  ZdTraced("LoadComboDurationFormat()", kClass, [&] {
    if (!qdd_)
      ZdGenerateException("Error calling LoadComboDurationFormat", kClass);
    pages_.durationFormats.clear();
    // Every counted format must have a non-empty section. The list holds the numbered section
    // names.
    const int32_t n = KindCount(*qdd_, "Duration Format");
    for (int32_t k = 1; k <= n; ++k) {
      const NumberedKey name("Duration Format", k);
      const ZdIniSection* section = FindSection(*qdd_, name);
      if (!section || section->GetNumLines() == 0)
        ZdGenerateException("Missing Duration Format Section in QDD File.", kClass);
      pages_.durationFormats.push_back(name.str());
    }
    // Both duration combos start at the first format, or -1 when there are none.
    pages_.singleDurationFormat = pages_.multiDurationFormat = pages_.durationFormats.empty() ? -1 : 0;
  });
}

void TSupplementWizard::LoadSingle() {
  ZdTraced("LoadSingle()", kClass, [&] {
    TSuppPages& p = pages_;
    SetSingle();
    SetFrame(2);
    // A new single question needs an estimate chosen on page 1 before its pages can be filled.
    if (!editing_ && p.supplement < 0)
      ZdGenerateException("Error calling LoadSingle - supplement not selected.", kClass);
    // An empty "Description" means no estimate has been taken yet. The chosen one is copied three
    // times: into the working section, into the snapshot for saving, and as loadedEstimate_ for a
    // later release. It is then deleted from the file.
    if (Trimmed(working_.GetString("Description", "")).empty()) {
      const std::string name = p.supplements[static_cast<size_t>(p.supplement)];
      ZdIniSection* estimate = qdd_->FindFirstSection("Description", name.c_str());
      if (!estimate)
        ZdGenerateException("Error in LoadSingle - supplement section not available.", kClass);
      working_ = *estimate;
      opened_ = std::make_unique<ZdIniSection>(*estimate);
      loadedEstimate_ = std::make_unique<ZdIniSection>(*estimate);
      openedAt_ = DeleteSection(name.c_str(), qdd_, true);
      map_->LoadFromFile(qdd_);
    }
    const std::vector<ZdString> formats = LoadFreqFormats(qdd_);
    p.freqFormats.assign(formats.begin(), formats.end());
    LoadComboDurationFormat();
    const std::string description = working_.GetString("Description", "");
    p.caption = std::string(kCaption) + ":  " + description;
    p.description.text = description;
    // Columns the section holds cannot be retyped; what the person typed before going back stays.
    if (Trimmed(p.freqColumn.text).empty()) {
      p.freqColumn = {working_.GetString("Frequency Column", ""), working_.GetInt("Frequency Column", 0) <= 0};
      p.freqLength.text = working_.GetString("Frequency Length", "2");
      p.amountColumn = {working_.GetString("Size Column", ""), working_.GetInt("Size Column", 0) <= 0};
      p.numAmount.text = working_.GetString("Number of Sizes", "1");
    }
    p.freqFormat = FormatIndex(working_.GetInt("Frequency Format", 0), p.freqFormats.size(), -1);
    p.singleDurationFormat = FormatIndex(working_.GetInt("Duration Format", 0), p.durationFormats.size(),
                                         p.durationFormats.empty() ? -1 : 0);
    // The daily-amount grid.
    p.amountHeader = std::string("Amount (") + working_.GetString("Unit", "") + ")";
    // The row count is kept within 1 .. 99. The "Size" keys are numbered from 0, and a missing
    // amount shows "0".
    int32_t rows = working_.GetInt("Number of Sizes", 1);
    if (rows <= 0)
      rows = 1;
    rows = std::min<int32_t>(rows, 99);
    p.codes = opResponseCodes(StartCode().c_str(), rows);
    p.amounts.clear();
    for (int32_t i = 0; i < rows; ++i)
      p.amounts.push_back(working_.GetString(NumberedKey("Size", i), "0"));
    SetLabDefaultSize();
    // The duration box follows whether a column is stored; cbDurationSingleClick then shows and
    // locks it.
    p.durationSingle = working_.GetInt("Duration Column", 0) > 0;
    cbDurationSingleClick();
  });
}

void TSupplementWizard::LoadMulti() {
  ZdTraced("LoadMulti()", kClass, [&] {
    TSuppPages& p = pages_;
    // The format lists are loaded before SetFrame(2) and before the format indexes below use them.
    SetMulti();
    const std::vector<ZdString> formats = LoadFreqFormats(qdd_);
    p.freqFormats.assign(formats.begin(), formats.end());
    LoadComboDurationFormat();
    SetFrame(2);
    const std::string description = working_.GetString("Description", "");
    p.caption = std::string(kCaption) + ":  " + description;
    p.description.text = description;
    p.freqLength.text = working_.GetString("Frequency Length", "2");
    // A multi question's frequency column is editable only when none is stored.
    p.freqColumn = {working_.GetString("Frequency Column", ""), working_.GetInt("Frequency Column", 0) == 0};
    p.freqFormat = FormatIndex(working_.GetInt("Frequency Format", 0), p.freqFormats.size(), -1);
    const bool type = working_.GetInt("Num Type Questions", 0) > 0;
    // cbTypeClick runs only on a real change, since turning the type off clears the texts set just
    // below.
    if (type != p.type) {
      p.type = type;
      cbTypeClick();
    }
    p.typeQuestion.text = working_.GetString("Type Question1", "");
    p.typeColumn.text = working_.GetString("Type Column1", "");
    p.numTypeAnswers.text = working_.GetString("Type Levels1", "1");
    ebNumTypeAnswersChange();
    // The file holds the default's response code (0 .. d - 1); the page shows its definition (1 .. d).
    p.typeDefault = std::clamp<int>(working_.GetInt("Type Default1", 0) + 1, 1, std::max(1, p.typeDefaultMax));
    p.durationMulti = working_.GetInt("Duration Column", 0) > 0;
    cbDurationMultiClick();
    p.multiDurationFormat = FormatIndex(working_.GetInt("Duration Format", 0), p.durationFormats.size(),
                                        p.durationFormats.empty() ? -1 : 0);
    // Runs after ebNumTypeAnswersChange, replacing the grid it sized with the stored amounts.
    LoadSetSupplements();
  });
}

void TSupplementWizard::LoadSetSupplements() {
  TSuppPages& p = pages_;
  // Definitions run from 1 to "Type Levels1" within 1 .. 99. Each amount is "Set<i> Single
  // Supp<j>" for definition i and estimate j, and missing ones read "0".
  const int32_t d = std::clamp<int32_t>(working_.GetInt("Type Levels1", 1), 1, 99);
  p.content.assign(static_cast<size_t>(d), std::vector<std::string>(p.contentNames.size()));
  p.contentHeaders.assign(static_cast<size_t>(d), "Amount");
  for (int32_t i = 1; i <= d; ++i)
    for (size_t j = 1; j <= p.contentNames.size(); ++j)
      p.content[static_cast<size_t>(i - 1)][j - 1] =
          working_.GetString(("Set" + Number(i) + " Single Supp" + Number(static_cast<int32_t>(j))).c_str(), "0");
}

void TSupplementWizard::LoadList() {
  ZdTraced("LoadList()", kClass, [&] {
    TSuppPages& p = pages_;
    SetList();
    SetFrame(2);
    const std::string description = working_.GetString("Description", "");
    p.caption = std::string(kCaption) + ":  " + description;
    p.description.text = description;
    // "Length" is the number of choices.
    p.listNumChoices.text = Number(working_.GetInt("Length", 0));
    const int32_t start = working_.GetInt("Start Column", 0);
    // A stored start column is shown and locked; 0 or less leaves it editable.
    p.listStart = {Number(start), start <= 0};
    LoadListChoices();
  });
}

void TSupplementWizard::LoadListChoices() {
  ZdTraced("LoadListChoices()", kClass, [&] {
    TSuppPages& p = pages_;
    p.choices.clear();
    const int32_t length = std::clamp<int32_t>(working_.GetInt("Length", 0), 0, INT16_MAX);
    for (int32_t i = 1; i <= length; ++i) {
      const NumberedKey choice("Choice", i);
      // A choice with no positive "Choice<i>" shows its own "Text<i>", or "Unnamed".
      if (working_.GetInt(choice, 0) <= 0) {
        p.choices.push_back(working_.GetString(NumberedKey("Text", i), "Unnamed"));
        continue;
      }
      // IDs are compared as text.
      const ZdIniSection* section = qdd_->FindFirstSection("Supplement ID", working_.GetString(choice, ""));
      // A choice whose ID matches no section stops the whole load.
      if (!section)
        ZdGenerateException("Supplement ID key missing from QDD file.", kClass);
      p.choices.push_back(section->GetString("Description", "Unnamed"));
    }
    p.choice = p.choices.empty() ? -1 : 0;
    if (p.choice >= 0)
      LoadChoiceProperties(p.choice);
  });
}

// -------------------------------------------------------------------------------- the choices of a list

void TSupplementWizard::LoadChoiceProperties(int32_t index) {
  ZdTraced("LoadChoiceProperties()", kClass, [&] {
    TSuppPages& p = pages_;
    // An index out of range, or no scratch file, leaves the shown properties unchanged.
    if (!qdd_ || index < 0 || static_cast<size_t>(index) >= p.choices.size())
      return;
    TChoiceProperties c = opLoadChoiceProperties(*qdd_, working_, index, p.choices[static_cast<size_t>(index)]);
    p.choiceName = c.name;
    p.choiceType = c.type;
    p.choiceFreq = c.freq;
    p.choiceUnit = c.unit;
    p.choiceAmount = c.amount;
    p.choiceUnitShown = c.unitShown;
    p.multiAmountsVisible = c.amountsShown;
    p.multiAmounts = std::move(c.amounts);
    // The amounts are padded with "0" or cut to one per estimate name, matching the content rows.
    p.multiAmounts.resize(p.multiAmountNames.size(), "0");
  });
}

void TSupplementWizard::listChoicesClick() {
  try {
    LoadChoiceProperties(pages_.choice);
  } catch (ZdException& e) {
    ShowError(e, "listChoicesClick()");
  }
}

// Moving past either end does nothing. Otherwise the shown names and the section's choice keys are
// swapped together, and the selection follows the moved choice.
void TSupplementWizard::MoveChoice(bool up) {
  TSuppPages& p = pages_;
  const int32_t i = p.choice;
  if (i < 0 || static_cast<size_t>(i) >= p.choices.size())
    return;
  const int32_t target = up ? i - 1 : i + 1;
  if (target < 0 || static_cast<size_t>(target) >= p.choices.size())
    return;
  std::swap(p.choices[static_cast<size_t>(i)], p.choices[static_cast<size_t>(target)]);
  opChangeChoiceKey(working_, i, target);
  p.choice = target;
}

bool TSupplementWizard::CheckChoiceSelected() {
  if (pages_.choice < 0 || static_cast<size_t>(pages_.choice) >= pages_.choices.size())
    return Refuse("Please select a supplement to edit.", "Error: No Selection");
  return true;
}

void TSupplementWizard::ChoicePropertiesSaved(ZdIniFile& copy, int32_t index) {
  ZdTraced("ChoicePropertiesSaved()", kClass, [&] {
    // The dialog's copy replaces the scratch sections; everything read from them is then reloaded.
    CopyIniSections(&copy, qdd_);
    map_->LoadFromFile(qdd_);
    // The dialog may have added estimates.
    LoadComboSupplements();
    LoadListChoices();
    // The choice is reselected only when the index is still in the reloaded list.
    if (index >= 0 && static_cast<size_t>(index) < pages_.choices.size()) {
      pages_.choice = index;
      LoadChoiceProperties(index);
    }
  });
}

// ------------------------------------------------------------------------ the estimates and the amount

std::unique_ptr<ZdIniFile> TSupplementWizard::BackUpForSupplements() {
  // The caller owns the backup and hands it back to SupplementsClosed when the estimates dialog
  // ends.
  return ZdTraced("pbSupplementsClick()", kClass, [&] {
    if (!qdd_)
      ZdGenerateException("Error calling pbSupplementsClick", kClass);
    // The list shows every estimate, the one a new question had taken out included.
    if (pages_.pageNumber == 1 && loadedEstimate_)
      ReleaseLoadedEstimate();
    auto backup = std::make_unique<ZdIniFile>();
    CopyIniSections(qdd_, backup.get());
    return backup;
  });
}

void TSupplementWizard::SupplementsClosed(bool ok, ZdIniFile& backup, int32_t selected) {
  ZdTraced("pbSupplementsClick()", kClass, [&] {
    // Cancel restores the scratch file from the backup, undoing every change the dialog made.
    if (!ok) {
      CopyIniSections(&backup, qdd_);
      return;
    }
    map_->LoadFromFile(qdd_);
    LoadComboSupplements();
    // selected indexes the sorted combo list; an index out of range leaves no estimate chosen.
    pages_.supplement =
        selected >= 0 && static_cast<size_t>(selected) < pages_.supplements.size() ? selected : -1;
  });
}

// -------------------------------------------------------------------------------------------- savers

void TSupplementWizard::SaveDescription() {
  working_.SetString("Description", Trimmed(pages_.description.text).c_str());
  working_.SetString("Page", pages_.page.text.c_str());
  // With the skip off, the column is stored as an empty text.
  working_.SetString("Yes/No Column", pages_.skip ? pages_.skipColumn.text.c_str() : "");
}

void TSupplementWizard::SaveFreq() {
  // The keys are removed first, so a column that is empty or not a number leaves no key.
  working_.RemoveLine("Frequency Column");
  working_.RemoveLine("Frequency Length");
  working_.RemoveLine("Frequency Format");
  if (opColumnValue(pages_.freqColumn.text) > 0)
    working_.SetString("Frequency Column", Trimmed(pages_.freqColumn.text).c_str());
  if (opColumnValue(pages_.freqLength.text) > 0)
    working_.SetString("Frequency Length", Trimmed(pages_.freqLength.text).c_str());
  // Stored as the index plus one, so no format chosen (-1) gives 0.
  working_.SetInt("Frequency Format", pages_.freqFormat + 1);
}

void TSupplementWizard::RemoveSetKeys(int32_t from, int32_t to) {
  // All in one removal: definitions of many supplements cost one pass over the section.
  std::vector<std::string> keys;
  // E.g. from 1 to 2 with 3 estimates removes six keys, "Set1 Single Supp1" .. "Set2 Single
  // Supp3". Definitions are kept within 1 .. 99.
  const int32_t estimates = EstimateCount();
  for (int32_t i = std::max(from, 1); i <= to && i <= 99; ++i)
    for (int32_t j = 1; j <= estimates; ++j)
      keys.push_back("Set" + Number(i) + " Single Supp" + Number(j));
  working_.RemoveLines(keys);
}

void TSupplementWizard::ClearTypeInfo() {
  // The level count is read before its key is removed, since RemoveSetKeys needs it.
  const int32_t levels = working_.GetInt("Type Levels1", 1);
  for (const char* key : {"Num Type Questions", "Type Column1", "Type Question1", "Type Levels1", "Type Default1"})
    working_.RemoveLine(key);
  RemoveSetKeys(1, levels);
}

void TSupplementWizard::SaveMultiType() {
  working_.SetString("Is Question", "true");
  if (pages_.type) {
    working_.SetString("Num Type Questions", "1");
    working_.SetString("Type Question1", pages_.typeQuestion.text.c_str());
    working_.SetString("Type Column1", Trimmed(pages_.typeColumn.text).c_str());
    working_.SetInt("Type Levels1", opColumnValue(pages_.numTypeAnswers.text));
    // Definition k is answered by response code k - 1, as the analysis reads the default.
    working_.SetInt("Type Default1", pages_.typeDefault - 1);
  } else {
    ClearTypeInfo();
  }
}

void TSupplementWizard::SaveSingle() {
  ZdTraced("SaveSingle()", kClass, [&] {
    TSuppPages& p = pages_;
    SaveDescription();
    SaveFreq();
    working_.SetString("Is Question", "true");
    // The old "Size" keys are removed by the old count, so shrinking from 5 to 3 rows leaves no
    // "Size3" or "Size4".
    const int32_t oldSizes = std::clamp<int32_t>(working_.GetInt("Number of Sizes", 0), 0, INT16_MAX);
    std::vector<std::string> sizes;
    sizes.reserve(static_cast<size_t>(oldSizes));
    for (int32_t i = 0; i < oldSizes; ++i)
      sizes.push_back(NumberedKey("Size", i).str());
    working_.RemoveLines(sizes);
    working_.SetInt("Number of Sizes", static_cast<int32_t>(p.amounts.size()));
    for (size_t i = 0; i < p.amounts.size(); ++i) {
      const std::string amount = Trimmed(p.amounts[i]);
      // A blank amount is stored as "0".
      working_.SetString(NumberedKey("Size", static_cast<int32_t>(i)), amount.empty() ? "0" : amount.c_str());
    }
    // These keys are set again as plain trimmed text, so empty fields here store empty values
    // where SaveFreq had removed them.
    working_.SetInt("Frequency Format", p.freqFormat + 1);
    working_.SetString("Frequency Length", Trimmed(p.freqLength.text).c_str());
    working_.SetString("Frequency Column", Trimmed(p.freqColumn.text).c_str());
    working_.SetString("Size Column", Trimmed(p.amountColumn.text).c_str());
    if (p.durationSingle) {
      working_.SetString("Duration Column", Trimmed(p.singleDurationCol.text).c_str());
      working_.SetInt("Duration Format", p.singleDurationFormat + 1);
    } else {
      working_.RemoveLine("Duration Column");
      working_.RemoveLine("Duration Format");
    }
    // Only a new question still under kNewSection is numbered after the last estimate and given an
    // ID.
    if (!editing_ && std::strcmp(working_.GetName(), kNewSection) == 0) {
      working_.SetName(NumberedKey("Single Supplement", EstimateCount() + 1));
      SetIDKey(&working_, qdd_);
    }
    opFileEditedSection(working_, qdd_, opened_.get(), openedAt_);
    // Released so that a later ReleaseLoadedEstimate does not file the estimate a second time.
    loadedEstimate_.reset();
  });
}

void TSupplementWizard::SaveMultiple() {
  ZdTraced("SaveMultiple()", kClass, [&] {
    TSuppPages& p = pages_;
    working_.SetString("Is Question", "true");
    SaveDescription();
    SaveFreq();
    SaveMultiType();
    if (p.durationMulti) {
      working_.SetString("Duration Column", Trimmed(p.multiDurationCol.text).c_str());
      working_.SetInt("Duration Format", p.multiDurationFormat + 1);
    } else {
      working_.RemoveLine("Duration Column");
      working_.RemoveLine("Duration Format");
    }
    // One key per definition and estimate number, with blanks stored as "0".
    const int32_t d = static_cast<int32_t>(p.content.size());
    for (int32_t i = 1; i <= d; ++i)
      for (size_t j = 1; j <= p.contentNames.size(); ++j) {
        const std::string amount = Trimmed(p.content[static_cast<size_t>(i - 1)][j - 1]);
        working_.SetString(("Set" + Number(i) + " Single Supp" + Number(static_cast<int32_t>(j))).c_str(),
                           amount.empty() ? "0" : amount.c_str());
      }
    // The definitions beyond d go, however many there were, in one removal.
    std::vector<std::string> beyond;
    for (int32_t k = 0; k < working_.GetNumLines(); ++k) {
      const char* key = working_.GetLine(k)->GetKey();
      int32_t i = 0;
      int32_t j = 0;
      char tail = 0;
      // The scan gives 2 only when the key ends right after the estimate number, so a key such as
      // "Set3 Single Supp1x" is kept. With d = 2, "Set3 Single Supp1" is removed.
      if (std::sscanf(key, "Set%d Single Supp%d%c", &i, &j, &tail) == 2 && i > d)
        beyond.emplace_back(key);
    }
    working_.RemoveLines(beyond);
    if (!editing_) {
      // A new multi question is numbered after the existing "MultiVitamin" sections and gets an
      // ID.
      working_.SetName(NumberedKey("MultiVitamin", KindCount(*qdd_, "MultiVitamin") + 1));
      SetIDKey(&working_, qdd_);
    }
    opFileEditedSection(working_, qdd_, opened_.get(), openedAt_);
  });
}

void TSupplementWizard::SaveList() {
  ZdTraced("SaveList()", kClass, [&] {
    working_.SetString("Is Question", "true");
    if (!editing_) {
      // A new list question is numbered after the existing "List Supplement" sections and gets an
      // ID; an edited one keeps its name.
      working_.SetName(NumberedKey("List Supplement", KindCount(*qdd_, "List Supplement") + 1));
      SetIDKey(&working_, qdd_);
    }
    opFileEditedSection(working_, qdd_, opened_.get(), openedAt_);
  });
}
