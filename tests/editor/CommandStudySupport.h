// For the tests that run the editor's commands on the example study and analyse what it saves: the example
// copied into a temporary folder and opened in the editor's model, whole analysis runs, the dialogs of the
// variables driven through their models as their windows drive them, and the comparison of the editor's
// saved dictionary with the same change made by plain text (PlainTextStudy).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "EditorTestSupport.h"
#include "PlainTextStudy.h"
#include "opVariableCommands.h"

class TFoodQuestEdit;
class TSupplementWizard;

namespace commandstudy {

// What a whole run writes, or why the analysis refused the dictionary.
struct RunOutput {
  int read = -1;
  int analysed = -1;
  std::string results;
  std::string detail;
  std::string exclusions;
  std::string refusal;  // the message of a refused run, empty when it ran
};

class ExampleStudy : public editortest::EditorModelTest {
protected:
  ExampleStudy() : EditorModelTest("") {}
  void SetUp() override;

  std::string Path(const std::string& name) const { return dir_.file(name.c_str()); }
  // Opens example.qdd in the editor (the boxes of the opening are forgotten); the list sorted by columns.
  void OpenExample();
  // A whole run of the data file on the dictionary (both in the folder), its outputs named after tag.
  RunOutput Run(const std::string& qdd, const std::string& data, const std::string& tag);
  // The same, taken from an earlier run of the very same dictionary and data when there was one.
  RunOutput CachedRun(const std::string& qdd, const std::string& data, const std::string& tag);
  // Saves the editor's dictionary under another name (the example stays as it came).
  void SaveAs(const std::string& name);
  // The editor's dictionary saved as tag.qdd and the plain-text study written as tag-expected.qdd with its
  // data tag.dat; both analysed over the data: the same outputs, every record read, and no column of the
  // saved dictionary outside the record or in two fields.
  void ExpectSameAnalysis(const plaintext::Study& expected, const std::string& tag);

  // The listed row of a description.
  TVarRow Row(const std::string& description);

  // The runner the main window gives the variable commands, with the dialogs of the variables played by
  // their models: the food question and supplement wizards go Next to their last page and Finish; the
  // other-question and respondent dialogs take the values that editValues sets.
  opDialogRunner Runner();
  // What the other-question and respondent dialogs' fields are given (name, column, length, output), applied
  // to the values they show.
  std::function<void(std::string& name, std::string& column, std::string& length, bool& output)> editValues;
  // Called with the food question wizard before each Next and before Finish, to change what a page shows.
  std::function<void(TFoodQuestEdit& wizard)> foodWizardPage;
  // Called with the supplement wizard before each Next and before Finish, to change what a page shows.
  std::function<void(TSupplementWizard& wizard)> supplementWizardPage;
  // How many times a wizard was run to its Finish.
  int wizardFinishes = 0;

private:
  std::map<std::string, RunOutput> runs_;
};

// Where two texts first differ, with some text around it on both sides; empty when they are the same.
std::string FirstDifference(const std::string& expected, const std::string& actual);

}  // namespace commandstudy
