// A generated study of realistic shape for whole-run tests and benchmarks: a dictionary of food questions
// with one to three database foods each (proportion questions for the shared ones), a food list, food
// groups that scale their members or add an other food, a single supplement and an other question; a
// foods database of every food for two age groups, both sexes and three serving sizes; and a data file of
// respondents who eat about a third of the foods asked, some with blanks after the last column, a few
// nearly blank (and so excluded). The same options and seed always give the same bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

namespace cohort {

struct Options {
  int questions = 100;
  int nutrients = 41;
  bool checkFrequencyMissing = false;
};

// Columns of the record.
struct Layout {
  explicit Layout(const Options& options) : questions(options.questions) {
    int column = kFirstQuestionColumn;
    for (int q = 0; q < questions; ++q) column += 2 + PropQuestions(q);
    listFrequencyColumn = column;
    firstMarkColumn = column + 1;
    summaryColumn1 = firstMarkColumn + 3;
    summaryColumn2 = summaryColumn1 + 1;
    supplementColumn = summaryColumn2 + 1;
    recordLength = supplementColumn + 1;
    int food = 1;
    for (int q = 0; q < questions; ++q) food += FoodsOf(q);
    firstListFood = food;
    otherFood = firstListFood + 3;
    numFoods = otherFood;
  }
  // Question q (0-based) asks about one, two or three database foods; the shared ones have proportion
  // questions (one for two foods, two for three).
  static int FoodsOf(int q) { return q % 4 == 0 ? 2 : (q % 4 == 1 ? 3 : 1); }
  static int PropQuestions(int q) { return FoodsOf(q) - 1; }

  static constexpr int kFirstQuestionColumn = 12;  // ID 1-6, sex 7, age 8-9, clinic 10-11
  int questions;
  int listFrequencyColumn = 0;
  int firstMarkColumn = 0;
  int summaryColumn1 = 0;
  int summaryColumn2 = 0;
  int supplementColumn = 0;  // frequency, then size in the next column
  int recordLength = 0;
  int firstListFood = 0;
  int otherFood = 0;  // the vegetables' other food: in the database, never asked
  int numFoods = 0;
};

inline std::string NutrientName(int n) {
  static const char* const kNamed[] = {"Energy", "Protein", "Fat", "Carbohydrate", "Alcohol"};
  return n < 5 ? kNamed[n] : "Nutrient " + std::to_string(n + 1);
}

inline std::string Qdd(const Options& options) {
  const Layout layout(options);
  const int groups = 7;
  std::string q = "[Questionnaire]\r\nNumber of Food Questions=" + std::to_string(options.questions) +
                  "\r\nNumber of Food List Questions=1\r\nNumber of Open Food Lists=0\r\nNumber of Food Groups=" +
                  std::to_string(groups) +
                  "\r\nNumber of Frequency Formats=1\r\nNumber of Size Formats=1\r\nNumber of Season Formats=1\r\n"
                  "Number of Single Supplements=1\r\nNumber of Other Questions=1\r\nDefault Size Code=1\r\n"
                  "Check Frequency Missing=" +
                  std::string(options.checkFrequencyMissing ? "true" : "false") +
                  "\r\n"
                  "[Respondent ID]\r\nDescription=Respondent ID\r\nStart Column=1\r\nLength=6\r\n"
                  "[Line Format]\r\nLength=" +
                  std::to_string(layout.recordLength) +
                  "\r\nMissing Code=M\r\nError Code=E\r\nMarked Code=1\r\nUnmarked Code=0\r\nStart Code=0\r\n"
                  "[Sex]\r\nDescription=Sex\r\nIs Question=true\r\nStart Column=7\r\nMale Code=1\r\nFemale Code=2\r\n"
                  "Default=1\r\n"
                  "[Age]\r\nDescription=Age\r\nDefinition=Specified\r\nStart Column=8\r\nLength=2\r\n"
                  "[Age Groups]\r\nNumber of Age Groups=2\r\nDefault Age Group=0\r\nAge0=18-49\r\nAge1=50-99\r\n"
                  "[Other Question1]\r\nDescription=Clinic\r\nStart Column=10\r\nLength=2\r\nOutput=true\r\n"
                  "[Prop Format]\r\nNum Prop Codes=5\r\nProp0=0\r\nProp1=0.25\r\nProp2=0.5\r\nProp3=0.75\r\nProp4=1\r\n"
                  "[Frequency Format1]\r\nNumber of Codes=7\r\nFormat Type=0\r\n"
                  "Times0=0\r\nUnit0=per Day\r\nFreq Text0=Never\r\nTimes1=2\r\nUnit1=per Month\r\n"
                  "Freq Text1=1-3 a month\r\nTimes2=1\r\nUnit2=per Week\r\nFreq Text2=Once a week\r\nTimes3=3\r\n"
                  "Unit3=per Week\r\nFreq Text3=2-4 a week\r\nTimes4=5.5\r\nUnit4=per Week\r\nFreq Text4=5-6 a week\r\n"
                  "Times5=1\r\nUnit5=per Day\r\nFreq Text5=Once a day\r\nTimes6=2\r\nUnit6=per Day\r\n"
                  "Freq Text6=Twice a day\r\n"
                  "[Size Format1]\r\nNumber of Codes=3\r\nCode0=0\r\nCode1=1\r\nCode2=2\r\n"
                  "[Season Format1]\r\nDescription=Summer\r\nProportion=0.25\r\n";
  int column = Layout::kFirstQuestionColumn;
  int food = 1;
  for (int n = 0; n < options.questions; ++n) {
    const int foods = Layout::FoodsOf(n);
    q += "[Food Question" + std::to_string(n + 1) + "]\r\nDescription=Food item " + std::to_string(n + 1) +
         "\r\nFrequency Format=1\r\nSeason Format=" + (n % 10 == 7 ? "1" : "0") +
         "\r\nFrequency Length=1\r\nFrequency Column=" + std::to_string(column) +
         "\r\nSize Column=" + std::to_string(column + 1) + "\r\nSize Format=1\r\n";
    if (foods > 1) {
      q += "Num Prop Questions=" + std::to_string(foods - 1) + "\r\nProp Algorithm=Standard\r\n";
      for (int p = 1; p < foods; ++p)
        q += "Prop Column" + std::to_string(p) + "=" + std::to_string(column + 1 + p) + "\r\n";
    }
    q += "Number dBase Foods=" + std::to_string(foods) + "\r\n";
    for (int f = 1; f <= foods; ++f) q += "dBase Food" + std::to_string(f) + "=" + std::to_string(food++) + "\r\n";
    column += 2 + Layout::PropQuestions(n);
  }
  q += "[Food List Question1]\r\nDescription=Breakfast cereals\r\nFrequency Format=1\r\nSeason Format=0\r\n"
       "Frequency Length=1\r\nFrequency Column=" +
       std::to_string(layout.listFrequencyColumn) + "\r\nStart Column=" + std::to_string(layout.firstMarkColumn) +
       "\r\nLength=3\r\ndBase Size=1\r\n";
  for (int c = 1; c <= 3; ++c)
    q += "Choice" + std::to_string(c) + " dBase Food1=" + std::to_string(layout.firstListFood + c - 1) + "\r\n";
  // Two adjust groups (one scales, one adds its other food), then plain ones; the last overlaps the first two.
  // Boundaries scale with the number of foods asked, so a small study has the same kinds of group.
  const int asked = layout.firstListFood - 1;
  const int bound[6] = {asked * 11 / 100, asked * 26 / 100, asked * 40 / 100, asked * 57 / 100, asked * 74 / 100,
                        layout.otherFood - 1};
  auto range = [](int low, int high) { return std::to_string(low) + "-" + std::to_string(high); };
  const std::string ranges[groups] = {range(1, bound[0]),
                                      range(bound[0] + 1, bound[1]) + "," + std::to_string(layout.otherFood),
                                      range(bound[1] + 1, bound[2]),
                                      range(bound[2] + 1, bound[3]),
                                      range(bound[3] + 1, bound[4]),
                                      range(bound[4] + 1, bound[5]),
                                      range(1, bound[1])};
  const char* const names[groups] = {"Fruit", "Vegetables", "Dairy", "Meat", "Grains", "Other foods", "Plant foods"};
  for (int g = 0; g < groups; ++g) {
    q += "[Food Group" + std::to_string(g + 1) + "]\r\nDescription=" + names[g] + "\r\n";
    if (g == 0)
      q += "Adjust=true\r\nStart Column=" + std::to_string(layout.summaryColumn1) + "\r\nFrequency Format=1\r\n";
    if (g == 1)
      q += "Adjust=true\r\nStart Column=" + std::to_string(layout.summaryColumn2) +
           "\r\nFrequency Format=1\r\nUp Adjust Option=Add Other\r\nOther Food Id=" + std::to_string(layout.otherFood) +
           "\r\n";
    q += "Number of Lists=1\r\nList1=" + ranges[g] + "\r\n";
  }
  q += "[Single Supplement1]\r\nDescription=Vitamin C\r\nUnit=mg\r\nIs Question=true\r\nFrequency Format=1\r\n"
       "Frequency Length=1\r\nFrequency Column=" +
       std::to_string(layout.supplementColumn) + "\r\nSize Column=" + std::to_string(layout.supplementColumn + 1) +
       "\r\nNumber of Sizes=3\r\nSize0=100\r\nSize1=250\r\nSize2=500\r\nDefault Size=250\r\n"
       "[Exclusion Criteria]\r\nMin Food Freqs=" +
       std::to_string(options.questions / 2) + "\r\nMax Scan Errors=5\r\n";
  return q;
}

inline std::string Foods(const Options& options) {
  const Layout layout(options);
  std::string text = "Food ID,Food Name,Age Group,Sex,Size";
  for (int n = 0; n < options.nutrients; ++n) text += "," + NutrientName(n);
  text += "\r\n";
  std::mt19937 random(7);
  // Energy in the hundreds, the macronutrients in tens, the rest from trace amounts to a few hundred.
  std::uniform_int_distribution<int> hundredths(0, 50000);
  char value[32];
  for (int food = 1; food <= layout.numFoods; ++food)
    for (int age = 0; age < 2; ++age)
      for (int sex = 0; sex < 2; ++sex)
        for (int size = 0; size < 3; ++size) {
          text += std::to_string(food) + ",\"Food " + std::to_string(food) + "\"," + std::to_string(age) + "," +
                  std::to_string(sex) + "," + std::to_string(size);
          for (int n = 0; n < options.nutrients; ++n) {
            const int v = hundredths(random) / (n == 0 ? 1 : (n < 5 ? 10 : 1 + n % 7 * 30));
            std::snprintf(value, sizeof value, ",%d.%02d", v / 100, v % 100);
            text += value;
          }
          text += "\r\n";
        }
  return text;
}

inline std::string Recommendations() {
  return "[Energy]\r\nType=energy\r\n[Protein]\r\nType=protein\r\n[Fat]\r\nType=fat\r\n"
         "[Carbohydrate]\r\nType=carbohydrate\r\n[Alcohol]\r\nType=alcohol\r\n";
}

// Respondents first..first+count-1 (1-based), CR LF line ends. About two in three foods asked are never
// eaten, one answer in fifty is missing and one in a thousand a scanning error; every other record ends
// with two blanks past the record length; about one in fifty is nearly blank (excluded).
inline std::string Records(const Options& options, int first, int count, uint32_t seed = 11) {
  const Layout layout(options);
  std::string text;
  text.reserve(static_cast<size_t>(count) * static_cast<size_t>(layout.recordLength + 4));
  std::mt19937 random(seed + static_cast<uint32_t>(first));
  std::uniform_int_distribution<int> code(1, 6), size(0, 2), prop(0, 4), percent(0, 999), age(18, 90), digit(0, 9);
  char head[16];
  for (int r = first; r < first + count; ++r) {
    std::snprintf(head, sizeof head, "%06d%c%02d%c%d", r % 1000000, percent(random) < 500 ? '1' : '2', age(random),
                  static_cast<char>('A' + digit(random)), digit(random));
    text += head;
    const bool blank = percent(random) < 20;
    for (int q = 0; q < options.questions; ++q) {
      const int width = 2 + Layout::PropQuestions(q);
      if (blank) {
        text.append(static_cast<size_t>(width), 'M');
        continue;
      }
      const int p = percent(random);
      text += p < 20 ? 'M' : (p < 21 ? 'E' : (p < 680 ? '0' : static_cast<char>('0' + code(random))));
      text += percent(random) < 10 ? 'M' : static_cast<char>('0' + size(random));
      for (int k = 0; k < Layout::PropQuestions(q); ++k) text += static_cast<char>('0' + prop(random));
    }
    text += blank ? 'M' : static_cast<char>('0' + code(random));
    for (int c = 0; c < 3; ++c) text += percent(random) < 400 ? '1' : '0';
    text += static_cast<char>('0' + code(random));
    text += static_cast<char>('0' + code(random));
    text += static_cast<char>('0' + code(random) % 4);
    text += static_cast<char>('0' + size(random));
    if (r % 2 == 0) text += "  ";
    text += "\r\n";
  }
  return text;
}

}  // namespace cohort
