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

constexpr const char* kClass = "TfrmReportOptions";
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

void ShowFailure(const ZdException& e) {
  orvShowFailure(e);
}

TEdit* CaptionEdit(const char* name, QWidget* page, int top) {
  new TLabel("", page, QRect(8, top + 3, 48, 16), "Caption:");
  TEdit* edit = new TEdit(name, page, QRect(60, top, 340, 21));
  edit->setMaxLength(kCaptionLength);
  edit->setEnabled(false);
  return edit;
}

TMemo* DisabledMemo(const char* name, QWidget* page, QRect bounds) {
  TMemo* memo = new TMemo(name, page, bounds);
  memo->setEnabled(false);
  return memo;
}

// Session lines are numbered in 16 bits.
int16_t LineIndex(size_t index, const char* section) {
  if (index > INT16_MAX)
    ZdGenerateException("The %s text has more than %d lines.", kClass, section, static_cast<int>(INT16_MAX) + 1);
  return static_cast<int16_t>(index);
}

// The bytes a report definition writes into a session file, to be read back as they were written.
class DefinitionBytes : public ZdStreamInterface {
public:
  ZdString& GetName(ZdString& name) const override {
    name = "report options";
    return name;
  }
  void Write(const void* buffer, int32_t count) override {
    if (count > 0) bytes_.append(static_cast<const char*>(buffer), static_cast<size_t>(count));
  }
  int32_t Read(void* buffer, int32_t count, bool mustRead) override {
    const size_t wanted = count > 0 ? static_cast<size_t>(count) : 0;
    const size_t given = std::min(wanted, bytes_.size() - position_);
    if (mustRead && given < wanted) ZdGenerateException("The report definition ends early.", kClass);
    if (given > 0) std::memcpy(buffer, bytes_.data() + position_, given);
    position_ += given;
    return static_cast<int32_t>(given);
  }
  int64_t GetRemainingBytes() const override { return static_cast<int64_t>(bytes_.size() - position_); }

private:
  std::string bytes_;
  size_t position_ = 0;
};

// "this row" or "these 3 rows".
std::string TheseRows(size_t count) {
  return count == 1 ? std::string("this row") : "these " + std::to_string(count) + " rows";
}

// Says which rows of the session's reports the database named cannot show, and that OK leaves them out.
void TellRowsLeftOut(const std::string& database, const std::vector<std::string>& missing,
                     const std::vector<std::string>& untold) {
  const size_t count = missing.size() + untold.size();
  if (count == 0) return;
  std::string text = "The foods database\n\n    " + database + "\n\n";
  if (!missing.empty()) {
    text += "has no column for the nutrient of " + TheseRows(missing.size()) + " of the respondent reports:\n";
    for (const std::string& row : missing) text.append("\n    ").append(row);
    text += "\n\n";
  }
  if (!untold.empty()) {
    text += std::string(missing.empty() ? "" : "and ") + "holds another number of columns of one name, so that " +
            TheseRows(untold.size()) + " of the respondent reports cannot be told apart:\n";
    for (const std::string& row : untold) text.append("\n    ").append(row);
    text += "\n\n";
  }
  text += count == 1 ? "When you press OK in Report Options, it will be left out of the respondent reports; Cancel "
                       "keeps it."
                     : "When you press OK in Report Options, they will be left out of the respondent reports; Cancel "
                       "keeps them.";
  orvGetWindowServices().MessageBox(text.c_str(), count == 1 ? "Report Row Left Out" : "Report Rows Left Out",
                                    orvButtons::OK, orvIcon::Warning);
}

}  // namespace

std::unique_ptr<TReportDat> quReportOptionsCopy(const TorvSession& session, const char* recommendFile) {
  return quTracedTitled("quReportOptionsCopy", kClass, [&] {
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
    copy->FollowReadings(reading, recommendations, &missing, &untold);
    TellRowsLeftOut(database, missing, untold);
    return copy;
  });
}

TfrmReportOptions::TfrmReportOptions(QWidget* owner)
    : TForm(owner, "frmReportOptions", "Options for the Respondent's Report", 434, 418) {
  ZdGenerateException("Must use the contructor with parameters", kClass);
}

TfrmReportOptions::TfrmReportOptions(QWidget* owner, TReportDat* reportDat)
    : TForm(owner, "frmReportOptions", "Options for the Respondent's Report", 434, 418), pReportDat(reportDat) {
  Build();
  ZdTraced("TfrmReportOptions(TReportDat)", kClass, [&] {
    if (!pReportDat) ZdGenerateException("No report definition to edit.", kClass);
    SetControls();
  });
}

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
  cbBirthDate->setEnabled(false);
  cbQDate->setEnabled(false);

  cbIntro = new TCheckBox("cbIntro", tsIntro, QRect(8, 8, 300, 17), "Include the introduction section.");
  new TLabel("lblIntro", tsIntro, QRect(8, 32, 392, 16),
             "Introductory text that you would like to appear on the top of each report:");
  mIntro = DisabledMemo("mIntro", tsIntro, QRect(8, 52, 392, 236));
  pbSample = new TButton("pbSample", tsIntro, QRect(8, 296, 120, 25), "View Sample Text");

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
  for (const auto& table : tables) {
    *table.box = new TCheckBox(table.boxName, table.page, QRect(8, 8, 300, 17), table.boxCaption);
    *table.edit = CaptionEdit(table.editName, table.page, 32);
    new TLabel("", table.page, QRect(8, 64, 300, 16), "Items to show in this section:");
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
  const int extra = pcOptions->tabBar()->sizeHint().width() + 4 - pcOptions->width();
  if (extra <= 0) return;
  constexpr int kFullWidthRight = 390;  // the right edge of the pages' full-width controls, and beyond
  SetClientWidth(width() + extra);
  pcOptions->resize(pcOptions->width() + extra, pcOptions->height());
  for (int i = 0; i < pcOptions->PageCount(); ++i)
    for (QWidget* control : pcOptions->Pages(i)->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (control->geometry().right() >= kFullWidthRight) control->resize(control->width() + extra, control->height());
  for (TButton* button : {pbOK, pbCancel, pbHelp}) button->move(button->x() + extra, button->y());
}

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
    shownState_ = ControlsState();
  });
}

std::string TfrmReportOptions::ControlsState() const {
  // Every choice the dialog offers, in one text: equal texts mean nothing was changed.
  std::string state;
  for (const TCheckBox* box : {cbSex, cbAge, cbBirthDate, cbQDate, cbIntro, cbNutrient, cbPercent, cbPyramid, cbInfo})
    state += box->Checked() ? '1' : '0';
  for (const TEdit* edit : {ebNutrientCaption, ebPercentCaption, ebPyramidCaption, ebInfoCaption})
    state.append("\n").append(edit->Text());
  for (const TMemo* memo : {mIntro, mInfo})
    for (const std::string& line : memo->Lines().Lines()) state.append("\n").append(line);
  for (const TCheckListBox* list : {listNutrient, listPercent, listPyramid}) {
    state += '\n';
    for (int i = 0; i < list->Count(); ++i) state += list->Checked(i) ? '1' : '0';
  }
  return state;
}

void TfrmReportOptions::SetNutrientLists() {
  ZdTraced("SetNutrientLists()", kClass, [&] {
    listNutrient->Clear();
    listPercent->Clear();
    listPyramid->Clear();
    percentNutrients_.clear();
    // A percent row of a nutrient that gives no energy by its type is offered too, so that the list shows
    // every row the report prints.
    std::vector<bool> percentRow(static_cast<size_t>(std::max<int32_t>(pReportDat->GetNumNutrients(), 0)), false);
    for (const TIncludedCell& cell : pReportDat->GetPercentCells())
      if (cell.GetIndex() >= 0 && static_cast<size_t>(cell.GetIndex()) < percentRow.size())
        percentRow[static_cast<size_t>(cell.GetIndex())] = true;
    ZdString name;
    const int32_t count = pReportDat->GetNumNutrients();
    for (int32_t i = 0; i < count; ++i) {
      pReportDat->GetNutrientName(name, i);
      name.DeblankRight();
      listNutrient->Add(name.GetCString());
      listPyramid->Add(name.GetCString());
      if (percentRow[static_cast<size_t>(i)] || pReportDat->IsPercent(name)) {
        listPercent->Add(name.GetCString());
        percentNutrients_.push_back(static_cast<int16_t>(i));
      }
    }
  });
}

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

    cbNutrient->SetChecked(report.bDaily);
    ebNutrientCaption->SetText(report.GetDailyCaption());
    for (const TIncludedCell& cell : report.GetDailyCells()) listNutrient->SetChecked(cell.GetIndex(), true);

    cbPercent->SetChecked(report.bPercent);
    ebPercentCaption->SetText(report.GetPercentCaption());
    // Each item by the nutrient it stands for: two columns of one name are two items.
    for (const TIncludedCell& cell : report.GetPercentCells()) {
      const auto item = std::find(percentNutrients_.begin(), percentNutrients_.end(), cell.GetIndex());
      if (item != percentNutrients_.end())
        listPercent->SetChecked(static_cast<int>(item - percentNutrients_.begin()), true);
    }

    cbPyramid->SetChecked(report.bPyramid);
    ebPyramidCaption->SetText(report.GetPyramidCaption());
    for (const TIncludedCell& cell : report.GetPyramidCells()) listPyramid->SetChecked(cell.GetIndex(), true);

    cbInfo->SetChecked(report.bInfo);
    ebInfoCaption->SetText(report.GetInfoCaption());
    mInfo->Lines().Clear();
    for (int16_t i = 0; i < report.GetInfoNumLines(); ++i) mInfo->Lines().Add(report.GetInfoLine(line, i));
  });
}

void TfrmReportOptions::SaveReportDat() {
  ZdTraced("SaveReportDat()", kClass, [&] {
    TReportDat& report = *pReportDat;
    // Checked before anything changes, so a refusal leaves the definition as it was.
    const std::vector<std::string> intro = mIntro->Lines().Lines();
    const std::vector<std::string> info = mInfo->Lines().Lines();
    LineIndex(intro.size() ? intro.size() - 1 : 0, "introduction");
    LineIndex(info.size() ? info.size() - 1 : 0, "information");

    report.ResetSelections();
    report.bAge = cbAge->Checked();
    report.bBirthDate = cbBirthDate->Checked();
    report.bQuestDate = cbQDate->Checked();
    report.bSex = cbSex->Checked();
    report.bIntro = cbIntro->Checked();
    for (size_t i = 0; i < intro.size(); ++i) report.SetIntroLine(static_cast<int16_t>(i), intro[i].c_str());

    report.bDaily = cbNutrient->Checked();
    report.SetDailyCaption(ebNutrientCaption->Text().c_str());
    for (int i = 0; i < listNutrient->Count(); ++i)
      if (listNutrient->Checked(i)) report.AddCell(static_cast<int16_t>(i), rsDaily);

    report.bPercent = cbPercent->Checked();
    report.SetPercentCaption(ebPercentCaption->Text().c_str());
    for (int j = 0; j < listPercent->Count(); ++j)
      if (listPercent->Checked(j)) report.AddCell(percentNutrients_[static_cast<size_t>(j)], rsPercent);

    report.bPyramid = cbPyramid->Checked();
    report.SetPyramidCaption(ebPyramidCaption->Text().c_str());
    for (int i = 0; i < listPyramid->Count(); ++i)
      if (listPyramid->Checked(i)) report.AddCell(static_cast<int16_t>(i), rsPyramid);

    report.bInfo = cbInfo->Checked();
    report.SetInfoCaption(ebInfoCaption->Text().c_str());
    for (size_t i = 0; i < info.size(); ++i) report.SetInfoLine(static_cast<int16_t>(i), info[i].c_str());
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
  if (sample.ShowModal() != mrOk) return;
  // The sample goes in through the clipboard, so it can also be pasted elsewhere afterwards.
  mIntro->Lines().Clear();
  Clipboard()->SetAsText(sample.mSample->Lines().Text().c_str());
  mIntro->Lines().SetText(Clipboard()->AsText().c_str());
}

void TfrmReportOptions::pbOKClick() {
  try {
    SaveReportDat();
    SetModalResult(mrOk);
    Close();
  } catch (ZdException& e) {
    ShowFailure(e);
  }
}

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

void TfrmReportOptions::pbHelpClick() {
  try {
    Corvane_Help(this, "Respondent_Reports");
  } catch (ZdException& e) {
    ShowFailure(e);
  }
}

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

void TfrmIntroDefault::pbReplaceClick() {
  SetModalResult(mrOk);
  Close();
}

void TfrmIntroDefault::pbCloseClick() {
  SetModalResult(mrCancel);
  Close();
}
