// Loading a data dictionary at the top of a count: one dictionary per kind of count (numbered sections, or
// numbered keys in one section), each with that count at 32767 (QUENDA_DICT_COUNT sets another), loaded as the
// engine loads it (TDictionary from the file) and checked as Execute checks it before a run (the session's
// IsValid of the dictionary). Each is run at the count and at an eighth of it, to show how the time grows
// with the count: eight times the count should take about eight times the time. One load per repetition (3, or
// QUENDA_DICT_REPEAT).
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "BenchSupport.h"
#include "ZdFileName.h"
#include "ZdString.h"
#include "orvDictionary.h"
#include "quSession.h"

namespace {

using namespace bench;

// What a kind of dictionary adds to the common part, for a count n: [Questionnaire] lines and sections.
struct Kind {
  const char* name;
  std::function<void(std::ofstream&, std::ofstream&, int)> write;  // (questionnaire keys, sections, count)
};

void Line(std::ofstream& out, const char* format, int a = 0, int b = 0) {
  char text[200];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::snprintf(text, sizeof text, format, a, b);
#pragma GCC diagnostic pop
  out << text << "\r\n";
}

// A food question reading column 10 with frequency format 1 and database food 1.
void FoodQuestion(std::ofstream& out, int n, int foods) {
  Line(out, "[Food Question%d]", n);
  Line(out, "Description=Food %d", n);
  Line(out, "Food Question ID=%d", n);
  Line(out, "Frequency Format=1");
  Line(out, "Frequency Length=1");
  Line(out, "Frequency Column=10");
  Line(out, "Size Format=1");
  Line(out, "Size Column=11");
  Line(out, "Number dBase Foods=%d", foods);
  for (int i = 1; i <= foods; ++i) Line(out, "dBase Food%d=1", i);
  out << "\r\n";
}

// Size format 1: one size, database size 1.
void OneSizeFormat(std::ofstream& questionnaire, std::ofstream& out) {
  Line(questionnaire, "Number of Size Formats=1");
  for (const char* line : {"[Size Format1]", "Description=One size", "Number of Codes=1", "Code0=1", ""}) Line(out, line);
}

void FrequencyFormat(std::ofstream& out, int n, int codes) {
  Line(out, "[Frequency Format%d]", n);
  Line(out, "Description=Format %d", n);
  Line(out, "Number of Codes=%d", codes);
  Line(out, "Format Type=0");
  for (int i = 0; i < codes; ++i) {
    Line(out, "Times%d=%d", i, i % 7);
    Line(out, "Unit%d=per Week", i);
    Line(out, "Freq Text%d=%d times a week", i, i % 7);
  }
  out << "\r\n";
}

const std::vector<Kind>& Kinds() {
  static const std::vector<Kind> kinds = {
      {"FoodQuestions",
       [](std::ofstream& q, std::ofstream& s, int n) {
         Line(q, "Number of Food Questions=%d", n);
         OneSizeFormat(q, s);
         for (int i = 1; i <= n; ++i) FoodQuestion(s, i, 1);
       }},
      {"FoodsOfAQuestion",
       [](std::ofstream& q, std::ofstream& s, int n) {
         Line(q, "Number of Food Questions=1");
         OneSizeFormat(q, s);
         FoodQuestion(s, 1, n);
       }},
      {"FrequencyFormats",
       [](std::ofstream& q, std::ofstream& s, int n) {
         Line(q, "Number of Frequency Formats=%d", n);
         for (int i = 2; i <= n; ++i) FrequencyFormat(s, i, 2);
       }},
      {"ChoicesOfAFoodList",
       [](std::ofstream& q, std::ofstream& s, int n) {
         Line(q, "Number of Food List Questions=1");
         Line(s, "[Food List Question1]");
         Line(s, "Description=List");
         Line(s, "Food List Question ID=1");
         Line(s, "Frequency Format=1");
         Line(s, "Frequency Length=1");
         Line(s, "Frequency Column=10");
         Line(s, "Start Column=%d", 32768 - n);
         Line(s, "Length=%d", n);
         Line(s, "dBase Size=1");
         for (int i = 1; i <= n; ++i) Line(s, "Choice%d dBase Food1=1", i);
       }},
      {"SeasonFormats",
       [](std::ofstream& q, std::ofstream& s, int n) {
         Line(q, "Number of Season Formats=%d", n);
         for (int i = 1; i <= n; ++i) {
           Line(s, "[Season Format%d]", i);
           Line(s, "Description=Season %d", i);
           Line(s, "Proportion=0.5");
         }
       }},
      {"SizeFormats",
       [](std::ofstream& q, std::ofstream& s, int n) {
         Line(q, "Number of Size Formats=%d", n);
         for (int i = 1; i <= n; ++i) {
           Line(s, "[Size Format%d]", i);
           Line(s, "Description=Sizes %d", i);
           Line(s, "Number of Codes=1");
           Line(s, "Code0=1");
         }
       }},
      {"ListsOfAFoodGroup",
       [](std::ofstream& q, std::ofstream& s, int n) {
         Line(q, "Number of Food Groups=1");
         Line(s, "[Food Group1]");
         Line(s, "Description=Group");
         Line(s, "Food Group ID=1");
         Line(s, "Number of Lists=%d", n);
         for (int i = 1; i <= n; ++i) Line(s, "List%d=1", i);
       }},
      {"OtherQuestions",
       [](std::ofstream&, std::ofstream& s, int n) {
         for (int i = 1; i <= n; ++i) {
           Line(s, "[Other Question%d]", i);
           Line(s, "Description=Other %d", i);
           Line(s, "Start Column=11");
           Line(s, "Length=1");
         }
       }},
      {"MarkedColumns",
       [](std::ofstream&, std::ofstream& s, int n) {
         Line(s, "[MARKED/UNMARKED COLUMNS]");
         for (int i = 1; i <= n; ++i) Line(s, "Marked Column%d=%d", i, i);
       }},
  };
  return kinds;
}

int Count() { return static_cast<int>(Setting("QUENDA_DICT_COUNT", 32767, 32768)); }

// The dictionary of a kind at count n, written once per run.
std::string Dictionary(const Kind& kind, int n) {
  const std::string path = Folder().file(std::string(kind.name) + "-" + std::to_string(n) + ".qdd");
  if (std::filesystem::exists(path)) return path;
  const std::string sectionsPath = path + ".sections";
  {
    std::ofstream q(path, std::ios::binary);
    std::ofstream s(sectionsPath, std::ios::binary);
    Line(q, "[Questionnaire]");
    Line(q, "Description=Dictionary at the top of a count");
    kind.write(q, s, n);
    q << "\r\n";
    Line(q, "[Respondent ID]");
    Line(q, "Start Column=1");
    Line(q, "Length=4");
    q << "\r\n";
    Line(q, "[Line Format]");
    Line(q, "Length=32767");
    Line(q, "Missing Code=M");
    Line(q, "Error Code=E");
    Line(q, "Marked Code=1");
    Line(q, "Unmarked Code=0");
    Line(q, "Start Code=0");
    q << "\r\n";
    for (const char* line : {"[Age]", "Definition=Specified", "Start Column=5", "Length=2", "", "[Age Groups]",
                             "Number of Age Groups=2", "Default Age Group=0", "Age0=18-49", "Age1=50-99", ""})
      Line(q, line);
    Line(q, "[Prop Format]");
    Line(q, "Num Prop Codes=5");
    for (int i = 0; i < 5; ++i) Line(q, "Prop%d=0.%d", i, i * 2);
    q << "\r\n";
    FrequencyFormat(q, 1, 7);
  }
  std::ofstream(path, std::ios::binary | std::ios::app) << std::ifstream(sectionsPath, std::ios::binary).rdbuf();
  std::filesystem::remove(sectionsPath);
  return path;
}

// The engine's load of the dictionary, as a run makes it.
void BM_EngineLoad(benchmark::State& state, const Kind& kind) {
  const int n = static_cast<int>(state.range(0));
  const std::string path = Dictionary(kind, n);
  for (auto _ : state) {
    try {
      TDictionary dictionary(ZdFileName(path.c_str()), "");
      benchmark::DoNotOptimize(dictionary.IsLoaded());
    } catch (ZdException& e) {
      state.SkipWithError(e.GetErrorMessage());
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(path)));
}

// Execute's check of the dictionary before a run.
void BM_PreRunCheck(benchmark::State& state, const Kind& kind) {
  const int n = static_cast<int>(state.range(0));
  const std::string path = Dictionary(kind, n);
  TorvSession session;
  session.SetFileName(QDD_FILE, path.c_str(), true);
  for (auto _ : state) {
    ZdString message;
    if (!session.IsValid(QDD_FILE, message)) {
      state.SkipWithError(message.GetCString());
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(path)));
}

const bool kRegistered = [] {
  for (const Kind& kind : Kinds()) {
    for (const auto& [name, run] : {std::pair{"BM_EngineLoad/", &BM_EngineLoad}, std::pair{"BM_PreRunCheck/", &BM_PreRunCheck}}) {
      benchmark::RegisterBenchmark((std::string(name) + kind.name).c_str(),
                                   [run = run, &kind](benchmark::State& state) { run(state, kind); })
          ->Arg(Count() / 8)
          ->Arg(Count())
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1)
          ->Repetitions(static_cast<int>(Setting("QUENDA_DICT_REPEAT", 3, 100)));
    }
  }
  return true;
}();

}  // namespace
