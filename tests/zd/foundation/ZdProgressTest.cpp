// The progress sink's printf-style helpers: texts are cut at the caller's limit and never beyond 1023.
#include "ZdProgress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records only the action text, the detail text and each position, and answers ShouldContinue with
// answer; the other calls do nothing, and CreateChild gives no child.
class TextProgress : public ZdProgressInterface {
public:
  ZdProgressInterface* CreateChild() override { return nullptr; }
  bool ShouldContinue() override { return answer; }
  void ReleaseChild(ZdProgressInterface*) override {}
  void SetStatus(const char*, int32_t) override {}
  void SetActionText(const char* text) override { action = text; }
  void SetMaximum(int32_t) override {}
  void SetMinimum(int32_t) override {}
  void SetDetailText(const char* text) override { detail = text; }
  void SetPercent(int32_t) override {}
  void SetPosition(int32_t value) override { positions.push_back(value); }

  // "unset" shows when a helper never called the matching setter.
  std::string action = "unset", detail = "unset";
  std::vector<int32_t> positions;
  bool answer = true;
};

TEST(ZdProgressTest, TextsAreCutAtTheLimit) {
  const std::string name(100, 'n');
  const std::string longName(3000, 'x');
  // The result is cut to limit characters, and never past 1023: with limit 64, the 10 characters
  // of Indexing and the quote leave 54 of the name; with limit 2000 and a 3000-character name, 10
  // + 1013 = 1023. A limit of 0 or below gives an empty text.
  struct Case {
    int32_t limit;
    const std::string* argument;
    std::string expected;
  } cases[] = {
      {64, &name, "Indexing \"" + name.substr(0, 54)},
      {256, &name, "Indexing \"" + name + "\""},
      {2000, &longName, "Indexing \"" + longName.substr(0, 1013)},
      {0, &name, ""},
      {-1, &name, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    TextProgress progress;
    ZdProgressActionPrintf(&progress, c.limit, "Indexing \"%s\"", c.argument->c_str());
    ZdProgressDetailPrintf(&progress, c.limit, "Indexing \"%s\"", c.argument->c_str());
    EXPECT_EQ(progress.action, c.expected);
    EXPECT_EQ(progress.detail, c.expected);
  }
  TextProgress progress;
  ZdProgressActionPrintf(&progress, 64, "Indexing %d records...", 1500);
  EXPECT_EQ(progress.action, "Indexing 1500 records...");
  EXPECT_EQ(progress.detail, "unset") << "the action helper leaves the detail alone";
}

TEST(ZdProgressTest, APathTooLongForItsRoomKeepsItsFileName) {
  const struct {
    const char* path;
    size_t room;
    const char* shown;
  } cases[] = {
      {"/home/ann/study/foods.csv", 40, "/home/ann/study/foods.csv"},
      {"/home/ann/study/foods.csv", 25, "/home/ann/study/foods.csv"},
      {"/home/ann/study/foods.csv", 20, "/home/a.../foods.csv"},
      {"/home/ann/study/foods.csv", 13, ".../foods.csv"},
      {"/home/ann/study/foods.csv", 8, "...s.csv"},
      {"/home/ann/study/foods.csv", 3, "csv"},
      {"foods.csv", 8, "...s.csv"},
  };
  // Room 20 keeps the head "/home/a", then "..." and "/foods.csv" (7 + 3 + 10). Room 13 leaves no
  // head. Room 8 keeps only the last 5 characters of the file name after "...". Room 3 shows the
  // last 3 characters with no dots.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " in " + std::to_string(c.room));
    EXPECT_EQ(ZdProgressPathShown(c.path, c.room), c.shown);
  }
  // Two paths: one that fits in half the room stays whole, the other takes the rest.
  std::string first = "/a/b/c.csv", second = "/home/ann/a long folder/of the study/foods.csv";
  // first is 10 long, within half of 40, so second gets 30: 17 characters of head, "..." and
  // "/foods.csv".
  ZdProgressFitPaths(first, second, 40);
  EXPECT_EQ(first, "/a/b/c.csv");
  EXPECT_EQ(second, "/home/ann/a long .../foods.csv");
  first = "/home/ann/a long folder/of the study/source.csv";
  second = "/home/ann/a long folder/of the study/target.csv";
  // Neither fits in 20, so each gets half: "/home/" + "..." + "/source.csv" is 20.
  ZdProgressFitPaths(first, second, 40);
  EXPECT_EQ(first, "/home/.../source.csv");
  EXPECT_EQ(second, "/home/.../target.csv");
}

// The position is set even when the answer is false, so both 128 and 256 are recorded.
TEST(ZdProgressTest, AStepSetsThePositionThenAsks) {
  TextProgress progress;
  EXPECT_TRUE(ZdProgressStep(&progress, 128));
  progress.answer = false;
  EXPECT_FALSE(ZdProgressStep(&progress, 256));
  EXPECT_EQ(progress.positions, (std::vector<int32_t>{128, 256}));
}

}  // namespace
