// The page layout as the page layout dialog edits it: page sets and their labels on either side, the side
// switch, sets of blank pages inserted and removed, and OK's check and section.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SectionDiff.h"
#include "ZdIniFile.h"
#include "opPageSets.h"

namespace {

using Lines = std::vector<std::string>;

Lines Labels(int32_t pages, bool firstOnRight) {
  Lines labels;
  for (int32_t row = 1; row <= PageSetCount(pages, firstOnRight); ++row)
    labels.push_back(PageSetLabel(row, pages, firstOnRight));
  return labels;
}

Lines Starts(const TPageLayout& layout) {
  Lines starts;
  for (const TPageSetRow& row : layout.Rows())
    starts.push_back(row.blank ? "[" + row.start + "]" : row.start);
  return starts;
}

Lines Labels(const TPageLayout& layout) {
  Lines labels;
  for (int32_t row = 1; row <= layout.RowCount(); ++row)
    labels.push_back(layout.Label(row));
  return labels;
}

TEST(opPageSetsTest, PageSetsAndTheirLabelsOnEitherSide) {
  struct Case {
    int32_t pages;
    bool firstOnRight;
    Lines labels;
  } const cases[] = {
      {5, true, {"1", "2-3", "4-5"}}, {5, false, {"1-2", "3-4", "5"}}, {4, true, {"1", "2-3", "4"}},
      {4, false, {"1-2", "3-4"}},     {1, true, {"1"}},                {1, false, {"1"}},
      {2, true, {"1", "2"}},          {0, true, {"1"}},                {0, false, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.labels, Labels(c.pages, c.firstOnRight)) << c.pages << (c.firstOnRight ? " right" : " left");
}

std::string Layout(const char* pages) {
  return std::string("[Questionnaire]\nNext Unique ID=1\n[Line Format]\nLength=300\n"
                     "[Starting Columns - Page Pairs]\n") +
         pages;
}

TEST(opPageSetsTest, SwitchingTheSideKeepsTheStartColumnsInTheirRows) {
  struct Case {
    const char* label;
    const char* section;
    bool toRight;
    Lines labels;
    Lines starts;
  } const cases[] = {
      // Five pages: the third row takes its start column from the section's third page set.
      {"5 pages to the left", "Number of Pages=5\nFirst Page=Right\nPage Set1=1\nPage Set2=120\nPage Set3=240\n", false,
       {"1-2", "3-4", "5"}, {"1", "120", "240"}},
      // Four pages: the new third row takes the section's third page set, 0 when it has none.
      {"4 pages to the right", "Number of Pages=4\nFirst Page=Left\nPage Set1=1\nPage Set2=120\n", true,
       {"1", "2-3", "4"}, {"1", "250", "0"}},
      {"4 pages to the right, a third set in the section",
       "Number of Pages=4\nFirst Page=Left\nPage Set1=1\nPage Set2=120\nPage Set3=200\n", true,
       {"1", "2-3", "4"}, {"1", "250", "200"}},
      // On the left an even count ends in a pair: the last row goes.
      {"4 pages to the left", "Number of Pages=4\nFirst Page=Right\nPage Set1=1\nPage Set2=120\nPage Set3=240\n",
       false, {"1-2", "3-4"}, {"1", "120"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TestDictionary dictionary(Layout(c.section));
    TPageLayout layout;
    layout.Edit(dictionary.get());
    layout.Load();
    EXPECT_TRUE(layout.HadFirstPage());
    EXPECT_FALSE(layout.Changed());
    // The person's start column in the last row: kept there unless that row is dropped or refilled.
    layout.SetStart(layout.RowCount(), "250");
    layout.SetFirstOnRight(c.toRight);
    EXPECT_EQ(c.labels, Labels(layout));
    EXPECT_EQ(c.starts, Starts(layout));
    EXPECT_TRUE(layout.Changed());
    // The dictionary changes only on OK.
    EXPECT_TRUE(dictionary.Diff().empty());
  }
}

TEST(opPageSetsTest, ASetOfBlankPagesIsInsertedAndRemovedAgain) {
  TestDictionary dictionary(Layout("Number of Pages=5\nFirst Page=Right\nPage Set1=1\nPage Set2=120\nPage Set3=240\n"));
  TPageLayout layout;
  layout.Edit(dictionary.get());
  layout.Load();
  ASSERT_EQ((Lines{"1", "120", "240"}), Starts(layout));

  layout.SetBlank(2, true);
  EXPECT_EQ(7, layout.Pages());
  EXPECT_EQ((Lines{"1", "[N/A]", "120", "240"}), Starts(layout));
  EXPECT_EQ((Lines{"1", "2-3", "4-5", "6-7"}), Labels(layout));
  EXPECT_EQ(1, layout.BlankSets());
  EXPECT_TRUE(layout.Changed());

  layout.SetBlank(2, false);
  EXPECT_EQ(5, layout.Pages());
  EXPECT_EQ((Lines{"1", "120", "240"}), Starts(layout));
  EXPECT_EQ(0, layout.BlankSets());

  // The last row too; marking a row that already is so changes nothing.
  layout.SetBlank(3, true);
  layout.SetBlank(3, true);
  EXPECT_EQ((Lines{"1", "120", "[N/A]", "240"}), Starts(layout));
  EXPECT_EQ(7, layout.Pages());
  // Fewer pages drop the last row; a blank set among the dropped counts as removed.
  layout.SetPages(5);
  EXPECT_EQ((Lines{"1", "120", "[N/A]"}), Starts(layout));
  EXPECT_EQ(1, layout.BlankSets());
  layout.SetPages(3);
  EXPECT_EQ((Lines{"1", "120"}), Starts(layout));
  EXPECT_EQ(0, layout.BlankSets());
  // More pages add empty rows at the end.
  layout.SetPages(6);
  EXPECT_EQ((Lines{"1", "120", "", ""}), Starts(layout));
  EXPECT_TRUE(dictionary.Diff().empty());
}

TEST(opPageSetsTest, AnOldSectionOfFacingPagesIsUpgradedToPageSets) {
  TestDictionary dictionary("[Questionnaire]\nNext Unique ID=1\n[Line Format]\nLength=57\n"
                            "[Starting Columns - Page Pairs]\nFacing Pages1=10-30\nFacing Pages2=31-50\n");
  TPageLayout layout;
  layout.Edit(dictionary.get());
  EXPECT_FALSE(layout.HadFirstPage());
  EXPECT_TRUE(layout.FirstOnRight());
  EXPECT_EQ((Lines{"Page Set1=1", "Page Set2=10", "Page Set3=31", "Page Set4=51", "Number of Pages=6",
                   "First Page=Right"}),
            SectionLines(dictionary.qdd(), "Starting Columns - Page Pairs"));
  layout.Load();
  EXPECT_EQ((Lines{"1", "2-3", "4-5", "6"}), Labels(layout));
  EXPECT_EQ((Lines{"1", "10", "31", "51"}), Starts(layout));

  // A dictionary without a layout starts with page 1 on the right at column 1.
  TestDictionary none("[Questionnaire]\nNext Unique ID=1\n[Line Format]\nLength=57\n");
  layout.Edit(none.get());
  layout.Load();
  EXPECT_EQ((Lines{"1"}), Labels(layout));
  EXPECT_EQ((Lines{"1"}), Starts(layout));

  // The side is "Right" exactly; any other text is the left.
  TestDictionary lower(Layout("Number of Pages=2\nFirst Page=right\nPage Set1=1\n"));
  layout.Edit(lower.get());
  EXPECT_FALSE(layout.FirstOnRight());
}

TEST(opPageSetsTest, StartColumnsMustLieInTheRecordAndRise) {
  // The one message for the failing rows: how many, and the first ten by their pages and what was typed.
  auto range = [](const Lines& listed, size_t count) {
    std::string text = "Start Columns of non-blank pages must be between 1 and 57.\n\n";
    text += count == 1 ? "This page set has another start column:\n"
                       : std::to_string(count) + " page sets have another start column:\n";
    for (const std::string& line : listed)
      text += "   " + line + "\n";
    if (count > listed.size())
      text += "   ... and " + std::to_string(count - listed.size()) + " more\n";
    return text;
  };
  Lines twelve(12, "0");
  twelve[0] = "1";
  twelve.push_back("0");
  Lines firstTen;
  for (int i = 1; i <= 10; ++i)
    firstTen.push_back("Pages " + std::to_string(2 * i) + "-" + std::to_string(2 * i + 1) + ":  0");
  const std::string rise = "Start Columns of non-blank pages must rise from one page set to the next.";
  struct Case {
    const char* label;
    Lines starts;
    Lines messages;
  } const cases[] = {
      {"within the record, rising", {"1", "N/A", "20", " 57 "}, {}},
      {"0", {"1", "0", "30"}, {range({"Pages 2-3:  0"}, 1)}},
      {"empty", {"1", "", "30"}, {range({"Pages 2-3:  (empty)"}, 1)}},
      {"beyond the record", {"1", "58"}, {range({"Pages 2-3:  58"}, 1)}},
      {"not wholly digits", {"1", "12abc"}, {range({"Pages 2-3:  12abc"}, 1)}},
      {"a negative number", {"-5", "20"}, {range({"Page 1:  -5"}, 1)}},
      {"too long for any record", {"1", "99999999999"}, {range({"Pages 2-3:  99999999999"}, 1)}},
      {"one message for the failing rows", {"0", "", "58"},
       {range({"Page 1:  0", "Pages 2-3:  (empty)", "Pages 4-5:  58"}, 3)}},
      {"the first ten of many", twelve, {range(firstTen, 12)}},
      {"falling", {"1", "30", "20"}, {rise}},
      {"equal around a blank set", {"1", "30", "N/A", "30"}, {rise}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TestDictionary dictionary("[Questionnaire]\nNext Unique ID=1\n[Line Format]\nLength=57\n");
    TPageLayout layout;
    layout.Edit(dictionary.get());
    layout.Load();
    layout.SetPages(2 * static_cast<int32_t>(c.starts.size()) - 1);
    ASSERT_EQ(static_cast<int32_t>(c.starts.size()), layout.RowCount());
    for (int32_t row = 1; row <= layout.RowCount(); ++row)
      layout.SetStart(row, c.starts[static_cast<size_t>(row - 1)].c_str());
    EXPECT_EQ(57, layout.RecordLength());
    EXPECT_EQ(c.messages, layout.CheckStarts(layout.RecordLength()));
  }
}

TEST(opPageSetsTest, OkWritesTheSectionInItsOrder) {
  TestDictionary dictionary(Layout("Page Set1=1\nNumber of Pages=5\nFirst Page=Right\nPage Set2=120\nPage Set3=240\n"
                                   "Page Set4=260\n"));
  TPageLayout layout;
  layout.Edit(dictionary.get());
  layout.Load();
  layout.SetBlank(2, true);
  layout.SetFirstOnRight(false);
  EXPECT_EQ((Lines{"1", "[N/A]", "120", "240"}), Starts(layout));
  layout.SetStart(4, " 250 ");
  ASSERT_TRUE(layout.CheckStarts(layout.RecordLength()).empty());
  layout.WriteSection();
  EXPECT_TRUE(layout.Changed());
  EXPECT_EQ((Lines{"Number of Pages=7", "First Page=Left", "Page Set1=1", "Page Set2=N/A", "Page Set3=120",
                   "Page Set4=250"}),
            SectionLines(dictionary.qdd(), "Starting Columns - Page Pairs"));
}

}  // namespace
