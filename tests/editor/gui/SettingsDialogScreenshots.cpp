// The seasons, single-season and page layout dialogs show every caption whole; and pictures of them for
// a developer to look at, in the folder QUENDA_SCREENSHOTS names.
#include <QFontMetrics>
#include <QHeaderView>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "SettingsDialogSupport.h"
#include "opPagesManager.h"
#include "opSeason.h"
#include "opSeasonFormats.h"
#include "opSingleSeason.h"

namespace {

namespace fs = std::filesystem;
using namespace settingsdialogs;

// Every caption of a form fits: each label, button and check box its control, and the title the frame
// (with room for the close box).
void ExpectCaptionsWhole(TForm& form) {
  // The title is measured in the application font, with 80 pixels more for the frame's buttons.
  const QFontMetrics title(QApplication::font());
  EXPECT_LE(title.horizontalAdvance(QString::fromStdString(form.Caption())) + 80, form.width()) << form.Caption();
  for (QWidget* control : form.findChildren<QWidget*>()) {
    // A wrapped label must fit its height at its own width. Other labels, buttons and check boxes
    // are checked by width only.
    if (qobject_cast<TLabel*>(control) && qobject_cast<TLabel*>(control)->wordWrap()) {
      auto* label = qobject_cast<TLabel*>(control);
      EXPECT_LE(label->heightForWidth(label->width()), label->height()) << label->objectName().toStdString();
    } else if (qobject_cast<TLabel*>(control) || qobject_cast<TButton*>(control) || qobject_cast<TCheckBox*>(control)) {
      EXPECT_LE(control->sizeHint().width(), control->width()) << control->objectName().toStdString();
    }
  }
}

TEST_F(SettingsDialogTest, EveryCaptionIsWhole) {
  Open();
  TformSeason& seasons = *editor->SeasonDialog();
  // The hook is queued before the menu click below, so it runs once the seasons dialog opens
  // modally.
  TForm::QueueModalHook([&](TForm&) {
    ExpectCaptionsWhole(seasons);
    // With the first season selected, the single-season dialog is expected to open with the
    // caption checked here.
    seasons.listSeason->SetSelected(seasons.listSeason->Item(0));
    TformSingleSeason single(seasons);
    EXPECT_EQ("You can not change all year as it's proportion will alway be 1", single.Caption());
    ExpectCaptionsWhole(single);
  });
  editor->menuSeasonFormat->Click();
  ExpectCaptionsWhole(*editor->PageLayoutDialog());
  // Columns are counted from 1 here but indexed from 0 in the grid. Each heading needs 12 pixels
  // beyond its text.
  for (int col = 1; col <= 3; ++col) {
    TtsGrid& grid = *editor->PageLayoutDialog()->tsgPageGrid;
    const QFontMetrics heading(grid.horizontalHeader()->font());
    EXPECT_LE(heading.horizontalAdvance(grid.horizontalHeaderItem(col - 1)->text()) + 12, grid.columnWidth(col - 1))
        << col;
  }
}

TEST_F(SettingsDialogTest, Screenshots) {
  if (editorwindow::ScreenshotFolder().empty())
    GTEST_SKIP() << "QUENDA_SCREENSHOTS names no folder";
  // `SaveScreenshot` pumps events first and saves nothing when there is no folder.
  const auto save = editorwindow::SaveScreenshot;
  Open();
  TformSeason& seasons = *editor->SeasonDialog();
  TForm::QueueModalHook([&](TForm&) {
    seasons.listSeason->SetSelected(seasons.listSeason->Item(7));
    save(seasons, "editor-seasons");
    // Each hook is queued before the click that opens its dialog, so the three pictures are the
    // edit of the eighth season, the edit of the first, and the add.
    TForm::QueueModalHook([&](TForm& form) { save(form, "editor-single-season-edit"); });
    seasons.pbEdit->Click();
    seasons.listSeason->SetSelected(seasons.listSeason->Item(0));
    TForm::QueueModalHook([&](TForm& form) { save(form, "editor-single-season-all-year"); });
    seasons.pbEdit->Click();
    TForm::QueueModalHook([&](TForm& form) { save(form, "editor-single-season-add"); });
    seasons.pbAdd->Click();
  });
  editor->menuSeasonFormat->Click();

  TformPageManager& pages = *editor->PageLayoutDialog();
  TForm::QueueModalHook([&](TForm&) {
    // Steps the page count up once, then checks a cell and runs the grid's cell edit so that the
    // picture shows it.
    pages.UpDown1->Click(true);
    pages.tsgPageGrid->SetChecked(3, 2, true);
    pages.tsgPageGridCellEdit(3, 2);
    save(pages, "editor-page-layout");
  });
  editor->menuPageLayout->Click();

  // OK on a damaged layout: one box for all its failing rows.
  services.messages.clear();
  TForm::QueueModalHook([&](TForm&) {
    for (int i = 0; i < 15; ++i)
      pages.UpDown1->Click(true);
    // Rows whose number is a multiple of 3 get 900 as their start column, the others 0. For
    // example, rows 2, 4 and 5 get 0, and rows 3 and 6 get 900.
    for (int row = 2; row <= pages.tsgPageGrid->Rows(); ++row)
      pages.tsgPageGrid->SetCell(2, row, row % 3 ? "0" : "900");
    pages.btnOk->Click();
    // Cancel closes the dialog after OK refuses the layout.
    pages.btnCancel->Click();
  });
  editor->menuPageLayout->Click();
  ASSERT_EQ(1u, services.messages.size());
  editorwindow::SaveMessageScreenshot(services.messages[0], "editor-page-layout-start-columns");

  // The seasons' warning when the count names sections the dictionary does not have.
  ZdIniFile counted;
  // The count is 7, but only six season sections are written, so `Checkmatch` must return a
  // warning.
  counted.GetSection("Questionnaire")->SetInt("Number of Season Formats", 7);
  const char* const names[] = {"All Year", "Summer", "Rest of Summer", "Winter", "Rest of Winter", "Spring"};
  for (int n = 1; n <= 6; ++n) {
    ZdIniSection* season = counted.GetSection(("Season Format" + std::to_string(n)).c_str());
    season->SetString("Description", names[n - 1]);
    season->SetString("Proportion", n == 1 ? "1" : "0.5");
  }
  const std::string warning = Checkmatch(LoadSeasonRows(&counted));
  ASSERT_FALSE(warning.empty());
  // The warning is drawn through the same message box that the window services build.
  editorwindow::SaveMessageScreenshot({warning, "Warning", orvButtons::OK, orvIcon::Warning}, "editor-seasons-missing");
}

}  // namespace
