/*
 * Tests the report options dialog against a report definition built from a small generated
 * database and recommendations file. SetUp writes both files into a temporary folder, builds the
 * TReportDat from them and then the dialog on a raw pointer to it. Scripted window services stand
 * in for the desktop and record message boxes, answers, clipboard text and help topics. RunModal
 * queues a hook that plays a person's clicks once the dialog is modal, then returns its modal
 * result. The free helpers read the dialog's lists and the definition's rows, names, intro lines
 * and session bytes, so each test can compare state before and after.
 */
#include "quReportOptions.h"

#include <QAbstractButton>
#include <QLabel>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../platform/gui/GuiTestApp.h"
#include "TestSupport.h"
#include "ZdLibrary.h"
#include "TDialogs.h"
#include "ZdRaised.h"
#include "QtWindowServices.h"
#include "orvWindowServices.h"
#include "quReportData.h"
#include "ZdStream.h"

namespace {

// Forty nutrient columns; the first few carry the names the recommendations below speak of.
std::string Database() {
  // Names for the first eight nutrient columns; "Fat" is column 7, which the percent test below
  // relies on.
  const char* known[] = {"Energy", "Protein", "Carbohydrate", "Sodium", "N4", "N5", "N6", "Fat"};
  // Five identifying columns come before the forty nutrient columns, so nutrient i is the (i +
  // 6)th field of a row.
  std::string header = "Food ID,Name Of Food,Age Group,Sex,Size";
  std::string row = "1,Apple,0,0,0";
  for (int i = 0; i < 40; ++i) {
    // Trailing blanks in a column name do not reach the lists.
    header += "," + (i < 8 ? std::string(known[i]) : "Nutrient " + std::to_string(i)) + (i == 3 ? "  " : "");
    // One food row with the same value for every nutrient, enough for the definition to load.
    row += ",1.5";
  }
  // Rows end in CRLF, as the database and INI reader are fed here.
  return header + "\r\n" + row + "\r\n";
}

// Five sections only, with mixed case in the Type values; of these, only Protein, Carbohydrate and
// Fat are expected in the percent-of-energy list.
const char* kRecommendations =
    "[Energy]\r\nType=Energy\r\n\r\n"
    "[Protein]\r\nType=protein\r\n\r\n"
    "[Carbohydrate]\r\nType=Carbohydrate\r\n\r\n"
    "[Fat]\r\nType=Fat\r\n\r\n"
    "[Sodium]\r\nType=other\r\n";

// Nutrient index of each cell, kept in the definition's order so that order itself can be
// compared.
std::vector<int> Indexes(const std::vector<TIncludedCell>& cells) {
  std::vector<int> indexes;
  for (const TIncludedCell& cell : cells) indexes.push_back(cell.GetIndex());
  return indexes;
}

// Takes a copy, so a caller can test whether a vector is already ascending by comparing it with
// the result.
std::vector<int> Sorted(std::vector<int> values) {
  std::sort(values.begin(), values.end());
  return values;
}

// Positions, not names, of ticked items, in list order.
std::vector<int> CheckedItems(const TCheckListBox* list) {
  std::vector<int> checked;
  for (int i = 0; i < list->Count(); ++i)
    if (list->Checked(i)) checked.push_back(i);
  return checked;
}

std::vector<std::string> Items(const TCheckListBox* list) {
  std::vector<std::string> items;
  for (int i = 0; i < list->Count(); ++i) items.push_back(list->Item(i));
  return items;
}

// DeblankRight makes "Sodium  " from the header compare equal to the list's "Sodium".
std::string NutrientName(const TReportDat& report, int index) {
  ZdString name;
  report.GetNutrientName(name, index);
  name.DeblankRight();
  return name.GetCString();
}

// The nutrient of a list's item, by its name (the test database's names are all different).
int NutrientIndex(const TReportDat& report, const std::string& item) {
  // Linear scan over every nutrient; an unknown name gives -1, which then fails any comparison
  // with a real index.
  for (int i = 0; i < report.GetNumNutrients(); ++i)
    if (NutrientName(report, i) == item) return i;
  return -1;
}

// The definition as a session file keeps it.
std::string SessionBytes(const TReportDat& report) {
  // Output stream that keeps everything written to it in memory, so two definitions can be
  // compared byte for byte.
  class Bytes : public ZdOutputStreamInterface {
  public:
    ZdString& GetName(ZdString& name) const override {
      name = "report definition";
      return name;
    }
    // append with an explicit count keeps embedded zero bytes, which a C-string append would cut
    // off.
    void Write(const void* buffer, int32_t count) override { text.append(static_cast<const char*>(buffer), count); }
    std::string text;
  } bytes;
  report.WriteToSession(bytes);
  return bytes.text;
}

std::vector<std::string> IntroLines(const TReportDat& report) {
  std::vector<std::string> lines;
  ZdString line;
  // The same ZdString buffer is reused; each returned line becomes a new std::string in the vector
  // before the next call.
  for (int16_t i = 0; i < report.GetIntroNumLines(); ++i) lines.push_back(report.GetIntroLine(line, i));
  return lines;
}

class ReportOptionsTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The library is started before any file or definition is touched.
    ZdLibraryStartup();
    // Both files must exist before TReportDat reads them in the next steps.
    testsupport::WriteFile(dir.file("orv1_011703.csv"), Database());
    testsupport::WriteFile(dir.file("recommend.ini"), kRecommendations);
    report = std::make_unique<TReportDat>(dir.file("orv1_011703.csv").c_str(), dir.file("recommend.ini").c_str());
    // The dialog is built on the report, so the report is created first.
    form = std::make_unique<TfrmReportOptions>(nullptr, report.get());
  }
  // Hooks a test queued but never used are dropped so they cannot fire in the next test.
  void TearDown() override { TForm::ClearModalHooks(); }

  // Shows the dialog modally, does what a person would while it is open, and returns its result.
  int RunModal(std::function<void(TfrmReportOptions&)> person) {
    // The hook runs once the dialog is modal; every caller ends with a click that closes it, or
    // ShowModal would not return.
    TForm::QueueModalHook([this, person](TForm&) { person(*form); });
    return form->ShowModal();
  }

  testsupport::TempDir dir;
  // The scope below is constructed after services and destroyed before it, so services outlive
  // their installation.
  orvScriptedWindowServices services;
  orvWindowServicesScope scope{services};
  std::unique_ptr<TReportDat> report;
  // Declared after report, so the dialog is destroyed before the definition it points to.
  std::unique_ptr<TfrmReportOptions> form;
};

}  // namespace

TEST_F(ReportOptionsTest, ControlsShowTheDefinition) {
  // Percent of energy lists only protein, fat, carbohydrate and alcohol; the other two lists every nutrient.
  EXPECT_EQ(form->listNutrient->Count(), 40);
  std::vector<std::string> pyramid = Items(form->listPyramid), daily = Items(form->listNutrient);
  std::sort(pyramid.begin(), pyramid.end());
  std::sort(daily.begin(), daily.end());
  // The pyramid and daily lists hold the same names, differing only in order.
  EXPECT_EQ(pyramid, daily);
  EXPECT_EQ(Items(form->listPercent), (std::vector<std::string>{"Protein", "Carbohydrate", "Fat"}));
  // Trailing blanks in a column name do not reach the lists.
  EXPECT_EQ(std::count(daily.begin(), daily.end(), "Sodium"), 1);

  // Each list: the table's rows first, ticked, in the order the report prints them; then the others, in the
  // database's column order.
  const struct {
    TCheckListBox* list;
    const std::vector<TIncludedCell>& rows;
  } lists[] = {{form->listNutrient, report->GetDailyCells()},
               {form->listPercent, report->GetPercentCells()},
               {form->listPyramid, report->GetPyramidCells()}};
  for (const auto& l : lists) {
    SCOPED_TRACE(l.list->objectName().toStdString());
    const std::vector<std::string> items = Items(l.list);
    std::vector<std::string> rows;
    for (int index : Indexes(l.rows)) rows.push_back(NutrientName(*report, index));
    ASSERT_LE(rows.size(), items.size());
    // The first rows.size() items are the report's rows by name, in its order.
    EXPECT_EQ(std::vector<std::string>(items.begin(), items.begin() + static_cast<long>(rows.size())), rows);
    std::vector<int> ticked(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) ticked[i] = static_cast<int>(i);
    // Exactly positions 0..rows-1 are ticked; with 3 rows that is {0, 1, 2}, and nothing after.
    EXPECT_EQ(CheckedItems(l.list), ticked);
    std::vector<int> others;
    for (size_t i = rows.size(); i < items.size(); ++i) others.push_back(NutrientIndex(*report, items[i]));
    // The unticked remainder maps to ascending nutrient indexes, that is the database's column
    // order.
    EXPECT_EQ(others, Sorted(others));
  }

  EXPECT_EQ(form->mIntro->Lines().Lines(), IntroLines(*report));
  EXPECT_EQ(form->ebNutrientCaption->Text(), report->GetDailyCaption());
  EXPECT_EQ(form->ebPyramidCaption->Text(), report->GetPyramidCaption());
  // The dialog opens on the personal page.
  EXPECT_EQ(form->pcOptions->ActivePage(), form->tsPersonal);

  // Boxes turned on enable their controls; the closing-lines box is off, so its controls stay disabled.
  const struct {
    TCheckBox* box;
    bool on;
    std::vector<QWidget*> controls;
  } sections[] = {
      {form->cbIntro, report->bIntro, {form->mIntro}},
      {form->cbNutrient, report->bDaily, {form->ebNutrientCaption, form->listNutrient}},
      {form->cbPercent, report->bPercent, {form->ebPercentCaption, form->listPercent}},
      {form->cbPyramid, report->bPyramid, {form->ebPyramidCaption, form->listPyramid}},
      {form->cbInfo, report->bInfo, {form->ebInfoCaption, form->mInfo}},
  };
  for (const auto& section : sections) {
    SCOPED_TRACE(section.box->objectName().toStdString());
    EXPECT_EQ(section.box->Checked(), section.on);
    for (QWidget* control : section.controls) EXPECT_EQ(control->isEnabled(), section.on);
    // Flipping each box must flip its controls too; the dialog is never confirmed, so the
    // definition is untouched.
    section.box->SetChecked(!section.on);
    for (QWidget* control : section.controls) EXPECT_EQ(control->isEnabled(), !section.on);
  }
  // These two boxes stay disabled while everything else above toggles freely.
  EXPECT_FALSE(form->cbBirthDate->isEnabled());
  EXPECT_FALSE(form->cbQDate->isEnabled());
  EXPECT_TRUE(form->pbSample->isEnabled());
}

TEST_F(ReportOptionsTest, ASectionSwitchedOffInTheDefinitionOpensWithItsControlsOff) {
  // The boxes start unticked: a section the definition has off fires no click when it is shown, and its
  // controls must still be switched off (the food pyramid's stayed on).
  const struct {
    const char* label;
    bool TReportDat::*flag;
    std::function<std::vector<QWidget*>(TfrmReportOptions&)> controls;
  } sections[] = {
      {"introduction", &TReportDat::bIntro, [](TfrmReportOptions& f) { return std::vector<QWidget*>{f.mIntro}; }},
      {"nutrients", &TReportDat::bDaily,
       [](TfrmReportOptions& f) { return std::vector<QWidget*>{f.ebNutrientCaption, f.listNutrient}; }},
      {"percent of energy", &TReportDat::bPercent,
       [](TfrmReportOptions& f) { return std::vector<QWidget*>{f.ebPercentCaption, f.listPercent}; }},
      {"food pyramid", &TReportDat::bPyramid,
       [](TfrmReportOptions& f) { return std::vector<QWidget*>{f.ebPyramidCaption, f.listPyramid}; }},
      {"closing lines", &TReportDat::bInfo,
       [](TfrmReportOptions& f) { return std::vector<QWidget*>{f.ebInfoCaption, f.mInfo}; }},
  };
  for (const auto& section : sections) {
    for (const bool on : {false, true}) {
      SCOPED_TRACE(std::string(section.label) + (on ? " on" : " off"));
      (*report).*section.flag = on;
      // A local dialog per case; the fixture's was built before the flag changed.
      TfrmReportOptions options(nullptr, report.get());
      for (QWidget* control : section.controls(options))
        EXPECT_EQ(control->isEnabled(), on) << control->objectName().toStdString();
      // The picture of the food pyramid page switched off, for a developer to look at.
      const char* folder = std::getenv("QUENDA_SCREENSHOTS");
      // Only when the variable names a non-empty folder, and only for the pyramid page switched
      // off.
      if (folder && *folder && !on && section.flag == &TReportDat::bPyramid) {
        options.pcOptions->SetActivePage(options.tsPyramid);
        options.show();
        // Events are pumped so layout and painting finish before the widget is grabbed.
        PumpEvents();
        options.grab().save(QString::fromStdString(std::string(folder) + "/report_options_pyramid_off.png"));
      }
    }
  }
}

// OK changes only what was changed: with nothing changed (or a change undone) the definition stays byte for
// byte as it was, its rows in their own order (the standard layout's, out of the database's column order);
// a part changed alone leaves the others as they were.
TEST_F(ReportOptionsTest, OkChangesOnlyWhatWasChanged) {
  const struct Case {
    const char* name;
    // True loads the recommendations file; false passes nullptr and the layout comes from column
    // positions.
    bool recommendations;
    std::function<void(TfrmReportOptions&)> edit;
    bool changed;
  } cases[] = {
      {"nothing, the layout of the Recommendations file", true, [](TfrmReportOptions&) {}, false},
      {"nothing, the layout's positions", false, [](TfrmReportOptions&) {}, false},
      {"every page looked at", false,
       [](TfrmReportOptions& f) {
         for (int i = 0; i < f.pcOptions->PageCount(); ++i) f.pcOptions->SetActivePage(f.pcOptions->Pages(i));
       },
       false},
      {"a row unticked and ticked again", false,
       [](TfrmReportOptions& f) {
         f.listNutrient->SetChecked(2, false);
         f.listNutrient->SetChecked(2, true);
       },
       false},
      {"the sex box", false, [](TfrmReportOptions& f) { f.cbSex->SetChecked(true); }, true},
      {"a caption", false, [](TfrmReportOptions& f) { f.ebPercentCaption->SetText("Energy"); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The old dialog goes before its report is replaced, so it never points at a destroyed
    // definition.
    form.reset();
    report = std::make_unique<TReportDat>(dir.file("orv1_011703.csv").c_str(),
                                          c.recommendations ? dir.file("recommend.ini").c_str() : nullptr);
    form = std::make_unique<TfrmReportOptions>(nullptr, report.get());
    // Snapshot of the whole definition before the dialog runs.
    const std::string before = SessionBytes(*report);
    const std::vector<int> daily = Indexes(report->GetDailyCells());
    const std::vector<int> percent = Indexes(report->GetPercentCells());
    const std::vector<int> pyramid = Indexes(report->GetPyramidCells());
    const std::vector<std::string> intro = IntroLines(*report);
    if (!c.recommendations) {
      // Precondition: without the file the rows are out of column order, so keeping that order
      // proves something.
      ASSERT_NE(daily, Sorted(daily));  // the standard layout's own order
    }

    EXPECT_EQ(RunModal([&](TfrmReportOptions& f) {
                c.edit(f);
                f.pbOK->Click();
              }),
              mrOk);
    // Changed() reports whether any choice differs from what the dialog opened with.
    EXPECT_EQ(form->Changed(), c.changed);
    if (!c.changed) {
      EXPECT_TRUE(SessionBytes(*report) == before) << "the definition changed";
    }
    // Even for changed cases the rows and intro lines keep their order, since those edits touched
    // other parts.
    EXPECT_EQ(Indexes(report->GetDailyCells()), daily);
    EXPECT_EQ(Indexes(report->GetPercentCells()), percent);
    EXPECT_EQ(Indexes(report->GetPyramidCells()), pyramid);
    EXPECT_EQ(IntroLines(*report), intro);
    // OK must close without any message box.
    EXPECT_TRUE(services.messages.empty());
  }
}

// A row ticked prints after the table's rows, in the order the list shows; a row unticked goes, the others
// keep their order; opened again, the list shows the rows in their new order.
TEST_F(ReportOptionsTest, TickedRowsPrintInTheListsOrder) {
  form.reset();
  report = std::make_unique<TReportDat>(dir.file("orv1_011703.csv").c_str(), nullptr);
  form = std::make_unique<TfrmReportOptions>(nullptr, report.get());
  const std::vector<int> daily = Indexes(report->GetDailyCells());
  // At least three rows, so dropping the second still leaves rows around it to check order.
  ASSERT_GE(daily.size(), 3u);
  const int last = form->listNutrient->Count() - 1;
  // Names are resolved to indexes before OK, while the list still shows them in their opened
  // order.
  const int lastNutrient = NutrientIndex(*report, form->listNutrient->Item(last));
  const int beforeLast = NutrientIndex(*report, form->listNutrient->Item(last - 1));
  EXPECT_EQ(RunModal([&](TfrmReportOptions& f) {
              f.listNutrient->SetChecked(last, true);
              f.listNutrient->SetChecked(last - 1, true);
              f.listNutrient->SetChecked(1, false);
              f.pbOK->Click();
            }),
            mrOk);
  // For rows {a, b, c}: b is dropped, then the two ticked items follow in list order: {a, c,
  // beforeLast, lastNutrient}.
  std::vector<int> expected = daily;
  expected.erase(expected.begin() + 1);
  expected.push_back(beforeLast);
  expected.push_back(lastNutrient);
  EXPECT_EQ(Indexes(report->GetDailyCells()), expected);

  TfrmReportOptions again(nullptr, report.get());
  std::vector<int> listed;
  // Stops at the first unticked item, since reopened lists put their ticked rows first.
  for (int i = 0; i < again.listNutrient->Count() && again.listNutrient->Checked(i); ++i)
    listed.push_back(NutrientIndex(*report, again.listNutrient->Item(i)));
  EXPECT_EQ(listed, expected);
}

TEST_F(ReportOptionsTest, OkStoresTheEditsIncludingThoseOfSectionsSwitchedOff) {
  const int fat = 7;
  const int result = RunModal([&](TfrmReportOptions& f) {
    f.cbSex->SetChecked(true);
    f.cbAge->SetChecked(true);
    // The section is switched off before its caption and rows are edited; the edits must still be
    // stored.
    f.cbNutrient->SetChecked(false);
    f.ebNutrientCaption->SetText("Daily intake");
    f.listNutrient->SetChecked(0, false);
    // Unticking item 0 and ticking item 39 makes the daily rows start at nutrient 1 and end at 39.
    f.listNutrient->SetChecked(39, true);
    // Percent list positions follow its shown order Protein, Carbohydrate, Fat.
    f.listPercent->SetChecked(0, false);  // Protein
    f.listPercent->SetChecked(2, true);   // Fat
    f.cbInfo->SetChecked(true);
    f.ebInfoCaption->SetText("Where to learn more");
    f.mInfo->Lines().SetText("Ask your doctor.\n\nRead the leaflet.");
    // Closing lines are filled in and then switched off again.
    f.cbInfo->SetChecked(false);
    f.pbOK->Click();
  });
  EXPECT_EQ(result, mrOk);
  EXPECT_TRUE(report->bSex && report->bAge);
  EXPECT_FALSE(report->bDaily || report->bInfo || report->bBirthDate || report->bQuestDate);
  EXPECT_STREQ(report->GetDailyCaption(), "Daily intake");
  const std::vector<int> daily = Indexes(report->GetDailyCells());
  EXPECT_EQ(daily.front(), 1);
  EXPECT_EQ(daily.back(), 39);
  // Percent rows point at the nutrient's column, found by its name.
  const std::vector<int> percent = Indexes(report->GetPercentCells());
  // Protein, column 1, is gone from the percent rows, and Fat, column 7, appears once.
  EXPECT_EQ(std::count(percent.begin(), percent.end(), 1), 0);
  EXPECT_EQ(std::count(percent.begin(), percent.end(), fat), 1);
  EXPECT_STREQ(report->GetInfoCaption(), "Where to learn more");
  // The blank middle line of the typed text survives as its own line.
  ASSERT_EQ(report->GetInfoNumLines(), 3);
  ZdString line;
  EXPECT_STREQ(report->GetInfoLine(line, 1), "");
  EXPECT_STREQ(report->GetInfoLine(line, 2), "Read the leaflet.");
}

TEST_F(ReportOptionsTest, CancelAsksAndNoKeepsEditingWhileYesDropsEverything) {
  const std::vector<int> daily = Indexes(report->GetDailyCells());
  // Answers are used in order: the first Cancel gets No, the second Yes.
  services.answers = {orvAnswer::No, orvAnswer::Yes};
  bool keptOpen = false;
  const int result = RunModal([&](TfrmReportOptions& f) {
    f.cbSex->SetChecked(true);
    f.listNutrient->SetChecked(0, false);
    f.pbCancel->Click();
    // After No the dialog is still open with both edits in place.
    keptOpen = f.ModalResult() == mrNone && f.cbSex->Checked() && !f.listNutrient->Checked(0);
    f.pbCancel->Click();
  });
  EXPECT_TRUE(keptOpen);
  EXPECT_EQ(result, mrCancel);
  ASSERT_EQ(services.messages.size(), 2u);
  EXPECT_EQ(services.messages[0].text, "Do you want to cancel all changes to Report Options?");
  EXPECT_EQ(services.messages[0].caption, "Confirm");
  EXPECT_EQ(services.messages[0].buttons, orvButtons::YesNo);
  // After Yes nothing the person did reaches the definition.
  EXPECT_FALSE(report->bSex);
  EXPECT_EQ(Indexes(report->GetDailyCells()), daily);
}

// Cancel asks only when a choice would be lost: looking through the pages, or changing a choice and
// changing it back, closes at once.
TEST_F(ReportOptionsTest, CancelAsksOnlyWhenAChoiceChanged) {
  const struct Case {
    const char* name;
    std::function<void(TfrmReportOptions&)> edit;
    bool asks;
  } cases[] = {
      {"nothing", [](TfrmReportOptions&) {}, false},
      {"every page looked at",
       [](TfrmReportOptions& f) {
         for (int i = 0; i < f.pcOptions->PageCount(); ++i) f.pcOptions->SetActivePage(f.pcOptions->Pages(i));
       },
       false},
      {"a box turned on and off again",
       [](TfrmReportOptions& f) {
         f.cbSex->SetChecked(!f.cbSex->Checked());
         f.cbSex->SetChecked(!f.cbSex->Checked());
       },
       false},
      {"an identifier box", [](TfrmReportOptions& f) { f.cbSex->SetChecked(!f.cbSex->Checked()); }, true},
      {"a row of a list", [](TfrmReportOptions& f) { f.listPyramid->SetChecked(2, !f.listPyramid->Checked(2)); }, true},
      {"a caption", [](TfrmReportOptions& f) { f.ebNutrientCaption->SetText("Daily"); }, true},
      {"a line of the introduction", [](TfrmReportOptions& f) { f.mIntro->Lines().Add("One more line."); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Assigning a new dialog destroys the previous case's one first.
    form = std::make_unique<TfrmReportOptions>(nullptr, report.get());
    // Fresh services per case so the message count covers only this case; the Yes answer lets a
    // prompt close the dialog.
    services = orvScriptedWindowServices();
    services.answers = {orvAnswer::Yes};
    const int result = RunModal([&](TfrmReportOptions& f) {
      c.edit(f);
      f.pbCancel->Click();
    });
    EXPECT_EQ(result, mrCancel);
    EXPECT_EQ(services.messages.size(), c.asks ? 1u : 0u);
  }
}

TEST_F(ReportOptionsTest, SampleReplaceSwapsInTheWholeSampleAndCloseChangesNothing) {
  const std::vector<std::string> before = form->mIntro->Lines().Lines();
  // First visit: the sample window is closed without replacing anything.
  TForm::QueueModalHook([](TForm& sample) { static_cast<TfrmIntroDefault&>(sample).pbClose->Click(); });
  form->pbSample->Click();
  EXPECT_EQ(form->mIntro->Lines().Lines(), before);
  // Closing leaves the clipboard untouched.
  EXPECT_TRUE(services.clipboard.empty());

  std::vector<std::string> shown;
  TForm::QueueModalHook([&](TForm& sample) {
    auto& window = static_cast<TfrmIntroDefault&>(sample);
    shown = window.mSample->Lines().Lines();
    // The sample is shown read-only.
    EXPECT_TRUE(window.mSample->isReadOnly());
    window.pbReplace->Click();
  });
  form->pbSample->Click();
  // The sample has sixteen lines, the sixth of them blank.
  ASSERT_EQ(shown.size(), 16u);
  EXPECT_EQ(shown[0], "At the time you completed your ORV Questionnaire, we asked you to");
  EXPECT_EQ(shown[5], "");
  EXPECT_EQ(shown[15], "the information below provides a reasonable indication of your overall diet.");
  EXPECT_EQ(form->mIntro->Lines().Lines(), shown);
  // The sample stays on the clipboard.
  ASSERT_EQ(services.clipboard.size(), 1u);
  // The clipboard text starts with the first two lines, each ending in "\n".
  EXPECT_EQ(services.clipboard[0].find(shown[0] + "\n" + shown[1] + "\n"), 0u);
}

TEST_F(ReportOptionsTest, SampleGoesThroughTheDesktopClipboard) {
  // The desktop's services: the sample travels through the real clipboard of the window system.
  QtWindowServices desktop;
  // This scope overrides the fixture's scripted services for the rest of the test.
  orvWindowServicesScope onDesktop(desktop);
  std::vector<std::string> shown;
  TForm::QueueModalHook([&](TForm& sample) {
    auto& window = static_cast<TfrmIntroDefault&>(sample);
    shown = window.mSample->Lines().Lines();
    window.pbReplace->Click();
  });
  form->pbSample->Click();
  ASSERT_EQ(shown.size(), 16u);
  EXPECT_EQ(form->mIntro->Lines().Lines(), shown);
  // The last sample line sits at the end of the clipboard text, followed by exactly one character.
  EXPECT_EQ(Clipboard()->AsText().rfind(shown[15]), Clipboard()->AsText().size() - shown[15].size() - 1);
}

// Every label, box and button of every page shows its caption whole.
TEST_F(ReportOptionsTest, EveryCaptionIsShownWhole) {
  // Shown so widgets get real geometry before their sizes are compared.
  form->show();
  for (int i = 0; i < form->pcOptions->PageCount(); ++i) {
    TTabSheet* page = form->pcOptions->Pages(i);
    form->pcOptions->SetActivePage(page);
    PumpEvents();
    for (QWidget* control : page->findChildren<QWidget*>()) {
      // Only labels and buttons carry captions; other widgets are skipped.
      if (!qobject_cast<QLabel*>(control) && !qobject_cast<QAbstractButton*>(control)) continue;
      SCOPED_TRACE(control->objectName().toStdString() + " on page " + std::to_string(i));
      // Word-wrapped labels need enough height for their width; everything else needs its
      // preferred width.
      if (auto* label = qobject_cast<QLabel*>(control); label && label->wordWrap())
        EXPECT_LE(label->heightForWidth(label->width()), label->height());
      else
        EXPECT_LE(control->sizeHint().width(), control->width());
      // Nothing may stick out past the page's right edge.
      EXPECT_LE(control->geometry().right(), page->width());
    }
  }
  form->hide();
}

TEST_F(ReportOptionsTest, CaptionsHoldAtMostEightyCharacters) {
  for (TEdit* edit : {form->ebNutrientCaption, form->ebPercentCaption, form->ebPyramidCaption, form->ebInfoCaption}) {
    SCOPED_TRACE(edit->objectName().toStdString());
    edit->clear();
    // Exactly eighty characters are accepted.
    edit->insert(QString(80, QChar('a')));
    EXPECT_EQ(edit->Text().size(), 80u);
    // An eighty-first is refused and the text stays as it was.
    edit->insert(QStringLiteral("b"));
    EXPECT_EQ(edit->Text(), std::string(80, 'a'));
  }
}

TEST_F(ReportOptionsTest, HelpOpensTheReportsTopic) {
  form->pbHelp->Click();
  ASSERT_EQ(services.helpTopics.size(), 1u);
  const std::string& topic = services.helpTopics[0];
  // Only the part from the first '|' on is checked, not the file before it.
  EXPECT_EQ(topic.substr(topic.find('|')), "|Respondent_Reports.htm");
}

TEST(ReportOptionsConstruction, OnlyTheConstructorWithADefinitionMakesADialog) {
  // RaisedBy runs the lambda and captures what it raises; the constructor without a definition
  // must raise, with exactly this message and class name.
  const ZdRaised raised = RaisedBy([] { TfrmReportOptions form(nullptr); });
  EXPECT_EQ(raised.message, "Must use the contructor with parameters");
  EXPECT_EQ(raised.className, "TfrmReportOptions");
}
