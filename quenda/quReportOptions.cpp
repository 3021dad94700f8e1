/*
 * Builds the Report Options dialog and the working copy of a session's report definition that the
 * dialog edits. quReportOptionsCopy passes the session's definition through an in-memory session
 * stream, then has the copy follow one reading of the foods database and the Recommendations file,
 * warning about any rows that this leaves out. TfrmReportOptions then works on that copy in place.
 * SetControls fills the nutrient lists, ticks the saved choices and takes a snapshot of every
 * part. On OK, SaveReportDat writes back the switches and captions, and rewrites line and row
 * parts only where they differ from that snapshot. Cancel asks for confirmation only when
 * something changed. TfrmIntroDefault shows the sample introduction, which can be taken in through
 * the clipboard.
 */
#include "quReportOptions.h"

#include <QTabBar>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>
#include <cstring>
#include <memory>

#include "TDialogs.h"
#include "ZdException.h"
#include "ZdStream.h"
#include "orvWindowServices.h"
#include "quHelp.h"
#include "quReportData.h"
#include "quSession.h"

namespace {

// Class name passed to every exception and call path raised in this file.
constexpr const char* kClass = "TfrmReportOptions";
// Longest caption the four caption edits accept.
constexpr int kCaptionLength = 80;

// The sample introduction: sixteen lines, the sixth empty.
constexpr const char* kSampleIntro[] = {
    "At the time you completed your ORV Questionnaire, we asked you to",
    "report usual frequencies and portion sizes over the past year.  Below you will",
    "see your results.  We have calculated your usual daily intake of nutrients and",
    "food groups, and provide you with the current recommended daily intakes for your",
    "age and gender.",
    "",
    "These nutrient and food group intakes are only as good as the accuracy of the",
    "information provided by you and the ability of the instrument to evaluate your",
    "diet.  Long dietary questionnaires ask individuals about many foods and portion",
    "sizes and cannot be done with complete accuracy.  Filling out the questionnaire",
    "requires a fair amount of averaging and remembering which can be difficult.",
    "Furthermore, it is possible that the questionnaire may not have asked you enough",
    "about your diet to reflect your true intake.  This is especially true if many of",
    "the foods that you eat were not listed on the questionnaire or if you prepare",
    "your foods in special ways that we did not ask about.  However, in most cases,",
    "the information below provides a reasonable indication of your overall diet.",
};

// Lets the button handlers turn an exception into a message, so it does not escape the click.
void ShowFailure(const ZdException& e) {
  orvShowFailure(e);
}

// Creates a caption label and its edit at height top on a page; the label sits 3 pixels lower than
// the edit. The edit starts disabled, and its section's box click enables it.
TEdit* CaptionEdit(const char* name, QWidget* page, int top) {
  new TLabel("", page, QRect(8, top + 3, 58, 16), "Caption:");
  TEdit* edit = new TEdit(name, page, QRect(70, top, 330, 21));
  edit->setMaxLength(kCaptionLength);
  edit->setEnabled(false);
  return edit;
}

// The memo starts disabled; cbIntroClick or cbInfoClick, called from SetControls, enables it when
// its section is on.
TMemo* DisabledMemo(const char* name, QWidget* page, QRect bounds) {
  TMemo* memo = new TMemo(name, page, bounds);
  memo->setEnabled(false);
  return memo;
}

// Session lines are numbered in 16 bits.
int16_t LineIndex(size_t index, const char* section) {
  // Takes the last line's index, not the line count. For example, 32769 lines give index 32768,
  // which is above INT16_MAX (32767) and is refused; 32768 lines pass.
  if (index > INT16_MAX)
    ZdGenerateException("The %s text has more than %d lines.", kClass, section, static_cast<int>(INT16_MAX) + 1);
  return static_cast<int16_t>(index);
}

// The bytes a report definition writes into a session file, to be read back as they were written.
class DefinitionBytes : public ZdStreamInterface {
public:
  // A fixed name for this stream, the same for every definition copied.
  ZdString& GetName(ZdString& name) const override {
    name = "report options";
    return name;
  }
  // Appends every byte written; a zero or negative count adds nothing.
  void Write(const void* buffer, int32_t count) override {
    if (count > 0) bytes_.append(static_cast<const char*>(buffer), static_cast<size_t>(count));
  }
  // Reads from where the last read stopped. With 10 bytes held at position 8, a read of 4 gives 2
  // and moves to 10. With mustRead set, it throws first and leaves the position unchanged.
  int32_t Read(void* buffer, int32_t count, bool mustRead) override {
    const size_t wanted = count > 0 ? static_cast<size_t>(count) : 0;
    const size_t given = std::min(wanted, bytes_.size() - position_);
    if (mustRead && given < wanted) ZdGenerateException("The report definition ends early.", kClass);
    if (given > 0) std::memcpy(buffer, bytes_.data() + position_, given);
    position_ += given;
    return static_cast<int32_t>(given);
  }
  // Bytes not yet read; this never goes negative, because Read never moves position_ past the end.
  int64_t GetRemainingBytes() const override { return static_cast<int64_t>(bytes_.size() - position_); }

private:
  // Everything written so far; writing does not move the read position, so the whole definition is
  // written before it is read back.
  std::string bytes_;
  size_t position_ = 0;
};

// "this row" or "these 3 rows".
std::string TheseRows(size_t count) {
  // Count 1 gives "this row"; 3 gives "these 3 rows".
  return count == 1 ? std::string("this row") : "these " + std::to_string(count) + " rows";
}

// Says which rows of the session's reports the database named cannot show, and that OK leaves them out.
void TellRowsLeftOut(const std::string& database, const std::vector<std::string>& missing,
                     const std::vector<std::string>& untold) {
  // Rows with no column and rows that cannot be told apart are counted together; with neither
  // kind, no message is shown.
  const size_t count = missing.size() + untold.size();
  if (count == 0) return;
  std::string text = "The foods database\n\n    " + database + "\n\n";
  if (!missing.empty()) {
    text += "has no column for the nutrient of " + TheseRows(missing.size()) + " of the respondent reports:\n";
    for (const std::string& row : missing) text.append("\n    ").append(row);
    text += "\n\n";
  }
  // When the missing-column paragraph came first, "and " continues the same sentence about the
  // database.
  if (!untold.empty()) {
    text += std::string(missing.empty() ? "" : "and ") + "holds another number of columns of one name, so that " +
            TheseRows(untold.size()) + " of the respondent reports cannot be told apart:\n";
    for (const std::string& row : untold) text.append("\n    ").append(row);
    text += "\n\n";
  }
  // The closing sentence is singular or plural to match the total count of rows, across both
  // lists.
  text += count == 1 ? "When you press OK in Report Options, it will be left out of the respondent reports; Cancel "
                       "keeps it."
                     : "When you press OK in Report Options, they will be left out of the respondent reports; Cancel "
                       "keeps them.";
  orvGetWindowServices().MessageBox(text.c_str(), count == 1 ? "Report Row Left Out" : "Report Rows Left Out",
                                    orvButtons::OK, orvIcon::Warning);
}

}  // namespace

// Without a session definition, it returns the standard layout built from the two readings. With
// one, it returns a copy that follows them, leaving out the rows they cannot show and telling the
// user which rows those are.
std::unique_ptr<TReportDat> quReportOptionsCopy(const TorvSession& session, const char* recommendFile,
                                                bool* rowsLeftOut) {
  return quTracedTitled("quReportOptionsCopy", kClass, [&] {
    // Cleared before anything that can throw, so a caller never sees a flag left over from an
    // earlier call.
    if (rowsLeftOut) *rowsLeftOut = false;
    const std::string database = session.GetFileName(DATABASE_FILE);
    const std::shared_ptr<const orvDbReading> reading = session.ReadDatabase(database.c_str());
    const std::shared_ptr<const orvIniReading> recommendations = session.ReadRecommendations(recommendFile);
    const TReportDat* own = session.GetReportDat();
    if (!own) return std::make_unique<TReportDat>(reading, recommendations);

    // Copied through the form a session file keeps it in, which holds every choice the dialog offers and the
    // names of the database its rows were chosen in; no file is read for it ("" names none), so that the copy
    // follows the one reading of the database made above.
    DefinitionBytes bytes;
    own->WriteToSession(bytes);
    auto copy = std::make_unique<TReportDat>(&bytes, "", nullptr, static_cast<int16_t>(2));
    std::vector<std::string> missing;
    std::vector<std::string> untold;
    // Because both lists are given, rows the database cannot show are collected here rather than
    // refused, so the copy is always returned.
    copy->FollowReadings(reading, recommendations, &missing, &untold);
    if (rowsLeftOut) *rowsLeftOut = !missing.empty() || !untold.empty();
    // The warning is shown before the caller opens the dialog; nothing is shown when no row was
    // left out.
    TellRowsLeftOut(database, missing, untold);
    return copy;
  });
}

// A dialog built without a definition cannot be used: this constructor always throws once the form
// exists.
TfrmReportOptions::TfrmReportOptions(QWidget* owner)
    : TForm(owner, "frmReportOptions", "Options for the Respondent's Report", 434, 418) {
  ZdGenerateException("Must use the contructor with parameters", kClass);
}

// Build comes first so every control exists. A null definition is refused only after that, inside
// the traced body.
TfrmReportOptions::TfrmReportOptions(QWidget* owner, TReportDat* reportDat)
    : TForm(owner, "frmReportOptions", "Options for the Respondent's Report", 434, 418), pReportDat(reportDat) {
  Build();
  ZdTraced("TfrmReportOptions(TReportDat)", kClass, [&] {
    if (!pReportDat) ZdGenerateException("No report definition to edit.", kClass);
    SetControls();
  });
}

// Lays out six pages and the three buttons. Handlers are attached last, once every control they
// touch exists.
void TfrmReportOptions::Build() {
  SetBorderStyle(TBorderStyle::Dialog, false);
  SetPosition(TFormPosition::ScreenCenter);

  pcOptions = new TPageControl("pcOptions", this, QRect(8, 8, 418, 364));
  tsPersonal = new TTabSheet("tsPersonal", pcOptions, "Personal Information");
  tsIntro = new TTabSheet("tsIntro", pcOptions, "Introduction");
  tsNutrient = new TTabSheet("tsNutrient", pcOptions, "Nutrient Intake");
  tsPercent = new TTabSheet("tsPercent", pcOptions, "Percent of Energy");
  tsPyramid = new TTabSheet("tsPyramid", pcOptions, "Food Pyramid Servings");
  tsInfo = new TTabSheet("tsInfo", pcOptions, "Information Sources");

  TLabel* personal = new TLabel("lblPersonal", tsPersonal, QRect(8, 8, 392, 48),
                                "Respondent ID is always included in the Respondent's Report.  Check the other "
                                "identifying variables that you would like to include in the report.");
  personal->SetWordWrap(true);
  cbSex = new TCheckBox("cbSex", tsPersonal, QRect(24, 64, 200, 17), "Sex");
  cbAge = new TCheckBox("cbAge", tsPersonal, QRect(24, 88, 200, 17), "Age");
  cbBirthDate = new TCheckBox("cbBirthDate", tsPersonal, QRect(24, 112, 200, 17), "Birth Date");
  cbQDate = new TCheckBox("cbQDate", tsPersonal, QRect(24, 136, 200, 17), "Questionnaire Date");
  // These two boxes can never be changed by the user, but SetSelections still shows the saved
  // values and SaveReportDat writes them back unchanged.
  cbBirthDate->setEnabled(false);
  cbQDate->setEnabled(false);

  cbIntro = new TCheckBox("cbIntro", tsIntro, QRect(8, 8, 300, 17), "Include the introduction section.");
  new TLabel("lblIntro", tsIntro, QRect(8, 32, 392, 16),
             "Introductory text that you would like to appear on the top of each report:");
  mIntro = DisabledMemo("mIntro", tsIntro, QRect(8, 52, 392, 236));
  pbSample = new TButton("pbSample", tsIntro, QRect(8, 296, 120, 25), "View Sample Text");

  // The pointers to members let one loop build the three table pages, which share the same layout.
  const struct {
    TTabSheet* page;
    const char* boxName;
    const char* boxCaption;
    const char* editName;
    const char* listName;
    TCheckBox** box;
    TEdit** edit;
    TCheckListBox** list;
  } tables[] = {
      {tsNutrient, "cbNutrient", "Include nutrient intake section.", "ebNutrientCaption", "listNutrient", &cbNutrient,
       &ebNutrientCaption, &listNutrient},
      {tsPercent, "cbPercent", "Include percent of energy section.", "ebPercentCaption", "listPercent", &cbPercent,
       &ebPercentCaption, &listPercent},
      {tsPyramid, "cbPyramid", "Include food pyramid serving section.", "ebPyramidCaption", "listPyramid",
       &cbPyramid, &ebPyramidCaption, &listPyramid},
  };
  // Each table page gets its box at 8, its caption at 32, a label at 64 and its list at 84.
  for (const auto& table : tables) {
    *table.box = new TCheckBox(table.boxName, table.page, QRect(8, 8, 300, 17), table.boxCaption);
    *table.edit = CaptionEdit(table.editName, table.page, 32);
    new TLabel("", table.page, QRect(8, 64, 392, 16), "Items to show in this section, in the order they print:");
    *table.list = new TCheckListBox(table.listName, table.page, QRect(8, 84, 392, 240));
  }

  cbInfo = new TCheckBox("cbInfo", tsInfo, QRect(8, 8, 392, 17), "Include section for other sources of information.");
  ebInfoCaption = CaptionEdit("ebInfoCaption", tsInfo, 32);
  new TLabel("", tsInfo, QRect(8, 64, 300, 16), "Text to appear in this section:");
  mInfo = DisabledMemo("mInfo", tsInfo, QRect(8, 84, 392, 240));

  pbOK = new TButton("pbOK", this, QRect(176, 384, 75, 25), "OK");
  pbCancel = new TButton("pbCancel", this, QRect(262, 384, 75, 25), "Cancel");
  pbHelp = new TButton("pbHelp", this, QRect(348, 384, 75, 25), "Help");
  pbOK->SetDefault(true);
  pbCancel->SetCancel(true);

  // Must run after every page control exists, because it widens controls found by their position.
  FitTabs();

  cbIntro->OnClick = [this] { cbIntroClick(); };
  cbNutrient->OnClick = [this] { cbNutrientClick(); };
  cbPercent->OnClick = [this] { cbPercentClick(); };
  cbPyramid->OnClick = [this] { cbPyramidClick(); };
  cbInfo->OnClick = [this] { cbInfoClick(); };
  pbSample->OnClick = [this] { pbSampleClick(); };
  pbOK->OnClick = [this] { pbOKClick(); };
  pbCancel->OnClick = [this] { pbCancelClick(); };
  pbHelp->OnClick = [this] { pbHelpClick(); };
}

void TfrmReportOptions::FitTabs() {
  // Every tab caption shows at once, without scroll arrows: with a desktop font larger than the design's
  // the dialog grows by what the tabs lack, the pages' full-width controls take the room and the buttons
  // keep to the right.
  pcOptions->setUsesScrollButtons(false);
  pcOptions->ensurePolished();
  // The 4 pixels leave a margin past the tab bar. For example, a tab bar hint of 430 against a
  // page control 418 wide gives extra 16, so the dialog and page control grow by 16 and the
  // buttons move right by 16.
  const int extra = pcOptions->tabBar()->sizeHint().width() + 4 - pcOptions->width();
  if (extra <= 0) return;
  constexpr int kFullWidthRight = 390;  // the right edge of the pages' full-width controls, and beyond
  SetClientWidth(width() + extra);
  pcOptions->resize(pcOptions->width() + extra, pcOptions->height());
  // Only direct children whose right edge reaches 390 are widened. Lists and memos at x 8, width
  // 392 end at 399 and grow; the 300-wide section boxes end at 307 and stay as they are.
  for (int i = 0; i < pcOptions->PageCount(); ++i)
    for (QWidget* control : pcOptions->Pages(i)->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (control->geometry().right() >= kFullWidthRight) control->resize(control->width() + extra, control->height());
  for (TButton* button : {pbOK, pbCancel, pbHelp}) button->move(button->x() + extra, button->y());
}

// Order matters here: SetSelections ticks items through the nutrient vectors that SetNutrientLists
// fills, and the snapshots are taken only after both.
void TfrmReportOptions::SetControls() {
  ZdTraced("SetControls()", kClass, [&] {
    SetNutrientLists();
    SetSelections();
    // A box that was already as the definition has it fired no click: each section's controls follow its
    // box here, so a section switched off shows its controls switched off too.
    cbIntroClick();
    cbNutrientClick();
    cbPercentClick();
    cbPyramidClick();
    cbInfoClick();
    pcOptions->SetActivePage(tsPersonal);
    // SaveReportDat reads shownParts_ at the value of each Part, so this list must follow the
    // enum's order.
    shownParts_.clear();
    for (Part part : {Part::Switches, Part::Intro, Part::Daily, Part::Percent, Part::Pyramid, Part::Info})
      shownParts_.push_back(PartState(part));
    shownState_ = ControlsState();
  });
}

// In a table's text, each item is one digit: "101" means the first and third of three items are
// ticked. Switches gives nine box digits, then the four caption texts, each after a newline.
std::string TfrmReportOptions::PartState(Part part) const {
  // A part's choices in one text: equal texts mean the part was not changed.
  const auto ticks = [](const TCheckListBox* list) {
    std::string state;
    for (int i = 0; i < list->Count(); ++i) state += list->Checked(i) ? '1' : '0';
    return state;
  };
  const auto lines = [](const TMemo* memo) {
    std::string state;
    for (const std::string& line : memo->Lines().Lines()) state.append(line).append("\n");
    return state;
  };
  switch (part) {
    case Part::Switches: {
      std::string state;
      for (const TCheckBox* box :
           {cbSex, cbAge, cbBirthDate, cbQDate, cbIntro, cbNutrient, cbPercent, cbPyramid, cbInfo})
        state += box->Checked() ? '1' : '0';
      for (const TEdit* edit : {ebNutrientCaption, ebPercentCaption, ebPyramidCaption, ebInfoCaption})
        state.append("\n").append(edit->Text());
      return state;
    }
    case Part::Intro:
      return lines(mIntro);
    case Part::Daily:
      return ticks(listNutrient);
    case Part::Percent:
      return ticks(listPercent);
    case Part::Pyramid:
      return ticks(listPyramid);
    case Part::Info:
      return lines(mInfo);
  }
  return std::string();
}

// The form feeds keep the parts apart, so a text moving from one part to the next still reads as a
// change.
std::string TfrmReportOptions::ControlsState() const {
  // Every choice the dialog offers, in one text: equal texts mean nothing was changed.
  std::string state;
  for (Part part : {Part::Switches, Part::Intro, Part::Daily, Part::Percent, Part::Pyramid, Part::Info})
    state.append(PartState(part)).append("\f");
  return state;
}

// Names are trimmed on the right before listing. A negative nutrient count is treated as zero,
// which leaves every list empty.
void TfrmReportOptions::SetNutrientLists() {
  ZdTraced("SetNutrientLists()", kClass, [&] {
    const int32_t count = std::max<int32_t>(pReportDat->GetNumNutrients(), 0);
    std::vector<std::string> names(static_cast<size_t>(count));
    ZdString name;
    for (int32_t i = 0; i < count; ++i) {
      pReportDat->GetNutrientName(name, i);
      name.DeblankRight();
      names[static_cast<size_t>(i)] = name.GetCString();
    }
    // A table's list: its rows first, in the order the report prints them, then every other nutrient the
    // table offers in the database's column order. A percent row of a nutrient that gives no energy by its
    // type is listed too, so that the list shows every row the report prints.
    const auto fill = [&](TCheckListBox* list, std::vector<int16_t>& nutrients, const std::vector<TIncludedCell>& rows,
                          bool percent) {
      list->Clear();
      nutrients.clear();
      std::vector<bool> listed(static_cast<size_t>(count), false);
      for (const TIncludedCell& cell : rows) {
        const int16_t index = cell.GetIndex();
        // A row with an index outside the database's names, or one already listed, gets no item of
        // its own.
        if (index < 0 || index >= count || listed[static_cast<size_t>(index)]) continue;
        listed[static_cast<size_t>(index)] = true;
        nutrients.push_back(index);
      }
      for (int32_t i = 0; i < count; ++i) {
        if (listed[static_cast<size_t>(i)]) continue;
        // Only the unlisted nutrients are filtered by IsPercent; a nutrient that is already a row
        // stays listed even when IsPercent refuses it.
        if (percent && !pReportDat->IsPercent(ZdString(names[static_cast<size_t>(i)].c_str()))) continue;
        nutrients.push_back(static_cast<int16_t>(i));
      }
      // nutrients maps each item's position to its nutrient index. For example, daily rows 5 and 2
      // with 6 names give items 5, 2, 0, 1, 3, 4.
      for (int16_t index : nutrients) list->Add(names[static_cast<size_t>(index)].c_str());
    };
    fill(listNutrient, dailyNutrients_, pReportDat->GetDailyCells(), false);
    fill(listPercent, percentNutrients_, pReportDat->GetPercentCells(), true);
    fill(listPyramid, pyramidNutrients_, pReportDat->GetPyramidCells(), false);
  });
}

// Copies the definition onto the controls; it needs the item order SetNutrientLists built.
void TfrmReportOptions::SetSelections() {
  ZdTraced("SetSelections()", kClass, [&] {
    const TReportDat& report = *pReportDat;
    ZdString line;
    cbAge->SetChecked(report.bAge);
    cbBirthDate->SetChecked(report.bBirthDate);
    cbQDate->SetChecked(report.bQuestDate);
    cbSex->SetChecked(report.bSex);
    cbIntro->SetChecked(report.bIntro);
    mIntro->Lines().Clear();
    for (int16_t i = 0; i < report.GetIntroNumLines(); ++i) mIntro->Lines().Add(report.GetIntroLine(line, i));

    // Each item by the nutrient it stands for: two columns of one name are two items.
    const auto tick = [](TCheckListBox* list, const std::vector<int16_t>& nutrients,
                         const std::vector<TIncludedCell>& rows) {
      for (const TIncludedCell& cell : rows) {
        // Each index appears at most once in nutrients, so the first match is its only item. Rows
        // that have no item tick nothing.
        const auto item = std::find(nutrients.begin(), nutrients.end(), cell.GetIndex());
        if (item != nutrients.end()) list->SetChecked(static_cast<int>(item - nutrients.begin()), true);
      }
    };
    cbNutrient->SetChecked(report.bDaily);
    ebNutrientCaption->SetText(report.GetDailyCaption());
    tick(listNutrient, dailyNutrients_, report.GetDailyCells());

    cbPercent->SetChecked(report.bPercent);
    ebPercentCaption->SetText(report.GetPercentCaption());
    tick(listPercent, percentNutrients_, report.GetPercentCells());

    cbPyramid->SetChecked(report.bPyramid);
    ebPyramidCaption->SetText(report.GetPyramidCaption());
    tick(listPyramid, pyramidNutrients_, report.GetPyramidCells());

    cbInfo->SetChecked(report.bInfo);
    ebInfoCaption->SetText(report.GetInfoCaption());
    mInfo->Lines().Clear();
    for (int16_t i = 0; i < report.GetInfoNumLines(); ++i) mInfo->Lines().Add(report.GetInfoLine(line, i));
  });
}

// Line and row parts that the user left unchanged are not rewritten, so rows the lists could not
// show (out of range or repeated) survive unless their table was edited.
void TfrmReportOptions::SaveReportDat() {
  ZdTraced("SaveReportDat()", kClass, [&] {
    TReportDat& report = *pReportDat;
    const auto changed = [this](Part part) {
      // With no snapshot at all, every part counts as changed.
      return shownParts_.size() <= static_cast<size_t>(part) || PartState(part) != shownParts_[static_cast<size_t>(part)];
    };
    // Checked before anything changes, so a refusal leaves the definition as it was.
    const std::vector<std::string> intro = mIntro->Lines().Lines();
    const std::vector<std::string> info = mInfo->Lines().Lines();
    // Both memos are checked before the first field is written; an empty memo is checked as index
    // 0.
    LineIndex(intro.size() ? intro.size() - 1 : 0, "introduction");
    LineIndex(info.size() ? info.size() - 1 : 0, "information");

    // Switches and captions are always written; equal values leave them as they were.
    report.bAge = cbAge->Checked();
    report.bBirthDate = cbBirthDate->Checked();
    report.bQuestDate = cbQDate->Checked();
    report.bSex = cbSex->Checked();
    report.bIntro = cbIntro->Checked();
    if (changed(Part::Intro)) {
      report.ClearIntroLines();
      for (size_t i = 0; i < intro.size(); ++i) report.SetIntroLine(static_cast<int16_t>(i), intro[i].c_str());
    }

    // A table's rows are the ticked items in the list's order, which is the order of the rows it showed.
    const auto rows = [&](Part part, RptSection table, const TCheckListBox* list, const std::vector<int16_t>& nutrients) {
      if (!changed(part)) return;
      report.ClearRows(table);
      for (int i = 0; i < list->Count(); ++i)
        if (list->Checked(i)) report.AddCell(nutrients[static_cast<size_t>(i)], table);
    };
    report.bDaily = cbNutrient->Checked();
    report.SetDailyCaption(ebNutrientCaption->Text().c_str());
    rows(Part::Daily, rsDaily, listNutrient, dailyNutrients_);

    report.bPercent = cbPercent->Checked();
    report.SetPercentCaption(ebPercentCaption->Text().c_str());
    rows(Part::Percent, rsPercent, listPercent, percentNutrients_);

    report.bPyramid = cbPyramid->Checked();
    report.SetPyramidCaption(ebPyramidCaption->Text().c_str());
    rows(Part::Pyramid, rsPyramid, listPyramid, pyramidNutrients_);

    report.bInfo = cbInfo->Checked();
    report.SetInfoCaption(ebInfoCaption->Text().c_str());
    if (changed(Part::Info)) {
      report.ClearInfoLines();
      for (size_t i = 0; i < info.size(); ++i) report.SetInfoLine(static_cast<int16_t>(i), info[i].c_str());
    }
  });
}

void TfrmReportOptions::cbIntroClick() { mIntro->setEnabled(cbIntro->Checked()); }

void TfrmReportOptions::cbNutrientClick() {
  ebNutrientCaption->setEnabled(cbNutrient->Checked());
  listNutrient->setEnabled(cbNutrient->Checked());
}

void TfrmReportOptions::cbPercentClick() {
  ebPercentCaption->setEnabled(cbPercent->Checked());
  listPercent->setEnabled(cbPercent->Checked());
}

void TfrmReportOptions::cbPyramidClick() {
  ebPyramidCaption->setEnabled(cbPyramid->Checked());
  listPyramid->setEnabled(cbPyramid->Checked());
}

void TfrmReportOptions::cbInfoClick() {
  ebInfoCaption->setEnabled(cbInfo->Checked());
  mInfo->setEnabled(cbInfo->Checked());
}

void TfrmReportOptions::pbSampleClick() {
  TfrmIntroDefault sample(this);
  // Only Replace returns mrOk; closing the sample dialog leaves the introduction untouched.
  if (sample.ShowModal() != mrOk) return;
  // The sample goes in through the clipboard, so it can also be pasted elsewhere afterwards.
  mIntro->Lines().Clear();
  // The clipboard's previous content is replaced by the whole sample.
  Clipboard()->SetAsText(sample.mSample->Lines().Text().c_str());
  mIntro->Lines().SetText(Clipboard()->AsText().c_str());
}

// When saving throws, the message is shown and the dialog stays open with its modal result
// unchanged.
void TfrmReportOptions::pbOKClick() {
  try {
    SaveReportDat();
    SetModalResult(mrOk);
    Close();
  } catch (ZdException& e) {
    ShowFailure(e);
  }
}

// If the user declines, the modal result goes back to mrNone and the dialog stays open.
void TfrmReportOptions::pbCancelClick() {
  // Only choices that would be lost are worth a question; looking through the pages changes nothing.
  if (ControlsState() == shownState_ ||
      Application->MessageBox("Do you want to cancel all changes to Report Options?", "Confirm", orvButtons::YesNo,
                              orvIcon::Question) == orvAnswer::Yes) {
    SetModalResult(mrCancel);
    Close();
  } else {
    SetModalResult(mrNone);
  }
}

// Opens help at the respondent reports topic; a failure is shown as a message and the dialog stays
// open.
void TfrmReportOptions::pbHelpClick() {
  try {
    Corvane_Help(this, "Respondent_Reports");
  } catch (ZdException& e) {
    ShowFailure(e);
  }
}

// A read-only memo holds the sixteen sample lines. Replace and Close set their modal results both
// as button properties and in their handlers.
TfrmIntroDefault::TfrmIntroDefault(QWidget* owner)
    : TForm(owner, "frmIntroDefault", "Sample Text for the Introduction", 536, 400) {
  SetPosition(TFormPosition::ScreenCenter);
  lblReplace = new TLabel("lblReplace", this, QRect(8, 8, 520, 48),
                          "The following is sample text for the introduction section of the respondent's report.  "
                          "If you would like to replace the current Introduction text with the sample shown below, "
                          "click the Replace button.  Otherwise, just Close the screen when you are done.  ");
  lblReplace->SetWordWrap(true);
  lblCopy = new TLabel("lblCopy", this, QRect(8, 60, 520, 32),
                       "To copy part of the sample text, highlight the text desired and type CTRL-C.  You can then "
                       "paste it into the Introduction on the prior screen using CTRL-V.");
  lblCopy->SetWordWrap(true);
  mSample = new TMemo("mSample", this, QRect(8, 96, 520, 256));
  for (const char* line : kSampleIntro) mSample->Lines().Add(line);
  mSample->SetReadOnly(true);
  pbReplace = new TButton("pbReplace", this, QRect(180, 364, 75, 25), "Replace");
  pbClose = new TButton("pbClose", this, QRect(280, 364, 75, 25), "Close");
  pbReplace->SetModalResult(mrOk);
  pbClose->SetModalResult(mrCancel);
  pbClose->SetCancel(true);
  pbReplace->OnClick = [this] { pbReplaceClick(); };
  pbClose->OnClick = [this] { pbCloseClick(); };
}

// Returns mrOk to pbSampleClick, which then puts the sample into the introduction.
void TfrmIntroDefault::pbReplaceClick() {
  SetModalResult(mrOk);
  Close();
}

// Returns mrCancel, so the introduction keeps its current text.
void TfrmIntroDefault::pbCloseClick() {
  SetModalResult(mrCancel);
  Close();
}
