/*
 * Tests the file dialog, printer and clipboard wrappers by installing a window-services object for
 * the lifetime of an orvWindowServicesScope. With the scripted services, each dialog, print job or
 * clipboard text the wrappers ask for is recorded in that object's vectors, and its queued answers
 * (pickedPaths, results) decide what the wrappers get back. Each test makes fresh services and
 * opens the scope before running a wrapper, then checks both the wrapper's return value and what
 * was recorded. The last test installs QtWindowServices to check the clipboard against the
 * desktop's own.
 */
#include "TDialogs.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <memory>
#include <string>
#include <vector>

#include "GuiTestApp.h"
#include "QtWindowServices.h"

namespace {

TEST(TDialogsTest, FileDialogsReturnTheScriptedChoiceAndKeepTheirSettings) {
  struct Case {
    const char* name;
    bool save;
    const char* picked;  // empty: the person cancels
    bool chosen;
    const char* fileNameAfter;
  };
  // A chosen path replaces FileName, while a cancel leaves it at the "start.txt" set before
  // Execute; in every case the shown dialog carries the settings exactly as given.
  const Case cases[] = {
      {"open, a file chosen", false, "/data/quest.txt", true, "/data/quest.txt"},
      {"open, cancelled", false, "", false, "start.txt"},
      {"save, a file chosen", true, "/out/run 1.results.txt", true, "/out/run 1.results.txt"},
      {"save, cancelled", true, "", false, "start.txt"},
  };
  for (const Case& c : cases) {
    orvScriptedWindowServices services;
    orvWindowServicesScope scope(services);
    // Exactly one answer is queued, matching the single dialog that the size assertion below
    // expects Execute to open.
    services.pickedPaths.push_back(c.picked);
    // Both kinds are driven through a TOpenDialog pointer, which compiles only because TSaveDialog
    // converts to it, so the same setter calls cover both.
    std::unique_ptr<TOpenDialog> dialog =
        c.save ? std::make_unique<TSaveDialog>() : std::make_unique<TOpenDialog>();
    dialog->SetTitle("Select file");
    dialog->SetInitialDir("/data");
    dialog->SetFileName("start.txt");
    dialog->SetDefaultExt("txt");
    dialog->SetFilter("Text files (*.txt)|*.txt|All files (*.*)|*.*");

    EXPECT_EQ(dialog->Execute(), c.chosen) << c.name;
    EXPECT_EQ(dialog->FileName(), c.fileNameAfter) << c.name;
    ASSERT_EQ(services.fileDialogs.size(), 1u) << c.name;
    const orvFileDialog& shown = services.fileDialogs[0];
    EXPECT_EQ(shown.title, "Select file") << c.name;
    EXPECT_EQ(shown.initialFolder, "/data") << c.name;
    EXPECT_EQ(shown.fileName, "start.txt") << c.name;
    EXPECT_EQ(shown.defaultExtension, "txt") << c.name;
    // The filter text is cut at every second bar, giving one description|pattern entry per pair:
    // two here.
    EXPECT_EQ(shown.filters, (std::vector<std::string>{"Text files (*.txt)|*.txt", "All files (*.*)|*.*"})) << c.name;
  }
}

TEST(TDialogsTest, OverwritePromptAndMustExistReachThePickerWithTheirDefaults) {
  struct Case {
    const char* name;
    bool save;
    int overwritePrompt;  // -1: left at the default
    int mustExist;
    bool shownPrompt;
    bool shownMustExist;
  };
  // As made, an open dialog asks for an existing file and no overwrite prompt, and a save dialog
  // the reverse.
  const Case cases[] = {
      {"open dialog as made", false, -1, -1, false, true},
      {"open dialog that takes a new file", false, -1, 0, false, false},
      {"save dialog as made", true, -1, -1, true, false},
      {"save dialog without the prompt", true, 0, -1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orvScriptedWindowServices services;
    orvWindowServicesScope scope(services);
    std::unique_ptr<TOpenDialog> dialog =
        c.save ? std::make_unique<TSaveDialog>() : std::make_unique<TOpenDialog>();
    // -1 skips the setter so the constructor's default is what reaches the picker; 0 and 1 become
    // false and true.
    if (c.overwritePrompt >= 0) dialog->SetOverwritePrompt(c.overwritePrompt == 1);
    if (c.mustExist >= 0) dialog->SetMustExist(c.mustExist == 1);
    // No path is queued, so Execute reports no choice; only the settings handed to the picker are
    // checked.
    EXPECT_FALSE(dialog->Execute());
    ASSERT_EQ(services.fileDialogs.size(), 1u);
    EXPECT_EQ(services.fileDialogs[0].overwritePrompt, c.shownPrompt);
    EXPECT_EQ(services.fileDialogs[0].mustExist, c.shownMustExist);
  }
}

TEST(TDialogsTest, ADefaultExtensionIsKeptWithoutItsStarAndDot) {
  const std::pair<const char*, const char*> cases[] = {
      {"csv", "csv"}, {".csv", "csv"}, {"*.csv", "csv"}, {"", ""}, {"*.results.txt", "results.txt"}};
  for (const auto& [given, kept] : cases) {
    TSaveDialog dialog;
    dialog.SetDefaultExt(given);
    EXPECT_EQ(dialog.DefaultExt(), kept) << given;
    EXPECT_EQ(dialog.Settings().defaultExtension, kept) << given;
  }
}

TEST(TDialogsTest, AReusedDialogProposesTheFileChosenLast) {
  orvScriptedWindowServices services;
  orvWindowServicesScope scope(services);
  // The two answers are taken in order, one per Execute.
  services.pickedPaths = {"/a/first.qdd", "/a/second.qdd"};
  TOpenDialog dialog;
  ASSERT_TRUE(dialog.Execute());
  ASSERT_TRUE(dialog.Execute());
  ASSERT_EQ(services.fileDialogs.size(), 2u);
  // The first showing proposes no name, since none was set; the second proposes the path the first
  // one returned.
  EXPECT_EQ(services.fileDialogs[0].fileName, "");
  EXPECT_EQ(services.fileDialogs[1].fileName, "/a/first.qdd");
  EXPECT_EQ(dialog.FileName(), "/a/second.qdd");
}

TEST(TDialogsTest, FilterTextsBecomeDescriptionPatternPairs) {
  struct Case {
    const char* filter;
    std::vector<std::string> filters;
  };
  // Semicolons stay inside a pattern; a last description with no pattern or an empty one is
  // dropped.
  const Case cases[] = {
      {"", {}},
      {"Executable files (*.exe)|*.exe", {"Executable files (*.exe)|*.exe"}},
      {"Data (*.txt;*.dat)|*.txt;*.dat|All|*.*", {"Data (*.txt;*.dat)|*.txt;*.dat", "All|*.*"}},
      // A description without its pattern offers nothing to match.
      {"Text|*.txt|Dangling", {"Text|*.txt"}},
      {"Text|*.txt|Empty|", {"Text|*.txt"}},
  };
  for (const Case& c : cases) {
    TOpenDialog dialog;
    dialog.SetFilter(c.filter);
    EXPECT_EQ(dialog.Settings().filters, c.filters) << c.filter;
  }
}

TEST(TDialogsTest, PrinterPrintsTheTextAsOneJobNamedByItsTitle) {
  orvScriptedWindowServices services;
  orvWindowServicesScope scope(services);
  // The queued results decide the two PrintText returns in order.
  services.results = {true, false};
  TPrinter* printer = Printer();
  printer->SetTitle("Quenda -- Automated Error Message");
  EXPECT_TRUE(printer->PrintText("--User Info--\nline\n"));
  EXPECT_FALSE(printer->PrintText("again"));  // cancelled or no printer
  EXPECT_EQ(services.printed, (std::vector<std::string>{"Quenda -- Automated Error Message|--User Info--\nline\n",
                                                         "Quenda -- Automated Error Message|again"}));
  // Printer() hands back the same object on each call, so the title set above persists.
  EXPECT_EQ(Printer(), printer);
}

TEST(TDialogsTest, ClipboardTextGoesThroughTheWindowServices) {
  orvScriptedWindowServices services;
  orvWindowServicesScope scope(services);
  Clipboard()->SetAsText("Sample introduction\r\nline two");
  Clipboard()->SetAsText("caf\xe9");  // Latin-1 bytes pass unchanged
  // Each SetAsText is recorded in order, and AsText gives back the last one.
  EXPECT_EQ(services.clipboard, (std::vector<std::string>{"Sample introduction\r\nline two", "caf\xe9"}));
  EXPECT_EQ(Clipboard()->AsText(), "caf\xe9");
}

// With the desktop services AsText reads the clipboard as it is now, not the text the program set
// last.
TEST(TDialogsTest, OnTheDesktopTheClipboardReadsWhatWasCopiedSince) {
  QtWindowServices services;
  orvWindowServicesScope scope(services);
  Clipboard()->SetAsText("from the program");
  EXPECT_EQ(Clipboard()->AsText(), "from the program");
  // A copy made by a text box (or another program) in the meantime is what a paste takes.
  QGuiApplication::clipboard()->setText(QString::fromUtf8("copied by the person \xc3\xa9"));
  EXPECT_EQ(Clipboard()->AsText(), "copied by the person \xc3\xa9");
}

}  // namespace
