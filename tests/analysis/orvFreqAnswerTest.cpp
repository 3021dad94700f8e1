// The frequency answer that food questions and food lists share: a failed read or load names the question
// or the list it belongs to, each in its own name.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "QddTestFile.h"
#include "ZdIniFile.h"
#include "ZdRaised.h"
#include "orvDataLine.h"
#include "orvFoodList.h"
#include "orvFoodQuestion.h"
#include "orvFoodType.h"
#include "orvFormats.h"
#include "orvProportion.h"
#include "orvUtil.h"
#include "TestRecord.h"

namespace {

const char kCommon[] =
    "[Prop Format]\nNum Prop Codes=1\nProp0=1\n[Size Format1]\nNumber of Codes=1\nCode0=1\n";

const int16_t kRecordLength = 45;

// A question and a list asking the same frequency: its never mark in column 46, past the end of a record,
// the code in 47 and the unit in 49; the yes/no answer in column 5.
const char kFrequency[] = "Frequency Format=1\nFrequency Length=2\nFrequency Column=46\nYes/No Column=5\n";

// What the dictionary loader hands a food question and a food list.
struct Dictionary {
  explicit Dictionary(const std::string& sections) : qdd(kCommon + sections) {
    info.LoadPropFormats(qdd.get());
    sizeFormats.push_back(std::make_unique<TSizeFormat>());
    sizeFormats.back()->LoadIni(qdd.get()->GetSection("Size Format1"));
  }

  void Load(TFoodQuest& question) {
    question.LoadIni(qdd.get(), 1, &info, foodTypes, 0, sizeFormats);
  }

  void Load(TFoodList& list) {
    const int32_t index = qdd.get()->GetSectionIndex("Food List Question1");
    list.LoadIni(qdd.get(), index < 0 ? nullptr : qdd.get()->GetSection(index), &info, foodTypes, 0, sizeFormats);
  }

  QddFile qdd;
  TPropInfo info;
  std::vector<std::unique_ptr<TFoodType>> foodTypes;
  std::vector<std::unique_ptr<TSizeFormat>> sizeFormats;
};

// A record of blanks but for an answer that is no code in the yes/no column.
TDataLine Record() { return TestRecord(kRecordLength, {{5, '?'}}); }

TEST(FreqAnswerTest, AFailedReadNamesTheQuestionOrTheListItBelongsTo) {
  Dictionary d(std::string("[Food Question1]\n") + kFrequency + "[Food List Question1]\nStart Column=10\nLength=1\n" +
               kFrequency);
  TFoodQuest question;
  d.Load(question);
  TFoodList list;
  d.Load(list);
  const TDataLine record = Record();

  struct Owner {
    const char* name;
    const TFreqAnswer& answer;
  };
  const Owner owners[] = {{"TFoodQuest", question}, {"TFoodList", list}};
  struct Case {
    const char* line;  // the owner's call-path line without " of <owner>"
    const char* message;
    std::function<void(const TFreqAnswer&)> read;
  };
  const Case cases[] = {
      {"GetFreqCode", "Invalid Column", [&](const TFreqAnswer& a) { a.GetFreqCode(record); }},
      {"GetNumTimes", "Invalid Column", [&](const TFreqAnswer& a) { a.GetNumTimes(record); }},
      {"GetUnit", "Invalid Column", [&](const TFreqAnswer& a) { a.GetUnit(record); }},
      {"IsNever()", "Column out of bounds", [&](const TFreqAnswer& a) { a.IsNever(record); }},
      {"IsNo", "Data code in this column is not valid.", [&](const TFreqAnswer& a) { a.IsNo(record); }},
  };
  for (const Owner& owner : owners) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.line) + " of " + owner.name);
      const ZdRaised raised = RaisedBy([&] { c.read(owner.answer); });
      EXPECT_EQ(raised.message, c.message);
      EXPECT_NE(raised.callpath.find(std::string(c.line) + " of " + owner.name), std::string::npos) << raised.callpath;
    }
  }
}

TEST(FreqAnswerTest, AMissingSharedFrequencyIsTheLoadingQuestionsOrListsError) {
  // Both share the frequency of a question whose "Food Question ID" no section has.
  Dictionary d(
      "[Food Question1]\nShared Freq Question=9\n[Food List Question1]\nStart Column=10\nLength=1\n"
      "Shared Freq Question=9\n");
  TFoodQuest question;
  const ZdRaised fromQuestion = RaisedBy<orvINIException>([&] { d.Load(question); });
  EXPECT_EQ(fromQuestion.message, "Invalid QDD file, missing shared [Food Question]");
  EXPECT_EQ(fromQuestion.className, "TFoodQuest");
  TFoodList list;
  const ZdRaised fromList = RaisedBy<orvINIException>([&] { d.Load(list); });
  EXPECT_EQ(fromList.message, "Invalid QDD file, missing shared [Food Question]");
  EXPECT_EQ(fromList.className, "TFoodList");
}

}  // namespace
