// The food question wizard on a dictionary whose food type question, or whose food question of the Standard
// algorithm, has many proportion questions (4096 to 32767, QUENDA_WIZARD_COUNT sets the top): the wizard's New
// (the column map of the dictionary, the pages reset), and the whole wizard on the question (Edit, Next to its
// last page, Finish, the edited dictionary put in place as the editor's OK does). Each count doubles the one before, so the time of a
// wizard that grows with the dictionary doubles too. One wizard per repetition (3, or QUENDA_WIZARD_REPEAT).
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "BenchSupport.h"
#include "ZdException.h"
#include "ZdIniFile.h"
#include "opEditorContext.h"
#include "opFoodQuestEdit.h"
#include "opVariableCommands.h"
#include "orvWindowServices.h"

namespace {

using namespace bench;

void Line(std::ofstream& out, const std::string& text) { out << text << "\r\n"; }

// A study of n proportion questions of one food type question, in the columns after the respondent ID's (at
// the top of the count the record's every column, the last few questions sharing one); no other variable, so
// that the wizard's work on the type question is all there is.
constexpr int kRecord = 32767;
int Column(int question) { return 5 + (question - 1) % (kRecord - 4); }
// The food question's: its frequency takes column 5.
int FoodColumn(int question) { return 6 + (question - 1) % (kRecord - 5); }

// The questionnaire's frame and formats, the record of the length given (at most kRecord).
void Frame(std::ofstream& q, int length, int foodQuestions, int typeQuestions) {
  for (const std::string& line :
       {std::string("[Questionnaire]"), std::string("Description=A question of many proportion questions"),
        std::string("Number of Frequency Formats=1"), std::string("Number of Size Formats=1"),
        std::string("Number of Season Formats=1"), "Number of Food Questions=" + std::to_string(foodQuestions),
        std::string("Number of Food List Questions=0"), std::string("Number of Open Food Lists=0"),
        "Number of Food Type Questions=" + std::to_string(typeQuestions), std::string("Number of Food Groups=0"),
        std::string("Next Unique ID=2"), std::string()})
    Line(q, line);
  for (const char* line : {"[Respondent ID]", "Description=Respondent ID", "Start Column=1", "Length=4", ""})
    Line(q, line);
  Line(q, "[Line Format]");
  Line(q, "Length=" + std::to_string(std::min(length, kRecord)));
  Line(q, "Start Code=0");
  Line(q, "");
  for (const char* line : {"[Prop Format]", "Num Prop Codes=5", "Prop0=0", "Prop1=0.25", "Prop2=0.5", "Prop3=0.75",
                           "Prop4=1", "", "[Frequency Format1]", "Description=Weekly", "Format Type=0",
                           "Number of Codes=1", "Times0=1", "Unit0=per Week", "Freq Text0=Weekly", "",
                           "[Size Format1]", "Description=Small, large", "Number of Codes=2", "Code0=0", "Code1=1", "",
                           "[Season Format1]", "Description=All year", "Proportion=1", ""})
    Line(q, line);
}

std::string Dictionary(int n) {
  const std::string path = Folder().file("types-" + std::to_string(n) + ".qdd");
  if (std::filesystem::exists(path)) return path;
  std::ofstream q(path, std::ios::binary);
  Frame(q, n + 4, 0, 1);
  Line(q, "[Food Type Question1]");
  Line(q, "Description=Types");
  Line(q, "Food Type Question ID=1");
  Line(q, "Yes/No Column=0");
  Line(q, "Num Prop Questions=" + std::to_string(n));
  Line(q, "Prop Algorithm=Standard, Adjusted");
  for (int i = 1; i <= n; ++i) {
    const std::string k = std::to_string(i);
    Line(q, "Prop Text" + k + "=Type " + k);
    Line(q, "Prop Column" + k + "=" + std::to_string(Column(i)));
    Line(q, "Prop Default Code" + k + "=0");
  }
  Line(q, "");
  return path;
}

// A food question of the Standard algorithm whose n proportion questions each name the one food of the
// database; its frequency in the column after the respondent ID's, its proportions after that.
std::string FoodDictionary(int n) {
  const std::string path = Folder().file("standard-" + std::to_string(n) + ".qdd");
  if (std::filesystem::exists(path)) return path;
  std::ofstream q(path, std::ios::binary);
  Frame(q, n + 5, 1, 0);
  for (const char* line : {"[Food Question1]", "Description=Standard", "Page=0", "Yes/No Column=0",
                           "Frequency Format=1", "Season Format=1", "Frequency Length=1", "Frequency Column=5",
                           "Size Column=0", "Food Question ID=1"})
    Line(q, line);
  Line(q, "Num Prop Questions=" + std::to_string(n));
  Line(q, "Prop Algorithm=Standard, Adjusted");
  for (int i = 1; i <= n; ++i) {
    const std::string k = std::to_string(i);
    Line(q, "Prop Column" + k + "=" + std::to_string(FoodColumn(i)));
    Line(q, "Prop Default Code" + k + "=1");
  }
  Line(q, "Number dBase Foods=" + std::to_string(n));
  for (int i = 1; i <= n; ++i) Line(q, "dBase Food" + std::to_string(i) + "=1");
  Line(q, "");
  return path;
}

std::string Foods() {
  const std::string path = Folder().file("foods.csv");
  if (!std::filesystem::exists(path))
    std::ofstream(path, std::ios::binary) << "Food ID,Name,Age Group,Sex,Size,Energy\r\n1,Milk,0,0,0,1\r\n";
  return path;
}

// The editor opened on the dictionary of count n, as the analysis program's Data Dictionary opens it.
class Editor {
public:
  explicit Editor(int n, bool foodQuestion = false) {
    ok_ = context_.OpenDD((foodQuestion ? FoodDictionary(n) : Dictionary(n)).c_str(), Foods().c_str(), nullptr);
    const TDatabaseCounts& counts = context_.GetDatabaseCounts();
    wizard_.SetDBCounts(counts.ageGroups, counts.sexGroups, counts.servingSizes, counts.firstSexCode);
  }
  bool ok() const { return ok_; }
  // Why the editor refused the dictionary: the boxes it showed.
  std::string refusal(const char* what = "the editor refused the dictionary") const {
    std::string text = what;
    for (const orvShownMessage& box : services_.messages) text += ": " + box.caption + ": " + box.text;
    return text;
  }
  TEditorContext& context() { return context_; }
  TFoodQuestEdit& wizard() { return wizard_; }

private:
  orvScriptedWindowServices services_;
  orvWindowServicesScope scope_{services_};
  TEditorContext context_;
  TFoodQuestEdit wizard_{context_};
  bool ok_ = false;
};

// New: the scratch copy and the wizard's first page.
void BM_WizardNew(benchmark::State& state) {
  Editor editor(static_cast<int>(state.range(0)));
  if (!editor.ok()) return state.SkipWithError(editor.refusal().c_str());
  for (auto _ : state) {
    TScratchEdit edit(*editor.context().GetDictionary());
    editor.wizard().AddSection(&edit.Scratch());
    benchmark::DoNotOptimize(editor.wizard().State().frame);
  }
}

// The food type question edited from its first page to Finish and put in place.
void BM_WizardEditTypeQuestion(benchmark::State& state) {
  Editor editor(static_cast<int>(state.range(0)));
  if (!editor.ok()) return state.SkipWithError(editor.refusal().c_str());
  for (auto _ : state) {
    TScratchEdit edit(*editor.context().GetDictionary(), "Types", true);
    TFoodQuestEdit& wizard = editor.wizard();
    wizard.EditSection(fmFoodType, edit.Section(), &edit.Scratch(), edit.Position());
    for (int guard = 0; guard < 10 && wizard.State().pbNext; ++guard) wizard.pbNextClick();
    if (!wizard.pbFinishClick()) return state.SkipWithError("Finish refused the food type question");
    edit.PutInPlace(editor.context());
  }
}

// The food question of the Standard algorithm edited from its first page to Finish and put in place.
void BM_WizardEditStandardQuestion(benchmark::State& state) {
  Editor editor(static_cast<int>(state.range(0)), true);
  if (!editor.ok()) return state.SkipWithError(editor.refusal().c_str());
  for (auto _ : state) {
    TScratchEdit edit(*editor.context().GetDictionary(), "Standard", true);
    TFoodQuestEdit& wizard = editor.wizard();
    wizard.EditSection(fmFoodQuestion, edit.Section(), &edit.Scratch(), edit.Position());
    for (int guard = 0; guard < 10 && wizard.State().pbNext; ++guard) wizard.pbNextClick();
    if (!wizard.pbFinishClick()) return state.SkipWithError(editor.refusal("Finish refused the food question").c_str());
    edit.PutInPlace(editor.context());
  }
}

int64_t Top() { return Setting("QUENDA_WIZARD_COUNT", 32767, 32768); }
int64_t Repeat() { return Setting("QUENDA_WIZARD_REPEAT", 3); }

// The counts from 4096 up to top, each double the one before.
void CountsUpTo(benchmark::internal::Benchmark* b, int64_t top) {
  for (int64_t n = 4096; n < top; n *= 2) b->Arg(n);
  b->Arg(top);
  b->Unit(benchmark::kMillisecond)->Iterations(Repeat())->UseRealTime();
}

void Counts(benchmark::internal::Benchmark* b) { CountsUpTo(b, Top()); }
// The Standard question's Finish refuses this study at the very top of the count, so its top stops short of it.
void StandardCounts(benchmark::internal::Benchmark* b) { CountsUpTo(b, std::min<int64_t>(Top(), 32709)); }

BENCHMARK(BM_WizardNew)->Apply(Counts);
BENCHMARK(BM_WizardEditTypeQuestion)->Apply(Counts);
BENCHMARK(BM_WizardEditStandardQuestion)->Apply(StandardCounts);

}  // namespace
