// Speed of a whole analysis run (TQuestionnaire, then ProcessFile) on a generated cohort: 120 food
// questions of 3 database foods each (a "Standard" proportion over two proportion questions), 40 nutrients,
// two age groups, both sexes, three serving sizes; results and exclusions files, no detail file.
// Reports respondents per second; the cohort sizes show whether the time grows linearly (the smallest also
// suits a run under callgrind). The database load is measured on its own as well.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

#include "ZdLibrary.h"
#include "orvDatabase.h"
#include "orvquestionnaire.h"

namespace {

constexpr int kQuestions = 120;
constexpr int kFoodsPerQuestion = 3;
constexpr int kNutrients = 40;
// Columns: ID 1-6, sex 7, age 8-9, then per question frequency, size and two proportion codes.
constexpr int kFirstQuestionColumn = 10;
constexpr int kColumnsPerQuestion = 4;
constexpr int kRecordLength = kFirstQuestionColumn - 1 + kQuestions * kColumnsPerQuestion;

// A temporary folder holding the generated files for the whole run.
class BenchFolder {
public:
  BenchFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/analysis-bench-XXXXXX";
    if (mkdtemp(pattern.data())) path_ = pattern;
    ZdLibraryStartup();
  }
  ~BenchFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

BenchFolder& Folder() {
  static BenchFolder folder;
  return folder;
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string Qdd() {
  std::string q =
      "[Questionnaire]\r\nNumber of Food Questions=120\r\nNumber of Frequency Formats=1\r\n"
      "Number of Size Formats=1\r\nDefault Size Code=1\r\nStart Column=1\r\nLength=6\r\n"
      "[Line Format]\r\nLength=" +
      std::to_string(kRecordLength) +
      "\r\nMissing Code=M\r\nError Code=E\r\n"
      "[Sex]\r\nDescription=Sex\r\nStart Column=7\r\nMale Code=1\r\nFemale Code=2\r\nDefault=1\r\n"
      "[Age]\r\nDescription=Age\r\nDefinition=Age specified\r\nStart Column=8\r\n"
      "[Age Groups]\r\nNumber of Age Groups=2\r\nDefault Age Group=0\r\nAge0=0-49\r\nAge1=50-99\r\n"
      "[Prop Format]\r\nNum Prop Codes=5\r\nProp0=0\r\nProp1=0.25\r\nProp2=0.5\r\nProp3=0.75\r\nProp4=1\r\n"
      "[Frequency Format1]\r\nNumber of Codes=7\r\nFormat Type=0\r\n"
      "Times0=0\r\nUnit0=per Day\r\nFreq Text0=Never\r\nTimes1=2\r\nUnit1=per Month\r\nFreq Text1=1-3 a month\r\n"
      "Times2=1\r\nUnit2=per Week\r\nFreq Text2=Once a week\r\nTimes3=3\r\nUnit3=per Week\r\n"
      "Freq Text3=2-4 a week\r\nTimes4=5.5\r\nUnit4=per Week\r\nFreq Text4=5-6 a week\r\n"
      "Times5=1\r\nUnit5=per Day\r\nFreq Text5=Once a day\r\nTimes6=2\r\nUnit6=per Day\r\n"
      "Freq Text6=Twice a day\r\n"
      "[Size Format1]\r\nNumber of Codes=3\r\nCode0=0\r\nCode1=1\r\nCode2=2\r\n"
      "[Exclusion Criteria]\r\nMin Food Freqs=100\r\nMax Scan Errors=5\r\n";
  for (int n = 1; n <= kQuestions; ++n) {
    const int column = kFirstQuestionColumn + (n - 1) * kColumnsPerQuestion;
    const int food = (n - 1) * kFoodsPerQuestion + 1;
    q += "[Food Question" + std::to_string(n) + "]\r\nDescription=Food item " + std::to_string(n) +
         "\r\nFrequency Format=1\r\nSeason Format=0\r\nFrequency Length=1\r\nFrequency Column=" +
         std::to_string(column) + "\r\nSize Column=" + std::to_string(column + 1) +
         "\r\nSize Format=1\r\nNum Prop Questions=2\r\nProp Algorithm=Standard\r\nProp Column1=" +
         std::to_string(column + 2) + "\r\nProp Column2=" + std::to_string(column + 3) +
         "\r\nNumber dBase Foods=3\r\ndBase Food1=" + std::to_string(food) + "\r\ndBase Food2=" +
         std::to_string(food + 1) + "\r\ndBase Food3=" + std::to_string(food + 2) + "\r\n";
  }
  return q;
}

std::string Foods() {
  std::string text = "Food ID,Food Name,Age Group,Sex,Size";
  for (int n = 1; n <= kNutrients; ++n)
    text += ",Nutrient " + std::to_string(n);
  text += "\r\n";
  std::mt19937 random(7);
  std::uniform_int_distribution<int> hundredths(0, 50000);
  char value[32];
  for (int food = 1; food <= kQuestions * kFoodsPerQuestion; ++food)
    for (int age = 0; age < 2; ++age)
      for (int sex = 0; sex < 2; ++sex)
        for (int size = 0; size < 3; ++size) {
          text += std::to_string(food) + ",\"Food " + std::to_string(food) + "\"," + std::to_string(age) + "," +
                  std::to_string(sex) + "," + std::to_string(size);
          for (int n = 0; n < kNutrients; ++n) {
            const int v = hundredths(random);
            std::snprintf(value, sizeof value, ",%d.%02d", v / 100, v % 100);
            text += value;
          }
          text += "\r\n";
        }
  return text;
}

// Mostly answered records; about one in 50 is left nearly blank and so excluded (too few frequencies).
std::string Data(int respondents) {
  std::string text;
  text.reserve(static_cast<size_t>(respondents) * (kRecordLength + 2));
  std::mt19937 random(11);
  std::uniform_int_distribution<int> code(0, 6), size(0, 2), prop(0, 4), percent(0, 99), age(18, 90);
  char head[16];
  for (int r = 0; r < respondents; ++r) {
    std::snprintf(head, sizeof head, "%06d%c%02d", r + 1, percent(random) < 50 ? '1' : '2', age(random));
    text += head;
    const bool blank = percent(random) < 2;
    for (int q = 0; q < kQuestions; ++q) {
      if (blank) {
        text += "MMMM";
        continue;
      }
      const int f = percent(random) < 3 ? -1 : code(random);
      text += f < 0 ? 'M' : static_cast<char>('0' + f);
      text += static_cast<char>('0' + size(random));
      text += static_cast<char>('0' + prop(random));
      text += static_cast<char>('0' + prop(random));
    }
    text += "\r\n";
  }
  return text;
}

// The inputs of a cohort, generated once per size.
std::string Inputs(int respondents) {
  const std::string data = Folder().file("cohort" + std::to_string(respondents) + ".dat");
  if (!std::filesystem::exists(Folder().file("study.qdd"))) {
    WriteText(Folder().file("study.qdd"), Qdd());
    WriteText(Folder().file("foods.csv"), Foods());
    WriteText(Folder().file("recommend.ini"),
              "[Nutrient 1]\r\nType=energy\r\n[Nutrient 2]\r\nType=protein\r\n[Nutrient 3]\r\nType=fat\r\n"
              "[Nutrient 4]\r\nType=carbohydrate\r\n[Nutrient 5]\r\nType=alcohol\r\n");
  }
  if (!std::filesystem::exists(data)) WriteText(data, Data(respondents));
  return data;
}

void BM_AnalysisRun(benchmark::State& state) {
  const int respondents = static_cast<int>(state.range(0));
  const std::string data = Inputs(respondents);
  const std::string results = Folder().file("study.results.txt");
  int read = 0, analysed = 0;
  for (auto _ : state) {
    try {
      TQuestionnaire run(data.c_str(), Folder().file("study.qdd").c_str(), results.c_str(), "",
                         Folder().file("recommend.ini").c_str(), Folder().file("foods.csv").c_str(), true, nullptr);
      run.ProcessFile(read, analysed, nullptr);
    } catch (const ZdException& e) {
      state.SkipWithError(e.GetErrorMessage());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(read));
  state.counters["analysed"] = analysed;
  state.counters["excluded"] = read - analysed;
}
// Loading the foods database alone (360 foods x 12 rows x 40 nutrients): what every run pays before its
// first respondent. Reports database rows per second.
void BM_DatabaseLoad(benchmark::State& state) {
  Inputs(2000);
  const std::string foods = Folder().file("foods.csv");
  const std::string recommendations = Folder().file("recommend.ini");
  int64_t rows = 0;
  for (auto _ : state) {
    try {
      TORVDatabase database(foods.c_str(), recommendations.c_str(), nullptr);
      rows = static_cast<int64_t>(database.GetNumFoods()) * 12;
      benchmark::DoNotOptimize(database.GetNumNutrients());
    } catch (const ZdException& e) {
      state.SkipWithError(e.GetErrorMessage());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_DatabaseLoad)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_AnalysisRun)->Arg(2000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
