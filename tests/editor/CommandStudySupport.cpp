/*
 * Runs the editor's commands on a copy of the example study and checks what it saves by analysing
 * it. ExampleStudy opens the copy in the editor model, saves it under new names through the
 * scripted save dialog, and runs whole analyses that are cached by the bytes of dictionary and
 * data. ExpectSameAnalysis ties these together by comparing the outputs, invariants and Empty
 * Fields of the saved dictionary with those of the plain-text study. Runner plays the variable
 * dialogs through their models, with hooks a test sets.
 */
#include "CommandStudySupport.h"

#include <filesystem>
#include <set>

#include "ColumnEditSupport.h"
#include "TestSupport.h"
#include "ZdException.h"
#include "ZdIniFile.h"
#include "opFieldEdit.h"
#include "opFoodQuestEdit.h"
#include "opSuppWizard.h"
#include "orvquestionnaire.h"

namespace commandstudy {

namespace fs = std::filesystem;

std::string FirstDifference(const std::string& expected, const std::string& actual) {
  if (expected == actual)
    return "";
  size_t at = 0;
  // The scan stops at the first differing byte, or at the end of the shorter text when one is a
  // prefix of the other. Up to 200 bytes from 80 before that point are shown for both texts, so a
  // difference at byte 300 shows bytes 220 .. 419.
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at])
    ++at;
  const size_t from = at > 80 ? at - 80 : 0;
  return "at byte " + std::to_string(at) + ":\n  expected ..." + testing::PrintToString(expected.substr(from, 200)) +
         "\n  actual   ..." + testing::PrintToString(actual.substr(from, 200));
}

void ExampleStudy::SetUp() {
  EditorModelTest::SetUp();
  testsupport::CopyExample(dir_.path());
}

void ExampleStudy::OpenExample() {
  qddPath_ = Path("example.qdd");
  ASSERT_TRUE(context_.OpenDD(qddPath_.c_str(), Path("foods.csv").c_str(), nullptr))
      << testing::PrintToString(editortest::BoxLines(services_.messages));
  services_.messages.clear();
  // Moving variables asks for the list sorted by its columns.
  context_.SortBy(1);
}

RunOutput ExampleStudy::Run(const std::string& qdd, const std::string& data, const std::string& tag) {
  RunOutput output;
  try {
    TQuestionnaire run(Path(data).c_str(), Path(qdd).c_str(), Path(tag + ".results.txt").c_str(),
                       Path(tag + ".detail.txt").c_str(), Path("recommend.ini").c_str(), Path("foods.csv").c_str(),
                       true, nullptr);
    run.ProcessFile(output.read, output.analysed, nullptr);
  } catch (ZdException& e) {
    output.refusal = e.GetErrorMessage();
    return output;
  }
  output.results = testsupport::ReadFile(Path(tag + ".results.txt"));
  output.detail = testsupport::ReadFile(Path(tag + ".detail.txt"));
  output.exclusions = testsupport::ReadFile(Path(tag + ".exclusions.txt"));
  return output;
}

RunOutput ExampleStudy::CachedRun(const std::string& qdd, const std::string& data, const std::string& tag) {
  std::string key = testsupport::ReadFile(Path(qdd));
  // The key is the dictionary's bytes, a NUL, then the data's bytes, so runs are shared by content
  // and not by name. A hit writes no files under the new tag, and runs_ belongs to the fixture, so
  // the cache lasts one test.
  key.append(1, '\0').append(testsupport::ReadFile(Path(data)));
  const auto found = runs_.find(key);
  if (found != runs_.end())
    return found->second;
  return runs_[key] = Run(qdd, data, tag);
}

void ExampleStudy::SaveAs(const std::string& name) {
  // The path is queued before the command runs, so the scripted services answer the save dialog
  // with it.
  services_.pickedPaths.push_back(Path(name));
  ASSERT_TRUE(context_.SaveQDDFileAs()) << testing::PrintToString(editortest::BoxLines(services_.messages));
}

void ExampleStudy::ExpectSameAnalysis(const plaintext::Study& expected, const std::string& tag) {
  SaveAs(tag + ".qdd");
  testsupport::WriteFile(Path(tag + "-expected.qdd"), expected.QddText());
  testsupport::WriteFile(Path(tag + ".dat"), expected.DataText());
  const RunOutput want = CachedRun(tag + "-expected.qdd", tag + ".dat", tag + "-expected");
  const RunOutput got = CachedRun(tag + ".qdd", tag + ".dat", tag);
  // An ASSERT is used here because, without a run of the plain-text study, nothing else can be
  // compared.
  ASSERT_EQ("", want.refusal) << "the plain-text study is refused";
  EXPECT_EQ("", got.refusal) << "the analysis refuses the saved dictionary";
  EXPECT_EQ(50, got.read);
  EXPECT_EQ(want.read, got.read);
  EXPECT_EQ(want.analysed, got.analysed);
  EXPECT_EQ("", FirstDifference(want.results, got.results)) << "results";
  EXPECT_EQ("", FirstDifference(want.detail, got.detail)) << "detail";
  EXPECT_EQ("", FirstDifference(want.exclusions, got.exclusions)) << "exclusions";
  ZdIniFile saved(Path(tag + ".qdd").c_str(), true, false, 0x301);
  EXPECT_EQ(std::vector<std::string>{}, InvariantViolations(saved));
  // The Empty Fields hold exactly the columns no variable uses.
  std::set<int> free;
  // Free columns are 1 .. Length minus every column a variable of the plain-text study uses; the
  // saved Empty Fields must cover exactly that set, each column once.
  for (int c = 1; c <= expected.Length(); ++c)
    free.insert(c);
  for (int c : expected.UsedColumns())
    free.erase(c);
  std::set<int> empty;
  for (int32_t i = 0; i < saved.GetNumSections(); ++i) {
    const ZdIniSection* section = saved.GetSection(i);
    if (std::string(section->GetName()).rfind("[Empty Field", 0) != 0 || section->GetNumLines() == 0)
      continue;
    const int start = section->GetInt("Start Column", 0);
    for (int c = start; c < start + section->GetInt("Length", 0); ++c)
      EXPECT_TRUE(empty.insert(c).second) << "column " << c << " in two Empty Fields";
  }
  EXPECT_EQ(free, empty) << "the Empty Fields against the columns no variable uses";
}

TVarRow ExampleStudy::Row(const std::string& description) {
  for (const TVarRow& row : context_.GetRows())
    if (description == row.caption.GetCString())
      return row;
  ADD_FAILURE() << "no row " << description;
  return TVarRow();
}

opDialogRunner ExampleStudy::Runner() {
  // The lambda captures this, so the runner must not be called after the fixture is gone.
  return [this](const opDialogCall& call) {
    opDialogEnd end;
    switch (call.dialog) {
      case opVariableDialog::FoodQuest: {
        TFoodQuestEdit wizard(context_);
        const TDatabaseCounts& counts = context_.GetDatabaseCounts();
        wizard.SetDBCounts(counts.ageGroups, counts.sexGroups, counts.servingSizes, counts.firstSexCode);
        if (call.isNew)
          wizard.AddSection(call.scratch);
        else
          wizard.EditSection(static_cast<uint8_t>(call.mode), call.section, call.scratch, call.position);
        // Next is pressed while the page enables it, at most ten times, so a wizard whose Next
        // never turns off cannot loop forever. The hook sees each page before Next and the last
        // page before Finish.
        for (int guard = 0; guard < 10 && wizard.State().pbNext; ++guard) {
          if (foodWizardPage)
            foodWizardPage(wizard);
          wizard.pbNextClick();
        }
        if (foodWizardPage)
          foodWizardPage(wizard);
        // ok needs both an enabled Finish and a Finish that succeeds, while wizardFinishes counts
        // the run either way.
        end.ok = wizard.State().pbFinish && wizard.pbFinishClick();
        ++wizardFinishes;
        break;
      }
      case opVariableDialog::Supplement: {
        TSupplementWizard wizard;
        if (call.isNew)
          wizard.AddSection(call.scratch);
        else
          wizard.EditSection(call.section, call.scratch, call.position);
        for (int guard = 0; guard < 10 && wizard.Pages().next; ++guard) {
          if (supplementWizardPage)
            supplementWizardPage(wizard);
          // Unlike the food wizard, a Next that the supplement wizard refuses ends the paging.
          if (!wizard.pbNextClick())
            break;
        }
        if (supplementWizardPage)
          supplementWizardPage(wizard);
        end.ok = wizard.Pages().finish && wizard.pbFinishClick();
        ++wizardFinishes;
        break;
      }
      case opVariableDialog::OtherQuest: {
        TOtherQuestEdit dialog;
        TOtherQuestValues values = call.isNew ? dialog.AddSection(call.scratch) : dialog.EditSection(call.section, call.scratch);
        // The values are copied into strings, edited by the hook, and copied back before the
        // dialog checks them. SaveChanges runs only when the check passes, while changed is set
        // regardless.
        std::string name = values.name.GetCString();
        std::string column = values.column.GetCString();
        std::string length = values.length.GetCString();
        if (editValues)
          editValues(name, column, length, values.output);
        values.name = name.c_str();
        values.column = column.c_str();
        values.length = length.c_str();
        end.ok = dialog.CheckFields(values);
        if (end.ok)
          dialog.SaveChanges(values);
        end.changed = true;
        break;
      }
      case opVariableDialog::Respondent: {
        TRespondentEdit dialog;
        TRespondentValues values = dialog.EditSection(call.section, call.scratch);
        // The respondent dialog has no name or output field: the hook gets an empty name and
        // false, and whatever it sets there is dropped.
        std::string name;
        std::string column = values.column.GetCString();
        std::string length = values.length.GetCString();
        bool output = false;
        if (editValues)
          editValues(name, column, length, output);
        values.column = column.c_str();
        values.length = length.c_str();
        end.ok = dialog.Makechanges(values);
        end.changed = dialog.Changed();
        break;
      }
      default:
        ADD_FAILURE() << "no model for this dialog";
        break;
    }
    return end;
  };
}

}  // namespace commandstudy
