// The dictionary editor as the analysis program opens it, with the editor the program registers at its
// start: a claim of columns that another variable uses in the same role asks through the program's own
// Insert/Share/Cancel prompt window, and what Share and Insert did reaches the analysis of the saved
// dictionary.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../../platform/gui/GuiTestApp.h"
#include "SettingsStoreTestSupport.h"
#include "TestSupport.h"
#include "ZdIniFile.h"
#include "ZdLibrary.h"
#include "mainform.h"
#include "opAddDatabaseFood.h"
#include "opAddField.h"
#include "opFoodQuestion.h"
#include "opInsertMessage.h"
#include "orvWindowServices.h"
#include "orvquestionnaire.h"
#include "quEditorWindow.h"
#include "quMain.h"
#include "quMainTestSupport.h"

namespace {

namespace fs = std::filesystem;

// The lines of a text, without their line ends.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t comma = line.find(',', start);
    fields.push_back(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return fields;
    start = comma + 1;
  }
}

// Switches the dictionary's exclusion criteria off: every record is analysed.
void WithoutExclusions(const std::string& qdd) {
  std::string text = testsupport::ReadFile(qdd);
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"Min Food Freqs=10", "Min Food Freqs=0"},
                                 {"Max Scan Errors=5", "Max Scan Errors=-1"},
                                 {"Check All Missing=ON", "Check All Missing=OFF"}}) {
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
  }
  testsupport::WriteFile(qdd, text);
}

// What the person answers in the prompt.
enum class Answer { Share, Insert, Cancel };

class EditorPromptTest : public ::testing::Test {
protected:
  void SetUp() override {
    const fs::path examples = fs::path(testsupport::SourceRoot()) / "examples";
    for (const char* name : {"example.qdd", "foods.csv", "example.dat", "recommend.ini"})
      fs::copy_file(examples / name, dir.path() / name);
    quendatest::StoreSetting("Recommendations File", Path("recommend.ini").c_str());
    // The program's editor, registered as main() registers it.
    quSetEditorFormsFactory(opCreateEditorForms);
    window = std::make_unique<TfrmMain>();
    ASSERT_FALSE(window->Terminated());
    window->ebQDDFile->SetText(Path("example.qdd").c_str());
    window->ebDBFile->SetText(Path("foods.csv").c_str());
    window->Show();
    PumpEvents();
  }
  void TearDown() override {
    TForm::ClearModalHooks();
    window.reset();
    quSetEditorFormsFactory(nullptr);
  }

  std::string Path(const char* name) const { return dir.file(name); }

  // In the editor opened by Data Dictionary: New, a food question "Coffee" whose frequency (one column) is
  // at 12 and its serving size at 13, Cheese's two columns, with Cheddar cheese as its food; the prompt is
  // answered, then (unless it was canceled) Finish and Save.
  void AddCoffeeAtCheesesColumns(Answer answer) {
    TForm::QueueModalHook([&, answer](TForm& form) {
      auto* editor = dynamic_cast<TORVMain*>(&form);
      ASSERT_NE(editor, nullptr);
      TForm::QueueModalHook([&, answer](TForm& shown) {
        auto& add = dynamic_cast<TformAddField&>(shown);
        add.rbFood->SetChecked(true);
        TForm::QueueModalHook([&, answer](TForm& shownWizard) { WorkWizard(dynamic_cast<TformFoodQuest&>(shownWizard), answer); });
        add.pbOk->Click();
      });
      editor->pbAddVar->Click();
      if (answer != Answer::Cancel) editor->sbSave->Click();
      form.Close();
    });
    window->mnuEditQDD->Click();
  }

  void WorkWizard(TformFoodQuest& wizard, Answer answer) {
    PumpEvents();
    wizard.pbNext->Click();
    wizard.ebName->SetText("Coffee");
    wizard.pbNext->Click();
    wizard.pbNext->Click();
    wizard.ebFreqLength->SetText("1");
    wizard.ebFreqColumn->SetText("12");
    wizard.comboFreqFormat->SetItemIndex(0);
    wizard.cbSizePart->SetChecked(true);
    wizard.ebSizeColumn->SetText("13");
    wizard.comboSizeFormat->SetItemIndex(0);
    TForm::QueueModalHook([&, answer](TForm& shown) {
      prompt.seen = true;
      auto* form = dynamic_cast<TformInsertMessage*>(&shown);
      ASSERT_NE(form, nullptr) << "another window than the prompt: " << shown.objectName().toStdString();
      prompt.parent = shown.windowHandle()->transientParent();
      prompt.message = form->richMessage->Lines().Text();
      prompt.share = form->labShare->Caption();
      prompt.caption = form->Caption();
      if (const char* folder = std::getenv("QUENDA_SCREENSHOTS"))
        form->grab().save(QString::fromStdString(std::string(folder) + "/formInsertMessage.png"));
      (answer == Answer::Share ? form->pbShare : answer == Answer::Insert ? form->pbInsert : form->pbCancel)->Click();
    });
    wizard.pbNext->Click();
    prompt.wizard = wizard.windowHandle();
    afterPrompt = wizard.Frame(opFoodFrame::FreqSize)->isVisible() ? "frequency page" : "next page";
    if (answer == Answer::Cancel) {
      services.answers = {orvAnswer::Yes};  // the wizard's Cancel asks before dropping what was entered
      wizard.pbCancel->Click();
      return;
    }
    TForm::QueueModalHook([](TForm& shown) {
      auto& search = dynamic_cast<TformAddDbFood&>(shown);
      PumpEvents();
      search.ebSearchText->SetText("cheddar");
      ASSERT_EQ(search.lbFoodSearch->Count(), 1);
      search.lbFoodSearch->SetItemIndex(0);
      search.lbFoodSearchClick();
      search.pbAdd->Click();
    });
    wizard.pbSelectOneFood->Click();
    wizard.pbFinish->Click();
  }

  // A run of the engine alone on the data file with the dictionary, into results (and detail) files named
  // after stem; the records read.
  int Analyse(const std::string& data, const std::string& qdd, const std::string& stem, bool detail = false) {
    int read = 0, analysed = 0;
    TQuestionnaire run(data.c_str(), qdd.c_str(), Path((stem + ".results.txt").c_str()).c_str(),
                       detail ? Path((stem + ".detail.txt").c_str()).c_str() : "", Path("recommend.ini").c_str(),
                       Path("foods.csv").c_str(), false, nullptr);
    run.ProcessFile(read, analysed, nullptr);
    return read;
  }

  struct Prompt {
    bool seen = false;
    std::string message, share, caption;
    QWindow* parent = nullptr;
    QWindow* wizard = nullptr;
  } prompt;
  std::string afterPrompt;

  testsupport::ScopedConfigHome config;
  const testsupport::TempDir& dir = config.dir();
  orvScriptedWindowServices services;
  orvWindowServicesScope scope{services};
  std::unique_ptr<TfrmMain> window;
};

TEST_F(EditorPromptTest, ShareAndInsertGiveTheNewQuestionItsColumnsAndTheAnalysisReadsThem) {
  const std::string original = testsupport::ReadFile(Path("example.qdd"));

  // Share: Coffee reads Cheese's two columns.
  AddCoffeeAtCheesesColumns(Answer::Share);
  ASSERT_TRUE(prompt.seen) << "no prompt; boxes: " << (services.messages.empty() ? "" : services.messages[0].text);
  EXPECT_EQ(prompt.caption, "WARNING:  Column is being used, do you need to insert space?");
  EXPECT_EQ(prompt.message.rfind("The frequency and serving size columns are being used by 1 or more variables.", 0), 0u)
      << prompt.message;
  // The prompt names the variable that uses the columns, and what for.
  EXPECT_NE(prompt.message.find("It is being used as:"), std::string::npos) << prompt.message;
  EXPECT_NE(prompt.message.find("(Cheese)"), std::string::npos) << prompt.message;
  EXPECT_EQ(prompt.share, "Share -  this column is being used by the new variable and the existing variable.\n");
  // The prompt stays above the wizard it was opened from.
  EXPECT_EQ(prompt.parent, prompt.wizard);
  EXPECT_EQ(afterPrompt, "next page");
  EXPECT_TRUE(services.messages.empty()) << services.messages[0].caption << ": " << services.messages[0].text;
  {
    ZdIniFile saved(Path("example.qdd").c_str(), true, false, 0x301);
    const ZdIniSection* coffee = saved.GetSection("Food Question21");
    ASSERT_NE(coffee, nullptr) << "nothing was saved";
    EXPECT_STREQ(coffee->GetString("Description", ""), "Coffee");
    EXPECT_EQ(coffee->GetInt("Frequency Column", 0), 12);
    EXPECT_EQ(coffee->GetInt("Size Column", 0), 13);
    EXPECT_EQ(saved.GetSection("Food Question2")->GetInt("Frequency Column", 0), 12);
    EXPECT_EQ(saved.GetSection("Line Format")->GetInt("Length", 0), 57);
  }
  fs::copy_file(Path("example.qdd"), Path("shared.qdd"));
  // For every respondent Coffee's detail lines are Cheese's, food for food, under Coffee's own variable ID
  // (Cheese is the second food question, Coffee the twenty-first).
  EXPECT_EQ(Analyse(Path("example.dat"), Path("shared.qdd"), "shared", true), 50);
  const std::string detail = testsupport::ReadFile(Path("shared.detail.txt"));
  const std::vector<std::string> lines = Lines(detail);
  ASSERT_GT(lines.size(), 1u);
  const std::vector<std::string> header = Fields(lines[0]);
  const size_t variable = std::find(header.begin(), header.end(), "\"Variable ID\"") - header.begin();
  ASSERT_LT(variable, header.size()) << lines[0];
  std::map<std::string, std::vector<std::string>> byVariable;
  for (size_t r = 1; r < lines.size(); ++r) {
    std::vector<std::string> row = Fields(lines[r]);
    if (row.size() <= variable) continue;
    const std::string id = row[variable];
    row[variable].clear();
    std::string joined;
    for (const std::string& field : row) joined += field + ",";
    byVariable[id].push_back(joined);
  }
  ASSERT_FALSE(byVariable["2"].empty());
  EXPECT_EQ(byVariable["21"], byVariable["2"]);

  // Insert: two new columns at 12 for Coffee, Cheese and every later column two further on.
  testsupport::WriteFile(Path("example.qdd"), original);
  prompt = Prompt();
  AddCoffeeAtCheesesColumns(Answer::Insert);
  ASSERT_TRUE(prompt.seen);
  EXPECT_TRUE(services.messages.empty()) << services.messages[0].caption << ": " << services.messages[0].text;
  {
    ZdIniFile saved(Path("example.qdd").c_str(), true, false, 0x301);
    const ZdIniSection* coffee = saved.GetSection("Food Question21");
    ASSERT_NE(coffee, nullptr) << "nothing was saved";
    EXPECT_EQ(coffee->GetInt("Frequency Column", 0), 12);
    EXPECT_EQ(coffee->GetInt("Size Column", 0), 13);
    EXPECT_EQ(saved.GetSection("Food Question2")->GetInt("Frequency Column", 0), 14);
    EXPECT_EQ(saved.GetSection("Food Question2")->GetInt("Size Column", 0), 15);
    EXPECT_EQ(saved.GetSection("Food Question1")->GetInt("Prop Column1", 0), 52);
    EXPECT_EQ(saved.GetSection("Line Format")->GetInt("Length", 0), 59);
  }
  // The questionnaire now has Coffee's two answers in front of Cheese's: given Cheese's answers there,
  // every respondent's daily foods are those of the shared columns. (The exclusions are switched off in
  // both: a shared column counts once against a record, two columns twice.)
  std::string widened;
  for (const std::string& line : Lines(testsupport::ReadFile(Path("example.dat"))))
    if (!line.empty()) widened += line.substr(0, 11) + line.substr(11, 2) + line.substr(11) + "\r\n";
  testsupport::WriteFile(Path("widened.dat"), widened);
  fs::copy_file(Path("example.qdd"), Path("inserted.qdd"));
  for (const char* qdd : {"shared.qdd", "inserted.qdd"}) WithoutExclusions(Path(qdd));
  EXPECT_EQ(Analyse(Path("example.dat"), Path("shared.qdd"), "shared-all", true), 50);
  EXPECT_EQ(Analyse(Path("widened.dat"), Path("inserted.qdd"), "inserted-all", true), 50);
  const std::string sharedDetail = testsupport::ReadFile(Path("shared-all.detail.txt"));
  EXPECT_GT(Lines(sharedDetail).size(), Lines(detail).size());
  EXPECT_EQ(testsupport::ReadFile(Path("inserted-all.detail.txt")), sharedDetail);
}

TEST_F(EditorPromptTest, CancelKeepsTheWizardOnItsPageAndTheDictionaryAsItWas) {
  const std::string original = testsupport::ReadFile(Path("example.qdd"));
  AddCoffeeAtCheesesColumns(Answer::Cancel);
  ASSERT_TRUE(prompt.seen);
  EXPECT_EQ(afterPrompt, "frequency page");
  EXPECT_EQ(testsupport::ReadFile(Path("example.qdd")), original);
}

// The editor as the program opens it knows the session's files: Save As onto a dictionary name that is a
// link to the session's data file, or to an output named after its results file (its box unchecked), is
// refused naming the file, and neither file is written.
TEST_F(EditorPromptTest, SaveAsNeverWritesOverTheSessionsFiles) {
  window->ebQuestFile->SetText(Path("example.dat").c_str());
  window->ebResultsFile->SetText(Path("example.results.txt").c_str());
  fs::create_symlink(Path("example.dat"), Path("data.qdd"));
  fs::create_symlink(Path("example.detail.txt"), Path("detail.qdd"));
  const std::string data = testsupport::ReadFile(Path("example.dat"));
  TForm::QueueModalHook([&](TForm& form) {
    auto* editor = dynamic_cast<TORVMain*>(&form);
    ASSERT_NE(editor, nullptr);
    services.pickedPaths = {Path("data.qdd"), Path("detail.qdd"), ""};
    services.answers = {orvAnswer::OK, orvAnswer::OK};
    editor->menuSaveAs->Click();
    form.Close();
  });
  window->mnuEditQDD->Click();
  const std::string refused = " of this session.  The data dictionary cannot be saved over it; choose another name.";
  ASSERT_EQ(services.messages.size(), 2u);
  EXPECT_EQ(services.messages[0].text, Path("data.qdd") + " is a link to " + Path("example.dat") + ".\n\n" +
                                           Path("example.dat") + " is the questionnaire data file" + refused);
  EXPECT_EQ(services.messages[1].text, Path("detail.qdd") + " is a link to " + Path("example.detail.txt") +
                                           ".\n\n" + Path("example.detail.txt") + " is the detailed analysis file" +
                                           refused);
  EXPECT_EQ(services.messages[0].caption, "Save Questionnaire Description As");
  EXPECT_EQ(testsupport::ReadFile(Path("example.dat")), data);
  EXPECT_FALSE(fs::exists(Path("example.detail.txt")));
}

}  // namespace
