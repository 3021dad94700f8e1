// The editor's commands on the example study, read by the analysis itself: a dictionary saved without an
// edit gives the very results of the original; inserted, moved and removed columns give the results of the
// original once the data are rearranged alike; a removed age leaves a dictionary the analysis still runs.
// And the column keys of supplements follow every column command.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "CommandStudySupport.h"
#include "EditorTestSupport.h"
#include "SectionDiff.h"
#include "SaveRace.h"
#include "TestSupport.h"
#include "ZdIniFile.h"
#include "opColumnCommands.h"
#include "opUtil.h"
#include "opVariableCommands.h"
#include "orvquestionnaire.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// What a whole run writes.
struct RunOutput {
  int read = -1;
  int analysed = -1;
  std::string results;
  std::string detail;
  std::string exclusions;
};

void ExpectSameOutput(const RunOutput& expected, const RunOutput& actual) {
  EXPECT_EQ(expected.read, actual.read);
  EXPECT_EQ(expected.analysed, actual.analysed);
  EXPECT_EQ(expected.results, actual.results);
  EXPECT_EQ(expected.detail, actual.detail);
  EXPECT_EQ(expected.exclusions, actual.exclusions);
}

class ExampleRun : public editortest::EditorModelTest {
protected:
  ExampleRun() : EditorModelTest("") {}

  void SetUp() override {
    EditorModelTest::SetUp();
    const fs::path source = fs::path(testsupport::SourceRoot()) / "examples";
    for (const char* name : {"example.qdd", "foods.csv", "example.dat", "recommend.ini"})
      fs::copy_file(source / name, dir_.path() / name);
    fs::copy_file(source / "example.qdd", dir_.path() / "original.qdd");
  }

  std::string Path(const std::string& name) const { return dir_.file(name.c_str()); }

  void OpenExample() {
    qddPath_ = Path("example.qdd");
    ASSERT_TRUE(context_.OpenDD(qddPath_.c_str(), Path("foods.csv").c_str(), nullptr))
        << testing::PrintToString(editortest::BoxLines(services_.messages));
    services_.messages.clear();
  }

  // A whole run of the data file on the dictionary, its outputs named after tag.
  RunOutput Run(const std::string& qdd, const std::string& data, const std::string& tag) {
    RunOutput output;
    {
      TQuestionnaire run(Path(data).c_str(), Path(qdd).c_str(), Path(tag + ".results.txt").c_str(),
                         Path(tag + ".detail.txt").c_str(), Path("recommend.ini").c_str(), Path("foods.csv").c_str(),
                         true, nullptr);
      run.ProcessFile(output.read, output.analysed, nullptr);
    }
    output.results = testsupport::ReadFile(Path(tag + ".results.txt"));
    output.detail = testsupport::ReadFile(Path(tag + ".detail.txt"));
    output.exclusions = testsupport::ReadFile(Path(tag + ".exclusions.txt"));
    return output;
  }

  // The example's data with every record rewritten alike.
  void WriteData(const std::string& name, const std::function<std::string(const std::string&)>& rearrange) {
    std::string text;
    for (const std::string& record : plaintext::SplitLines(testsupport::ReadFile(Path("example.dat"))))
      text += rearrange(record) + "\r\n";
    testsupport::WriteFile(Path(name), text);
  }

  // Saves the editor's dictionary under another name (the example stays as it came).
  void SaveAs(const std::string& name) {
    services_.pickedPaths.push_back(Path(name));
    ASSERT_TRUE(context_.SaveQDDFileAs()) << testing::PrintToString(editortest::BoxLines(services_.messages));
  }
};

// Opening the example and saving it without an edit changes nothing the analysis reads: its generated
// sections (with their hand-set range) stay, and the blank questionnaire 1021 stays a missing one.
TEST_F(ExampleRun, SavingWithoutAnEditGivesTheSameAnalysis) {
  const RunOutput original = Run("original.qdd", "example.dat", "original");
  OpenExample();
  ASSERT_TRUE(context_.SaveQDDFile());
  EXPECT_FALSE(context_.IsModified());
  ZdIniFile before(Path("original.qdd").c_str(), true, false, 0x301);
  ZdIniFile saved(Path("example.qdd").c_str(), true, false, 0x301);
  EXPECT_EQ(Lines{}, DiffSections(before, saved));
  ExpectSameOutput(original, Run("example.qdd", "example.dat", "saved"));
  // 1021's "Missing Questionnaire", the ninth field of its exclusions line.
  const size_t line = original.exclusions.find("\r\n1021,");
  ASSERT_NE(std::string::npos, line);
  size_t field = line + 2;
  for (int i = 0; i < 8; ++i)
    field = original.exclusions.find(',', field) + 1;
  EXPECT_EQ('1', original.exclusions[field]);
}

// Insert, move and remove on the editor, the data rearranged alike: the analysis gives what it gave before.
// The commands rebuild the generated sections, so the comparison is with the example whose generated
// sections are rebuilt too.
TEST_F(ExampleRun, InsertedMovedAndRemovedColumnsGiveTheOriginalResults) {
  {
    ZdIniFile rebuilt(Path("original.qdd").c_str(), true, false, 0x301);
    EditExclusionSections(&rebuilt);
    rebuilt.Write(true, 0x301);
  }
  const RunOutput original = Run("original.qdd", "example.dat", "original");

  // Three columns in front of column 20, kept missing in the data.
  OpenExample();
  ASSERT_TRUE(opInsertColumns(context_, false, true, 20, 3));
  SaveAs("inserted.qdd");
  WriteData("inserted.dat", [](const std::string& r) { return r.substr(0, 19) + "MMM" + r.substr(19); });
  ExpectSameOutput(original, Run("inserted.qdd", "inserted.dat", "inserted"));

  // Beef (18-19) moved in front of column 50: it ends at 48-49, the columns 20-49 move down by two.
  OpenExample();
  opMoveBlock block;
  ASSERT_TRUE(opCheckMoveSelection(context_, {Row("Beef")}, block));
  ASSERT_EQ(18, block.first);
  ASSERT_EQ(19, block.last);
  opMoveVariables(context_, block, 50);
  SaveAs("moved.qdd");
  WriteData("moved.dat", [](const std::string& r) { return r.substr(0, 17) + r.substr(19, 30) + r.substr(17, 2) + r.substr(49); });
  ExpectSameOutput(original, Run("moved.qdd", "moved.dat", "moved"));

  // Beef removed twice: its columns closed (Yes) with the data cut alike, and kept as an Empty Field (No)
  // with the data as they are. Both analyses are the same.
  RunOutput kept;
  for (const orvAnswer answer : {orvAnswer::No, orvAnswer::Yes}) {
    const bool close = answer == orvAnswer::Yes;
    SCOPED_TRACE(close ? "columns closed" : "columns kept");
    OpenExample();
    services_.answers.push_back(answer);
    const opRemoveOutcome outcome = opRemoveVariables(context_, {Row("Beef")});
    EXPECT_EQ(1, outcome.removed);
    ASSERT_EQ(1u, services_.messages.size());
    EXPECT_EQ("Adjust column positions?", services_.messages[0].caption);
    services_.messages.clear();
    SaveAs(close ? "closed.qdd" : "kept.qdd");
    if (close) {
      WriteData("closed.dat", [](const std::string& r) { return r.substr(0, 17) + r.substr(19); });
      ExpectSameOutput(kept, Run("closed.qdd", "closed.dat", "closed"));
    } else {
      kept = Run("kept.qdd", "example.dat", "kept");
      EXPECT_EQ(original.read, kept.read);
    }
  }
}

// Removing the age leaves [Age] as the age dialog writes "not asked": the analysis still runs on the saved
// dictionary, and New offers Age again.
TEST_F(ExampleRun, RemovingTheAgeLeavesItNotAskedAndTheAnalysisRuns) {
  OpenExample();
  services_.answers.push_back(orvAnswer::No);
  EXPECT_EQ(1, opRemoveVariables(context_, {Row("Age")}).removed);
  EXPECT_EQ((Lines{"Description=Age", "Definition=None", "Is Question=false"}), SectionLines(qdd(), "Age"));
  EXPECT_TRUE(opAddFieldChoices(qdd()).age);
  for (const TVarRow& row : context_.GetRows())
    EXPECT_STRNE("Age", row.caption.GetCString());
  SaveAs("no-age.qdd");
  const RunOutput run = Run("no-age.qdd", "example.dat", "no-age");
  EXPECT_EQ(50, run.read);
  EXPECT_LT(0, run.analysed);

  // With both dates in the dictionary, a removed age is calculated from them.
  OpenExample();
  ZdIniSection* birth = qdd().GetSection("Birth Date");
  birth->SetString("Description", "Birth Date");
  ZdIniSection* today = qdd().GetSection("Today's Date");
  today->SetString("Description", "Today's Date");
  services_.answers.push_back(orvAnswer::No);
  EXPECT_EQ(1, opRemoveVariables(context_, {Row("Age")}).removed);
  EXPECT_EQ((Lines{"Description=Age", "Definition=Calculate from Dates", "Is Question=false"}),
            SectionLines(qdd(), "Age"));
}

// The notes a person wrote into the dictionary survive an edit and a save, each where it was.
TEST_F(ExampleRun, CommentLinesSurviveAnEditAndASave) {
  std::string text = testsupport::ReadFile(Path("example.qdd"));
  text.insert(text.find("[Food Question5]"), "; the meat questions start here\r\n");
  text.insert(text.find("Size Column=19"), ";   size asked in column 19\r\n");
  text.insert(0, "; Example study, annotated by hand\r\n");
  testsupport::WriteFile(Path("example.qdd"), text);
  OpenExample();
  services_.answers.push_back(orvAnswer::Yes);
  EXPECT_EQ(1, opRemoveVariables(context_, {Row("Clinic")}).removed);
  ASSERT_TRUE(context_.SaveQDDFile());
  const std::string saved = testsupport::ReadFile(Path("example.qdd"));
  EXPECT_EQ(0u, saved.find("; Example study, annotated by hand\r\n[Questionnaire]\r\n"));
  EXPECT_NE(std::string::npos, saved.find("; the meat questions start here\r\n[Food Question5]\r\nDescription=Beef\r\n"));
  // Beef's columns moved down by the two of Clinic that were closed; its note stays with its line.
  EXPECT_NE(std::string::npos, saved.find(";   size asked in column 19\r\nSize Column=17\r\n"));
}

// ------------------------------------------------------------------------------------------------------
// Save and Save As against the file on disk

std::string ReplacedOnce(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(std::string::npos, at) << from;
  if (at != std::string::npos)
    text.replace(at, from.size(), to);
  return text;
}

// The example's dictionary is changed on disk after the editor opened it: "Min Food Freqs" 10 -> 3, which
// lets respondent 1033 (seven answered frequencies) into the analysis. Save never writes the session's
// version over that change without asking, with or without an edit made in the editor; each answer does what
// it says, and the analysis reads what each file then holds. The change comes from a hand in a text editor or
// from another session of the editor that saved the same file.
TEST_F(ExampleRun, SaveAsksBeforeReplacingADictionaryChangedOnDiskSinceItWasOpened) {
  const std::string changedBox = "[Save] " + Path("example.qdd") +
                                 " has been changed by another program or session since it was opened here.\n\n"
                                 "Replace it with this version?\n\nYes replaces it, No saves this version under "
                                 "another name, Cancel saves nothing.\n";
  enum class By { Hand, OtherSession };
  const struct Case {
    const char* label;
    By by;
    bool edited;
    orvAnswer answer;
    bool saved;
    int analysedOnDisk;  // by the analysis of example.qdd afterwards
  } cases[] = {
      {"no edit, Cancel", By::Hand, false, orvAnswer::Cancel, false, 48},
      {"no edit, Yes", By::Hand, false, orvAnswer::Yes, true, 47},
      {"an edit, No saves elsewhere", By::Hand, true, orvAnswer::No, true, 48},
      {"an edit, Cancel", By::Hand, true, orvAnswer::Cancel, false, 48},
      {"another session's save, no edit, Cancel", By::OtherSession, false, orvAnswer::Cancel, false, 48},
      {"another session's save, an edit, Yes", By::OtherSession, true, orvAnswer::Yes, true, 47},
  };
  const std::string original = testsupport::ReadFile(Path("original.qdd"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testsupport::WriteFile(Path("example.qdd"), original);
    fs::remove(Path("elsewhere.qdd"));
    OpenExample();
    if (c.edited)
      qdd().GetSection("Questionnaire")->SetString("Description", "Edited in this session");
    if (c.by == By::Hand) {
      testsupport::WriteFile(Path("example.qdd"), ReplacedOnce(original, "Min Food Freqs=10", "Min Food Freqs=3"));
    } else {
      TEditorContext other;
      ASSERT_TRUE(other.OpenDD(Path("example.qdd").c_str(), Path("foods.csv").c_str(), nullptr));
      other.GetDictionary()->GetSection("Exclusion Criteria")->SetString("Min Food Freqs", "3");
      // The other session read the file as it was: its save asks nothing.
      ASSERT_TRUE(other.SaveQDDFile());
      ASSERT_TRUE(services_.messages.empty()) << editortest::BoxText(services_.messages);
    }
    const std::string changed = testsupport::ReadFile(Path("example.qdd"));
    services_.answers = {c.answer};
    services_.pickedPaths = {Path("elsewhere.qdd")};
    EXPECT_EQ(c.saved, context_.SaveQDDFile());
    EXPECT_EQ(changedBox, editortest::BoxText(services_.messages));
    // An edit not saved is still unsaved; a save that wrote nothing leaves a session without edits as it was.
    EXPECT_EQ(c.edited && !c.saved, context_.IsModified());
    if (c.answer == orvAnswer::Yes) {
      EXPECT_EQ(10, ZdIniFile(Path("example.qdd").c_str(), true, false, 0x301)
                        .GetSection("Exclusion Criteria")->GetInt("Min Food Freqs", 0));
    } else {
      // Cancel and No leave the changed file as it is, byte for byte.
      EXPECT_EQ(changed, testsupport::ReadFile(Path("example.qdd")));
    }
    EXPECT_EQ(c.answer == orvAnswer::No, fs::exists(Path("elsewhere.qdd")));
    EXPECT_EQ(c.analysedOnDisk, Run("example.qdd", "example.dat", "on-disk").analysed);
    if (c.answer == orvAnswer::No) {
      EXPECT_EQ(47, Run("elsewhere.qdd", "example.dat", "elsewhere").analysed);
    }
    if (c.saved) {
      // The file now holds what this session wrote: the next save asks nothing.
      services_.messages.clear();
      qdd().GetSection("Questionnaire")->SetString("Description", "Edited again");
      EXPECT_TRUE(context_.SaveQDDFile());
      EXPECT_EQ("", editortest::BoxText(services_.messages));
    }
  }
}

// A dictionary made read-only after it was opened is not replaced: Save says so and goes to Save As. A file
// removed since it was opened is asked about as a changed one.
TEST_F(ExampleRun, SaveOfAFileMadeReadOnlyOrRemovedSinceItWasOpened) {
  OpenExample();
  qdd().GetSection("Questionnaire")->SetString("Description", "Edited");
  const std::string before = testsupport::ReadFile(Path("example.qdd"));
  ASSERT_EQ(0, chmod(Path("example.qdd").c_str(), 0444));
  services_.answers = {orvAnswer::OK};
  services_.pickedPaths = {Path("writable.qdd")};
  EXPECT_TRUE(context_.SaveQDDFile()) << editortest::BoxText(services_.messages);
  EXPECT_EQ("[Save] " + Path("example.qdd") + " is read-only.\n\nSave this version under another name.\n",
            editortest::BoxText(services_.messages));
  ASSERT_EQ(1u, services_.fileDialogs.size());
  EXPECT_EQ("Save Questionnaire Description As", services_.fileDialogs[0].title);
  EXPECT_EQ(before, testsupport::ReadFile(Path("example.qdd")));
  EXPECT_EQ(47, Run("writable.qdd", "example.dat", "writable").analysed);
  chmod(Path("example.qdd").c_str(), 0644);

  // Removed since: Cancel makes no file; Yes writes it anew.
  OpenExample();
  qdd().GetSection("Questionnaire")->SetString("Description", "Edited");
  fs::remove(Path("example.qdd"));
  for (const orvAnswer answer : {orvAnswer::Cancel, orvAnswer::Yes}) {
    services_.messages.clear();
    services_.answers = {answer};
    EXPECT_EQ(answer == orvAnswer::Yes, context_.SaveQDDFile());
    ASSERT_EQ(1u, services_.messages.size());
    EXPECT_EQ(Path("example.qdd") +
                  " has been removed or renamed by another program or session since it was opened here.\n\nReplace "
                  "it with this version?\n\nYes replaces it, No saves this version under another name, Cancel saves "
                  "nothing.",
              services_.messages[0].text);
    EXPECT_EQ(answer == orvAnswer::Yes, fs::exists(Path("example.qdd")));
  }
  EXPECT_EQ(47, Run("example.qdd", "example.dat", "rewritten").analysed);
}

// Save As never writes a dictionary over a file of the analysis session, whether named directly, through a
// symbolic link or as a second name of the same file; the replace question of a link names the file that
// would be replaced.
TEST_F(ExampleRun, SaveAsNeverWritesOverTheSessionsFilesAndNamesTheFileALinkReplaces) {
  OpenExample();
  const std::string data = testsupport::ReadFile(Path("example.dat"));
  const std::string foods = testsupport::ReadFile(Path("foods.csv"));
  testsupport::WriteFile(Path("example.results.txt"), "earlier results");
  context_.SetSessionFiles({{Path("example.dat"), "the questionnaire data file"},
                            {Path("example.results.txt"), "the analysis results file"},
                            {Path("study.qus"), "the session file"}});
  fs::create_symlink(Path("example.dat"), Path("data.qdd"));
  fs::create_symlink("foods.csv", Path("foods.qdd"));
  fs::create_hard_link(Path("example.results.txt"), Path("results.qdd"));
  // A session file not written yet, named through a link that leads to it.
  fs::create_symlink(Path("study.qus"), Path("session.qdd"));
  fs::create_directory(Path("kept"));
  testsupport::WriteFile(Path("kept/notes.qdd"), "[Questionnaire]\nDescription=notes\n");
  fs::create_symlink(Path("kept/notes.qdd"), Path("notes.qdd"));
  services_.pickedPaths = {Path("data.qdd"), Path("foods.qdd"), Path("results.qdd"), Path("session.qdd"),
                           Path("notes.qdd"), Path("new.qdd")};
  services_.answers = {orvAnswer::OK, orvAnswer::OK, orvAnswer::OK, orvAnswer::OK, orvAnswer::No};
  ASSERT_TRUE(context_.SaveQDDFileAs()) << editortest::BoxText(services_.messages);
  const std::string refused = ".  The data dictionary cannot be saved over it; choose another name.\n";
  EXPECT_EQ("[Save Questionnaire Description As] " + Path("data.qdd") + " is a link to " + Path("example.dat") +
                ".\n\n" + Path("example.dat") + " is the questionnaire data file of this session" + refused +
                "[Save Questionnaire Description As] " + Path("foods.qdd") + " is a link to " + Path("foods.csv") +
                ".\n\n" + Path("foods.csv") + " is the foods and nutrients database of this session" + refused +
                "[Save Questionnaire Description As] " + Path("results.qdd") + " is another name of " +
                Path("example.results.txt") + ".\n\n" + Path("example.results.txt") +
                " is the analysis results file of this session" + refused +
                "[Save Questionnaire Description As] " + Path("session.qdd") + " is a link to " + Path("study.qus") +
                ".\n\n" + Path("study.qus") + " is the session file of this session" + refused +
                "[Save Questionnaire Description As] " + Path("notes.qdd") + " is a link to " +
                Path("kept/notes.qdd") + ".\n\n" + Path("kept/notes.qdd") +
                " already exists.  Do you want to replace?\n",
            editortest::BoxText(services_.messages));
  EXPECT_EQ(data, testsupport::ReadFile(Path("example.dat")));
  EXPECT_EQ(foods, testsupport::ReadFile(Path("foods.csv")));
  EXPECT_EQ("earlier results", testsupport::ReadFile(Path("example.results.txt")));
  EXPECT_FALSE(fs::exists(Path("study.qus")));
  EXPECT_EQ("[Questionnaire]\nDescription=notes\n", testsupport::ReadFile(Path("kept/notes.qdd")));
  EXPECT_EQ(Path("new.qdd"), context_.GetDictionary()->GetFileName());
  EXPECT_EQ(47, Run("new.qdd", "example.dat", "new").analysed);
}

// A name typed with ".." after a link is the file the system finds there: other/sl/.. is the folder that
// holds the one sl leads to (the study's folder), never other/. Save As writes the dictionary there, and the
// session's data file in other/ under the same name stays as it is; a name that the system reads as a file
// of the session is refused naming it.
TEST_F(ExampleRun, SaveAsThroughALinkAndDotDotWritesWhereTheSystemReadsTheName) {
  OpenExample();
  fs::create_directories(Path("other"));
  fs::create_directories(Path("inner"));
  fs::create_directory_symlink(Path("inner"), Path("other/sl"));
  const std::string data = testsupport::ReadFile(Path("example.dat"));
  testsupport::WriteFile(Path("other/study.qdd"), data);
  testsupport::WriteFile(Path("data.qdd"), data);
  context_.SetSessionFiles({{Path("other/study.qdd"), "the questionnaire data file"},
                            {Path("data.qdd"), "the questionnaire data file"}});
  const std::string typed = Path("other") + "/sl/../";
  services_.pickedPaths = {typed + "data.qdd", typed + "study.qdd"};
  ASSERT_TRUE(context_.SaveQDDFileAs()) << editortest::BoxText(services_.messages);
  EXPECT_EQ("[Save Questionnaire Description As] " + typed + "data.qdd" +
                " is the questionnaire data file of this session.  The data dictionary cannot be saved over it; "
                "choose another name.\n",
            editortest::BoxText(services_.messages));
  EXPECT_EQ(data, testsupport::ReadFile(Path("other/study.qdd")));
  EXPECT_EQ(data, testsupport::ReadFile(Path("data.qdd")));
  EXPECT_EQ(Path("study.qdd"), context_.GetDictionary()->GetFileName());
  EXPECT_EQ(47, Run("study.qdd", "example.dat", "saved").analysed);
}

// The verify report is never written over a file of the session, the dictionary itself or its foods
// database, named directly or through a link: the box names the file and its role and the dialog comes
// again; the data file then analyses as before.
TEST_F(ExampleRun, TheVerifyReportIsNeverWrittenOverAFileOfTheSession) {
  OpenExample();
  context_.SetSessionFiles({{Path("example.dat"), "the questionnaire data file"},
                            {Path("recommend.ini"), "the Recommendations file"}});
  fs::create_symlink(Path("example.qdd"), Path("dictionary.txt"));
  std::map<std::string, std::string> files;
  for (const char* name : {"example.dat", "example.qdd", "foods.csv"}) files[name] = testsupport::ReadFile(Path(name));
  services_.pickedPaths = {Path("example.dat"), Path("dictionary.txt"), Path("foods.csv"), Path("report.txt")};
  bool asked = false;
  ASSERT_TRUE(context_.CreateVerifyReport([&](char&) { return asked = true; }));
  const std::string refused = ".  The verify report cannot be written over it; choose another name.\n";
  EXPECT_EQ("[Save Report As] " + Path("example.dat") + " is the questionnaire data file of this session" + refused +
                "[Save Report As] " + Path("dictionary.txt") + " is a link to " + Path("example.qdd") + ".\n\n" +
                Path("example.qdd") + " is the data dictionary of this session" + refused + "[Save Report As] " +
                Path("foods.csv") + " is the foods and nutrients database of this session" + refused,
            editortest::BoxText(services_.messages));
  EXPECT_EQ(4u, services_.fileDialogs.size());
  EXPECT_TRUE(asked);
  for (const auto& [name, bytes] : files) EXPECT_EQ(bytes, testsupport::ReadFile(Path(name.c_str()))) << name;
  EXPECT_EQ(0u, testsupport::ReadFile(Path("report.txt")).find("\r\nQuenda Data Dictionary - Verify Report   \r\n"));
  EXPECT_EQ(47, Run("example.qdd", "example.dat", "after").analysed);
}

// Save As onto the dictionary's own file, under its name, another spelling or a link, after another session
// saved a change of it: the person is asked as Save asks, and Cancel keeps the other's change, which the
// analysis then runs ("Min Food Freqs" 3: 48 analysed).
TEST_F(ExampleRun, SaveAsOntoItsOwnFileUnderAnyNameAsksAboutAnotherSessionsChange) {
  fs::create_directory(Path("links"));
  fs::create_symlink(Path("example.qdd"), Path("links/mine.qdd"));
  const std::string original = testsupport::ReadFile(Path("original.qdd"));
  const std::string changed = ReplacedOnce(original, "Min Food Freqs=10", "Min Food Freqs=3");
  for (const std::string& name :
       {Path("example.qdd"), (dir_.path() / "." / "example.qdd").string(), Path("links/mine.qdd")}) {
    SCOPED_TRACE(name);
    testsupport::WriteFile(Path("example.qdd"), original);
    OpenExample();
    qdd().GetSection("Questionnaire")->SetString("Description", "Edited in this session");
    testsupport::WriteFile(Path("example.qdd"), changed);
    services_.messages.clear();
    services_.pickedPaths = {name};
    // Yes to "already exists", Cancel to the question about the other session's change.
    services_.answers = {orvAnswer::Yes, orvAnswer::Cancel};
    EXPECT_FALSE(context_.SaveQDDFileAs());
    ASSERT_EQ(2u, services_.messages.size()) << editortest::BoxText(services_.messages);
    EXPECT_EQ("Save", services_.messages[1].caption);
    EXPECT_NE(std::string::npos,
              services_.messages[1].text.find(" has been changed by another program or session since it was opened"))
        << services_.messages[1].text;
    EXPECT_EQ(changed, testsupport::ReadFile(Path("example.qdd")));
    EXPECT_EQ(48, Run("example.qdd", "example.dat", "kept").analysed);
  }
}

// Two sessions of the editor as two processes on the example's dictionary, each with its own change,
// saving within a few milliseconds of each other: the later save is asked about the earlier one's change
// and never writes over it without a word. The analysis runs the file as the earlier one saved it: its
// "Min Food Freqs" of 3 lets respondent 1033 in (48 analysed), its description alone leaves 47.
TEST_F(ExampleRun, OfTwoSavesAtOnceTheLaterIsAskedAndTheAnalysisRunsTheEarlier) {
  const std::string original = testsupport::ReadFile(Path("original.qdd"));
  const auto session = [&](int who, const std::function<void()>& ready) -> char {
    orvScriptedWindowServices services;
    services.answers = {orvAnswer::Cancel};
    orvWindowServicesScope scope(services);
    TEditorContext mine;
    if (!mine.OpenDD(Path("example.qdd").c_str(), Path("foods.csv").c_str(), nullptr))
      return testsupport::kOtherOutcome;
    if (who == 0)
      mine.GetDictionary()->GetSection("Exclusion Criteria")->SetString("Min Food Freqs", "3");
    else
      mine.GetDictionary()->GetSection("Questionnaire")->SetString("Description", "The second session's");
    ready();
    return testsupport::SaveOutcomeOf(services, mine.SaveQDDFile());
  };
  for (unsigned round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    testsupport::WriteFile(Path("example.qdd"), original);
    const std::array<char, 2> outcomes = testsupport::RaceTwoSaves(round, 2000, session);
    const std::string shown(outcomes.begin(), outcomes.end());
    ASSERT_TRUE(shown == "SA" || shown == "AS") << shown;
    ZdIniFile saved(Path("example.qdd").c_str(), true, false, 0x301);
    EXPECT_EQ(shown == "SA" ? 3 : 10, saved.GetSection("Exclusion Criteria")->GetInt("Min Food Freqs", 0));
    EXPECT_EQ(shown == "AS", std::string(saved.GetSection("Questionnaire")->GetString("Description", "")) ==
                                 "The second session's");
    EXPECT_EQ(shown == "SA" ? 48 : 47, Run("example.qdd", "example.dat", "race").analysed);
  }
}

// A dictionary that a text editor saved with a UTF-8 byte-order mark opens as the same dictionary; saved
// without an edit it stays byte for byte, and saved with one it keeps its mark, and the analysis reads it as
// it reads the example.
TEST_F(ExampleRun, ADictionaryWithAByteOrderMarkOpensAndKeepsItsMark) {
  const RunOutput original = Run("original.qdd", "example.dat", "original");
  OpenExample();
  const size_t rows = context_.GetRows().size();
  ASSERT_LT(0u, rows);
  const std::string marked = "\xEF\xBB\xBF" + testsupport::ReadFile(Path("original.qdd"));
  testsupport::WriteFile(Path("example.qdd"), marked);
  OpenExample();
  EXPECT_EQ(rows, context_.GetRows().size());
  EXPECT_EQ("", editortest::BoxText(services_.messages));
  ASSERT_TRUE(context_.SaveQDDFile());
  EXPECT_EQ(marked, testsupport::ReadFile(Path("example.qdd")));
  ExpectSameOutput(original, Run("example.qdd", "example.dat", "marked"));

  qdd().GetSection("Questionnaire")->SetString("Description", "Saved with its mark");
  ASSERT_TRUE(context_.SaveQDDFile());
  const std::string saved = testsupport::ReadFile(Path("example.qdd"));
  EXPECT_EQ(0u, saved.find("\xEF\xBB\xBF[Questionnaire]\r\n"));
  EXPECT_NE(std::string::npos, saved.find("\r\nDescription=Saved with its mark\r\n"));
  ExpectSameOutput(original, Run("example.qdd", "example.dat", "edited"));
  OpenExample();
  EXPECT_EQ(rows, context_.GetRows().size());
  EXPECT_STREQ("Saved with its mark", qdd().GetSection("Questionnaire")->GetString("Description", ""));
}

// ------------------------------------------------------------------------------------------------------
// The column keys of supplements under the column commands

// Iron at 5; a multivitamin with a yes/no column, a frequency, two type columns and a duration at 6-10; a
// supplement list at 11-12 with its own column at 13; Clinic at 14-15; Notes at 16-20.
const char kSupplements[] =
    "[Questionnaire]\nNumber of Single Supplements=1\nNumber of MultiVitamins=1\nNumber of List Supplements=1\n"
    "Number of Other Questions=2\nNext Unique ID=10\n"
    "[Line Format]\nLength=20\nStart Code=0\n"
    "[Respondent ID]\nDescription=Respondent ID\nStart Column=1\nLength=4\n"
    "[Single Supplement1]\nDescription=Iron\nSupplement ID=1\nUnit=mg\nIs Question=true\nFrequency Column=5\n"
    "Frequency Length=1\n"
    "[MultiVitamin1]\nDescription=Brand\nSupplement ID=2\nIs Question=true\nYes/No Column=6\nFrequency Column=7\n"
    "Frequency Length=1\nType Column1=8\nType Column2=9\nDuration Column=10\n"
    "[List Supplement1]\nDescription=Others\nSupplement ID=3\nIs Question=true\nStart Column=11\nLength=2\n"
    "List Supp Column=13\nChoice1=1\nChoice2=2\n"
    "[Other Question1]\nDescription=Clinic\nStart Column=14\nLength=2\nMissing Format=None\n"
    "[Other Question2]\nDescription=Notes\nStart Column=16\nLength=5\nMissing Format=None\n";

class SupplementColumns : public editortest::EditorModelTest {
protected:
  SupplementColumns() : EditorModelTest("Food ID,Name,Age Group,Sex,Size,Energy\n1,Milk,0,0,0,1\n") {}
};

TEST_F(SupplementColumns, TypeAndListColumnsFollowInsertMoveAndRemove) {
  struct Case {
    const char* label;
    std::function<void()> command;
    Lines columns;  // Yes/No, Type Column1, Type Column2, Duration, List Start, List Supp Column
  };
  const Case cases[] = {
      {"two columns inserted in front of 6",
       [this] {
         ASSERT_TRUE(opInsertColumns(context_, false, true, 6, 2));
         context_.LoadVarList();  // as the insert dialog does
       },
       {"8", "10", "11", "12", "13", "15"}},
      {"Clinic moved in front of 6",
       [this] {
         opMoveBlock block;
         ASSERT_TRUE(opCheckMoveSelection(context_, {Row("Clinic")}, block));
         opMoveVariables(context_, block, 6);
       },
       {"8", "10", "11", "12", "13", "15"}},
      {"Iron removed, its column closed",
       [this] {
         services_.answers.push_back(orvAnswer::Yes);
         EXPECT_EQ(1, opRemoveVariables(context_, {Row("Iron")}).removed);
       },
       {"5", "7", "8", "9", "10", "12"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    OpenText(kSupplements);
    c.command();
    const ZdIniSection* multi = qdd().GetSection("MultiVitamin1");
    const ZdIniSection* list = qdd().GetSection("List Supplement1");
    EXPECT_EQ(c.columns, (Lines{multi->GetString("Yes/No Column", ""), multi->GetString("Type Column1", ""),
                                multi->GetString("Type Column2", ""), multi->GetString("Duration Column", ""),
                                list->GetString("Start Column", ""), list->GetString("List Supp Column", "")}));
    // The list shows the columns where they now are.
    EXPECT_EQ(c.columns[0] + "-" + c.columns[3], std::string(Row("Brand").columns.GetCString()));
  }
}

}  // namespace
