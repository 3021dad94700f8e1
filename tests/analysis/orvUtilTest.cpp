/*
 * Exercises the orv helper layer: exception types and how traced calls build their call paths,
 * proportion-algorithm names, numbered dictionary keys, digit checks, field lookup by name, the
 * program's own folder, conversion of old facing-page pairs, and launching an editor for a report.
 * Tests that touch files work in temporary folders through Qdd and ScopedConfigHome. LaunchEditor
 * tests install scripted window services through a scope, so every started program, opened
 * document and message box is recorded rather than shown. RaisedBy, CaughtBy and ErrorOf run a
 * lambda and hand back what it raised, and the tests compare that with expected text.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ScopedEnvironment.h"
#include "SettingsStoreTestSupport.h"
#include "TestSupport.h"
#include "ZdField.h"
#include "ZdFile.h"
#include "ZdIniFile.h"
#include "ZdRaised.h"
#include "orvUtil.h"
#include "orvWindowServices.h"
#include "quRegistry.h"

namespace {

TEST(orvExceptionsTest, ThrowFunctionsBuildTheirExceptionAndCopiesKeepEveryField) {
  try {
    // The quoted %s is part of the message, and the second argument becomes the class name rather
    // than a format argument.
    ThrowQuestException("100% of \"%s\" columns", "TDataLine");
    FAIL() << "no exception";
  } catch (const orvQuestException& e) {
    // The message is never used as a format.
    EXPECT_STREQ("100% of \"%s\" columns", e.GetErrorMessage());
    EXPECT_STREQ("TDataLine", e.GetClassName());
    // A newly thrown quest exception has the error level and a zero record and column until a
    // caller sets them.
    EXPECT_EQ(ZdErrorLevel, e.GetLevel());
    EXPECT_EQ(0, e.GetRecordNumber());
    EXPECT_EQ(0, e.GetColumn());
    // Copying, changing record, column and call path, then copying again checks that the copy
    // constructor carries every field, not just message and class.
    orvQuestException copy(e);
    copy.SetRecordNumber(12);
    copy.SetColumn(7);
    copy.AddCallpath("ProcessFile", "TORVAnalysis", nullptr);
    const orvQuestException again(copy);
    EXPECT_EQ(12, again.GetRecordNumber());
    EXPECT_EQ(7, again.GetColumn());
    EXPECT_STREQ("ProcessFile of TORVAnalysis", again.GetCallpath());
  }
  try {
    // The third argument lands in the extra text; the section name stays empty until a loader sets
    // it.
    ThrowINIException("Bad key", "TFoodQuest", "Food Column");
    FAIL() << "no exception";
  } catch (orvINIException& e) {
    EXPECT_STREQ("Bad key", e.GetErrorMessage());
    EXPECT_STREQ("TFoodQuest", e.GetClassName());
    EXPECT_STREQ("", e.GetSectionName());
    EXPECT_STREQ("Food Column", e.GetExtraText());
    // Caught by non-const reference, so the section name can be set on the caught object before it
    // is copied.
    e.SetSectionName("Food Question3");
    const orvINIException copy(e);
    EXPECT_STREQ("Food Question3", copy.GetSectionName());
    EXPECT_STREQ("Food Column", copy.GetExtraText());
  }
  try {
    ThrowOrvException("Cannot open the file.", "TfrmMain", "Error in Preferences");
    FAIL() << "no exception";
  } catch (const ZdException& base) {
    // Caught as the ZdException base; the dynamic_cast shows the thrown object really is an
    // orvException, so catching by the base loses nothing.
    const auto* e = dynamic_cast<const orvException*>(&base);
    ASSERT_NE(nullptr, e);
    const orvException copy(*e);
    EXPECT_STREQ("Cannot open the file.", copy.GetErrorMessage());
    EXPECT_STREQ("TfrmMain", copy.GetClassName());
    EXPECT_STREQ("Error in Preferences", copy.GetTitle());
  }
}

TEST(orvExceptionsTest, CallPathLinesFollowTheApplicationsConvention) {
  // An orvQuestException gets the bare name, anything else the name with "()".
  EXPECT_EQ("GetRespIndex of TDataLine", RaisedBy([] {
              orvTraced("GetRespIndex", "TDataLine", [] { ThrowQuestException("x", "TDataLine"); });
            }).callpath);
  EXPECT_EQ("Load() of TSupplement", RaisedBy([] {
              orvTraced("Load", "TSupplement", [] { ZdGenerateException("x", "TSupplement"); });
            }).callpath);
  // An INI exception counts as "anything else" here, so it gets the "()" form even though it is
  // thrown by an orv helper.
  EXPECT_EQ("Load() of TSupplement", RaisedBy([] {
              orvTraced("Load", "TSupplement", [] { ThrowINIException("x", "TSupplement"); });
            }).callpath);

  const std::optional<orvQuestException> traced = CaughtBy<orvQuestException>([] {
    orvTracedColumn("GetLong", "TDataLine", 14, [] {
      orvQuestException e("Invalid Column", "TDataLine");
      e.SetRecordNumber(99);
      throw e;
    });
  });
  ASSERT_TRUE(traced);
  // The 99 set inside the lambda is expected back as 0, so the column trace resets the record
  // number while setting the column to 14.
  EXPECT_EQ(0, traced->GetRecordNumber());
  EXPECT_EQ(14, traced->GetColumn());
  EXPECT_STREQ("GetLong of TDataLine", traced->GetCallpath());

  // Loaders name the section; the outermost loader's name is the one that stays.
  const std::optional<orvINIException> loaded = CaughtBy<orvINIException>([] {
    orvTracedSection("LoadDictionary", "TDictionary", "Questionnaire", [] {
      orvTracedSection("LoadSection", "TLineFormat", "Line Format",
                       [] { ThrowINIException("bad", "TLineFormat"); });
    });
  });
  ASSERT_TRUE(loaded);
  EXPECT_STREQ("Questionnaire", loaded->GetSectionName());
  // Call path lines are joined by CRLF, innermost first.
  EXPECT_STREQ("LoadSection() of TLineFormat\r\nLoadDictionary() of TDictionary", loaded->GetCallpath());
}

// Blank or whitespace-only text gives 0. Leading and trailing blanks and tabs are trimmed, and the
// rest must match a name exactly, giving codes 1 to 5.
TEST(orvUtilTest, ProportionAlgorithmNames) {
  const struct {
    const char* text;
    int16_t code;
  } cases[] = {
      {"", 0},     {"   ", 0},  {"Standard", 1}, {"Standard, Adjusted", 2}, {"Soda Prop Alg", 3},
      {"Split", 4}, {" Split ", 4}, {"List", 5},  {"\tList\t", 5},
  };
  for (const auto& c : cases) EXPECT_EQ(c.code, GetPropAlg(ZdString(c.text))) << c.text;

  // Case differences, a missing blank after the comma and a shortened name all count as invalid
  // and raise.
  for (const char* bad : {"split", "Standard,Adjusted", "STANDARD", "Soda"}) {
    const ZdRaised e = RaisedBy([&] { GetPropAlg(ZdString(bad)); });
    EXPECT_TRUE(e.raised) << bad;
    EXPECT_EQ("Invalid Proportion Algorithm", e.message);
    EXPECT_EQ("GetPropAlg", e.className);
    EXPECT_EQ("GetPropAlg of orvUtil", e.callpath);
  }
}

TEST(orvUtilTest, NumberedNamesJoinWordAndNumberWithoutBlank) {
  struct Case {
    const char* word;
    int32_t number;
    const char* name;
  } const cases[] = {
      {"Prop Column", 3, "Prop Column3"},
      {"Food Question", 12, "Food Question12"},
      {"Age", 0, "Age0"},
      {"Size Column", -1, "Size Column-1"},
      {"Marked Column", 2147483647, "Marked Column2147483647"},
      {"", 7, "7"},
  };
  for (const Case& c : cases) {
    // NumberedKey appends the decimal number straight after the word. A negative number keeps its
    // minus sign, INT32 max fits in full, and an empty word leaves only the digits.
    const NumberedKey key(c.word, c.number);
    EXPECT_STREQ(c.name, key.c_str());
    // The key also converts to a const std::string reference, so it can be passed where a string
    // is expected.
    const std::string& text = key;
    EXPECT_EQ(c.name, text);
  }
  // The name reads a dictionary section's keys directly.
  ZdIniSection section("Food Question1");
  section.SetString("Prop Column2", "41");
  // The default 0 is not used: the key "Prop Column2" finds the stored "41".
  EXPECT_EQ(41, section.GetInt(NumberedKey("Prop Column", 2), 0));
}

// The second argument of IsAllDigits skips only leading blanks and tabs. Empty text, and text that
// is only leading blanks in skipping mode, count as all digits; inner or trailing blanks, a sign
// and a non-digit byte never do.
TEST(orvUtilTest, DigitTestsAndKeyFilter) {
  const struct {
    const char* text;
    bool plain, skipping;
  } cases[] = {
      {"", true, true},       {"42", true, true},   {"  42", false, true}, {"\t 7", false, true},
      {"4 2", false, false},  {"42 ", false, false}, {"-1", false, false}, {"  ", false, true},
      {"\xD9", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.plain, IsAllDigits(c.text, false)) << c.text;
    EXPECT_EQ(c.skipping, IsAllDigits(c.text, true)) << c.text;
  }

  // Digits and backspace are accepted: the call returns the address of the char it was given and
  // leaves the char unchanged.
  for (char key : {'0', '5', '9', '\b'}) {
    char typed = key;
    EXPECT_EQ(&typed, ValidIntKey(typed));
    EXPECT_EQ(key, typed);
  }
  // Any other key makes ValidIntKey return nullptr and clear the typed char to '\0'.
  for (char key : {'a', '-', '.', ' ', '\r'}) {
    char typed = key;
    EXPECT_EQ(nullptr, ValidIntKey(typed));
    EXPECT_EQ('\0', typed);
  }
}

// A record file whose only part of interest here is its fields; its data operations are never reached.
class NamedFieldsFile : public ZdFile {
public:
  // Fields are numbered from 0 in the order the names are given, each with type 'A' and width 8.
  explicit NamedFieldsFile(std::initializer_list<const char*> names) {
    int16_t number = 0;
    for (const char* name : names) {
      ZdField* field = new ZdField(name, number++, 'A', 8, 0, 0);
      GetFields().AddElement(&field, -1);
    }
  }
  // Every data operation routes to Unused, which raises, so a test that reached one would fail
  // loudly instead of reading empty data.
  int32_t DataAppend(ZdFileRecord*) override { return Unused(); }
  void DataDelete(int32_t, ZdFileRecord*) override { Unused(); }
  int32_t DataModify(int32_t, ZdFileRecord*) override { return Unused(); }
  void Read(ZdInputStreamInterface&) override { Unused(); }
  void Write(ZdOutputStreamInterface&) override { Unused(); }
  void Flush() override {}
  ZdFileRecord* GetNewRecord() override { return nullptr; }
  int32_t GetNumRecords() override { return 0; }
  void GotoRecord(int32_t, ZdFileRecord*) override { Unused(); }
  void Open(const char*, int32_t, const char*, const char*, ZdIniFile*) override { Unused(); }
  void PackFields(ZdArray&) override {}
  bool TryLock(int32_t) override { return true; }
  ZdFileType* GetFileType() const override { return nullptr; }

private:
  static int32_t Unused() { ZdGenerateException("not used by this test", "NamedFieldsFile"); }
};

// GetFieldNumber matches names without regard to case ("protein" finds index 2) and returns -1 for
// an unknown name. A null file and a null name raise with different messages.
TEST(orvUtilTest, FieldNumbersByName) {
  NamedFieldsFile file({"FoodID", "Energy", "Protein"});
  EXPECT_EQ(0, GetFieldNumber(&file, "FoodID"));
  EXPECT_EQ(2, GetFieldNumber(&file, "protein"));
  EXPECT_EQ(-1, GetFieldNumber(&file, "Fat"));
  const ZdRaised e = RaisedBy([] { GetFieldNumber(nullptr, "FoodID"); });
  EXPECT_TRUE(e.raised) << "no exception";
  EXPECT_EQ("Error calling GetFieldNumber", e.message);
  EXPECT_EQ("orvUtil", e.className);
  EXPECT_EQ("GetFieldNumber() of orvUtil", e.callpath);
  EXPECT_EQ("Invalid parameter (null) in GetFieldNumber", ErrorOf([&] { GetFieldNumber(&file, nullptr); }));
}

TEST(orvUtilTest, TheProgramsFolderComesFromItsOwnFile) {
  // /proc/self/exe is a Linux link to the running executable; everything up to and including its
  // last '/' is the expected folder.
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string folder = exe.substr(0, exe.find_last_of('/') + 1);
  ZdString text("ignored");
  // GetEXEDirectory overwrites its argument with the folder, trailing slash included, and returns
  // that same text.
  EXPECT_STREQ(folder.c_str(), GetEXEDirectory(text));
  EXPECT_STREQ(folder.c_str(), text);

  const struct {
    const char* path;
    const char* name;
  } cases[] = {{"/somewhere/else/help.html", "help.html"}, {"readme.txt", "readme.txt"}, {"/x/", ""}};
  // GetEXEDirPath keeps only the part after the last '/' and puts the program's folder in front. A
  // path ending in '/' leaves only the folder.
  for (const auto& c : cases) {
    ZdString path(c.path);
    GetEXEDirPath(path);
    EXPECT_EQ(folder + c.name, path.GetCString()) << c.path;
  }
}

// A data dictionary in a temporary folder, held in memory as the editor holds it.
class Qdd {
public:
  // path_ uses dir_ in its initializer, which works because members are initialized in declaration
  // order and dir_ is declared first.
  explicit Qdd(const std::string& text) : path_(dir_.file("old.qdd")) {
    testsupport::WriteFile(path_, text);
    file_ = std::make_unique<ZdIniFile>(path_.c_str(), true, true, 0x301);
  }
  ZdIniFile* get() { return file_.get(); }
  // The page section's lines as "key=value;" text, in order.
  std::string Pages() {
    // The section is assumed to exist; every Qdd built by these tests writes it.
    ZdIniSection* section = file_->GetSection("Starting Columns - Page Pairs");
    std::string text;
    for (int32_t i = 0; i < section->GetNumLines(); ++i) {
      text.append(section->GetLine(i)->GetKey()).append("=").append(section->GetLine(i)->GetValue()).append(";");
    }
    return text;
  }

private:
  // Declared first, so it is destroyed last, after file_ has released the dictionary inside the
  // folder.
  testsupport::TempDir dir_;
  std::string path_;
  std::unique_ptr<ZdIniFile> file_;
};

// Each case shows where page sets start: at 1, at each pair's first column, and at the column
// after the last pair when that pair ends before the line length (99 + 1 = 100 for length 120).
// Number of Pages is left out when a pair runs past the length (130 > 120). First Page is always
// Right.
TEST(orvUtilTest, OldFacingPagesBecomePageSets) {
  const struct {
    const char* pairs;
    int length;
    const char* pages;
  } cases[] = {
      {"Facing Pages1=2-50\r\nFacing Pages2=51-99\r\n", 120,
       "Page Set1=1;Page Set2=2;Page Set3=51;Page Set4=100;Number of Pages=6;First Page=Right;"},
      {"Facing Pages1=2-50\r\nFacing Pages2=51-120\r\n", 120,
       "Page Set1=1;Page Set2=2;Page Set3=51;Number of Pages=4;First Page=Right;"},
      {"Facing Pages1=2-50\r\nFacing Pages2=51-130\r\n", 120,
       "Page Set1=1;Page Set2=2;Page Set3=51;First Page=Right;"},
      {"Facing Pages1= 2 - 80 \r\n", 80, "Page Set1=1;Page Set2=2;Number of Pages=2;First Page=Right;"},
      // No pairs at all: only the first page and the side.
      {"", 120, "Page Set1=1;First Page=Right;"},
      // Other keys are no pairs; they stay.
      {"Facing Pages1=2-50\r\nComment=old\r\n", 60,
       "Comment=old;Page Set1=1;Page Set2=2;Page Set3=51;Number of Pages=4;First Page=Right;"},
  };
  // Keys other than Facing Pages stay where they were, and the new lines follow them.
  for (const auto& c : cases) {
    Qdd qdd("[Line Format]\r\nLength=" + std::to_string(c.length) + "\r\n\r\n[Starting Columns - Page Pairs]\r\n" +
            c.pairs);
    AddFirstPageLines(qdd.get());
    EXPECT_EQ(c.pages, qdd.Pages()) << c.pairs;
  }
}

// The first pair is valid and the second is malformed. The old lines must still be there
// afterwards, so every pair is checked before any line in the section is replaced.
TEST(orvUtilTest, DamagedFacingPagesLeaveTheSectionAsItWas) {
  for (const char* value : {"2-", "-50", "2/50", "a-b", "2-50x"}) {
    Qdd qdd(std::string("[Line Format]\r\nLength=120\r\n\r\n[Starting Columns - Page Pairs]\r\n"
                        "Facing Pages1=2-50\r\nFacing Pages2=") +
            value + "\r\n");
    const ZdRaised e = RaisedBy([&] { AddFirstPageLines(qdd.get()); });
    EXPECT_TRUE(e.raised) << value;
    EXPECT_EQ(std::string("\"Facing Pages2\" holds \"") + value + "\"; it must be two column numbers joined by \"-\".",
              e.message);
    EXPECT_EQ("AddFirstPageLines of opUtil", e.callpath);
    EXPECT_EQ(std::string("Facing Pages1=2-50;Facing Pages2=") + value + ";", qdd.Pages());
  }
}

// LaunchEditor runs with throwaway settings and scripted window services; the environment's editors
// are set per case.
class LaunchEditorTest : public ::testing::Test {
protected:
  // Creates the settings folder and an empty settings file under the throwaway config home before
  // writing the Editor value. The ASSERT ends only this helper, not the test.
  void SetEditor(const char* program) {
    std::filesystem::create_directories(home_.folder() + "/Corvane, Inc.");
    testsupport::WriteFile(home_.QuendaFile(), "");
    ASSERT_TRUE(CreateRegStr(kQuendaRegKey, "Editor", program));
  }

  // Each listed variable is restored when the fixture ends, whatever a case sets it to.
  testsupport::ScopedEnvironment environment_{"VISUAL", "EDITOR", "TERMINAL"};
  testsupport::ScopedConfigHome home_;
  orvScriptedWindowServices services_;
  // Declared after services_, so it installs a fully built object and is destroyed first,
  // restoring the previous services before services_ goes away.
  orvWindowServicesScope scope_{services_};
};

// The path holds quotes, $() and backquotes that a shell would act on; the test expects it passed
// through unchanged as one argument.
const char* const kHostilePath = "/tmp/report \"$(touch x)\" `id`.txt";

TEST_F(LaunchEditorTest, TheConfiguredEditorGetsThePathAsItsOwnArgument) {
  // The blanks around the configured program are trimmed before it is started.
  SetEditor(" /opt/editor/bin/edit ");
  LaunchEditor(kHostilePath);
  ASSERT_EQ(1u, services_.started.size());
  EXPECT_EQ("/opt/editor/bin/edit", services_.started[0].program);
  EXPECT_EQ(std::vector<std::string>{kHostilePath}, services_.started[0].arguments);
  EXPECT_TRUE(services_.openedDocuments.empty());
  EXPECT_TRUE(services_.messages.empty());
}

TEST_F(LaunchEditorTest, FallsBackToTheDesktopThenTheLastResortEditorThenAnError) {
  // A program that leads by a link to an editor that runs in a terminal, as /usr/bin/editor does.
  const std::string linked = home_.dir().file("texteditor");
  // An executable script named nano, plus a link to it under another name, lets a case show that
  // the terminal check follows links to the real program.
  testsupport::WriteFile(home_.dir().file("nano"), "#!/bin/sh\n");
  std::filesystem::permissions(home_.dir().file("nano"), std::filesystem::perms::owner_all);
  std::filesystem::create_symlink(home_.dir().file("nano"), linked);
  const std::string needsTerminal = ": it runs in a terminal, and $TERMINAL names no terminal program to run it in";
  const std::string desktop = "\n    xdg-open (the desktop's program for this kind of file)";

  const struct {
    // results holds, in order, the outcome each start or open call gets. A terminal-bound editor
    // without $TERMINAL is never started, and with one it runs as "terminal -e editor path".
    const char* editor;    // null: no "Editor" value
    const char* variable;  // the last-resort editor's variable, with value
    const char* value;
    const char* terminal;
    std::vector<bool> results;
    std::vector<std::string> started;  // each start as "program argument ..."
    size_t opens;
    std::string tried;  // empty: no error; else the programs the error names
  } cases[] = {
      {nullptr, nullptr, nullptr, nullptr, {true}, {}, 1, ""},
      {"", nullptr, nullptr, nullptr, {true}, {}, 1, ""},
      {"edit", nullptr, nullptr, nullptr, {false, true}, {"edit /data/out.report.txt"}, 1, ""},
      {"edit", "VISUAL", "gedit", nullptr, {false, false, true},
       {"edit /data/out.report.txt", "gedit /data/out.report.txt"}, 1, ""},
      {nullptr, "VISUAL", "vim", "xterm", {false, true}, {"xterm -e vim /data/out.report.txt"}, 1, ""},
      {"edit", "VISUAL", "gedit", nullptr, {false, false, false},
       {"edit /data/out.report.txt", "gedit /data/out.report.txt"}, 1,
       "\n    edit (the editor set in Preferences)" + desktop + "\n    gedit ($VISUAL)"},
      {nullptr, "VISUAL", "vim", "xterm", {false, false}, {"xterm -e vim /data/out.report.txt"}, 1,
       desktop + "\n    xterm -e vim ($TERMINAL and $VISUAL)"},
      {nullptr, nullptr, nullptr, nullptr, {false}, {}, 1, desktop},
      // An editor that runs in a terminal shows nothing without one: it is not started, and the box says
      // why, wherever it was named.
      {nullptr, "VISUAL", "vim", nullptr, {false}, {}, 1, desktop + "\n    vim ($VISUAL)" + needsTerminal},
      {nullptr, "EDITOR", "/usr/bin/nano", nullptr, {false}, {}, 1,
       desktop + "\n    /usr/bin/nano ($EDITOR)" + needsTerminal},
      {nullptr, "EDITOR", linked.c_str(), nullptr, {false}, {}, 1,
       desktop + "\n    " + linked + " ($EDITOR)" + needsTerminal},
      {"vi", nullptr, nullptr, nullptr, {false}, {}, 1,
       "\n    vi (the editor set in Preferences)" + needsTerminal + desktop},
      {"vi", nullptr, nullptr, nullptr, {true}, {}, 1, ""},
      {"vi", nullptr, nullptr, "xterm", {true}, {"xterm -e vi /data/out.report.txt"}, 0, ""},
  };
  // Traced order: the configured editor first, then the desktop opener, then the editor named in
  // the environment variable. The error box lists, in that order, every program tried.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.editor ? c.editor : "-") + " " + (c.value ? c.value : "-") + " " +
                 (c.terminal ? c.terminal : "-"));
    // Assigning into services_ keeps the same object that scope_ installed, so each case starts
    // with empty queues and records.
    services_ = orvScriptedWindowServices();
    services_.results.assign(c.results.begin(), c.results.end());
    if (c.editor) SetEditor(c.editor);
    if (c.variable) environment_.Set(c.variable, c.value);
    // A null terminal unsets TERMINAL, so only cases that name xterm have one.
    environment_.Set("TERMINAL", c.terminal);

    LaunchEditor("/data/out.report.txt");

    std::vector<std::string> started;
    for (const orvStartedProgram& start : services_.started) {
      started.push_back(start.program);
      for (const std::string& argument : start.arguments) started.back().append(" ").append(argument);
    }
    EXPECT_EQ(c.started, started);
    EXPECT_EQ(std::vector<std::string>(c.opens, "/data/out.report.txt"), services_.openedDocuments);
    // Every scripted result must be used, which proves no extra start or open was attempted.
    EXPECT_TRUE(services_.results.empty());
    if (!c.tried.empty()) {
      // The box names the file and every program that could not open it.
      ASSERT_EQ(1u, services_.messages.size());
      EXPECT_EQ(std::string("The file could not be opened:\n\n    /data/out.report.txt\n\nNone of these programs could "
                            "be started:") +
                    c.tried +
                    "\n\nSet a text editor that is installed in Quenda's Preferences (Text Editor for Viewing "
                    "Reports), or open the file with another program.",
                services_.messages[0].text);
      EXPECT_EQ("Error Opening File", services_.messages[0].caption);
      EXPECT_EQ(orvButtons::OK, services_.messages[0].buttons);
    } else {
      EXPECT_TRUE(services_.messages.empty());
    }
    // Removing the settings folder means the next case without an editor really has none
    // configured.
    std::filesystem::remove_all(home_.folder());
    if (c.variable) environment_.Set(c.variable, nullptr);
  }
}

TEST_F(LaunchEditorTest, FailuresInsideAreShownNotPassedOn) {
  SetEditor("edit");
  // An empty path is rejected before anything is started; the error is caught inside LaunchEditor
  // and shown in a box.
  LaunchEditor("");
  ASSERT_EQ(1u, services_.messages.size());
  // The call path as text, the message as caption.
  EXPECT_EQ("LaunchEditor of TORVMain", services_.messages[0].text);
  EXPECT_EQ("Invalid call to LaunchEditor", services_.messages[0].caption);
  EXPECT_TRUE(services_.started.empty());
}

TEST_F(LaunchEditorTest, APathThatLooksLikeAnOptionStaysAPath) {
  SetEditor("edit");
  // A path starting with '-' gets "./" in front, so the editor cannot read it as an option.
  LaunchEditor("-rf report.txt");
  ASSERT_EQ(1u, services_.started.size());
  EXPECT_EQ(std::vector<std::string>{"./-rf report.txt"}, services_.started[0].arguments);
}

}  // namespace
