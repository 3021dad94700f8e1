// The season formats as the seasons dialog edits them: the listed rows, the proportion and pair checks,
// OK writing everything or nothing, the renumbering after a deletion, and who uses a season.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SectionDiff.h"
#include "ZdIniFile.h"
#include "opSeasonFormats.h"

namespace {

using Lines = std::vector<std::string>;

// The whole year, three pairs that share it, and the three later seasons 8 to 10; questions use seasons 8
// and 10 (the first two in dictionary order use season 8).
const char kTenSeasons[] =
    "[Questionnaire]\nNumber of Season Formats=10\nNumber of Food Questions=4\n"
    "[Season Format1]\nDescription=All Year\nProportion=1\n"
    "[Food Question1]\nDescription=Strawberries\nSeason Format=8\n"
    "[Season Format2]\nDescription=Summer\nProportion=0.25\n"
    "[Season Format3]\nDescription=Rest of Summer\nProportion=0.75\n"
    "[Season Format4]\nDescription=Winter\nProportion=0.5\n"
    "[Season Format5]\nDescription=Rest of Winter\nProportion=0.5\n"
    "[Season Format6]\nDescription=Spring\nProportion=0.25\n"
    "[Season Format7]\nDescription=Rest of Spring\nProportion=0.75\n"
    "[Season Format8]\nDescription=Berries\nProportion=0.2\n"
    "[Season Format9]\nDescription=Harvest\nProportion=0.3\n"
    "[Season Format10]\nDescription=Pumpkins\nProportion=0.1\n"
    "[Food Question2]\nDescription=Pumpkin\nSeason Format=10\n"
    "[Food Question3]\nDescription=Raspberries\nSeason Format=8\n"
    "[Food Question4]\nDescription=Milk\nSeason Format=0\n";

// Seasons 1 to 7 only.
const char kSevenSeasons[] =
    "[Questionnaire]\nNumber of Season Formats=7\n"
    "[Season Format1]\nDescription=All Year\nProportion=1\n"
    "[Season Format2]\nDescription=Summer\nProportion=0.25\n"
    "[Season Format3]\nDescription=Rest of Summer\nProportion=0.75\n"
    "[Season Format4]\nDescription=Winter\nProportion=0.5\n"
    "[Season Format5]\nDescription=Rest of Winter\nProportion=0.5\n"
    "[Season Format6]\nDescription=Spring\nProportion=0.25\n"
    "[Season Format7]\nDescription=Rest of Spring\nProportion=0.75\n";

TEST(opSeasonFormatsTest, TheRowsAreTheSeasonsAsLoaded) {
  TestDictionary dictionary("[Questionnaire]\nNumber of Season Formats=3\n"
                            "[Season Format1]\nDescription=All Year\nProportion=1\n"
                            "[Season Format3]\nProportion=0.5\n");
  const std::vector<TSeasonRow> rows = LoadSeasonRows(dictionary.get());
  ASSERT_EQ(3u, rows.size());
  EXPECT_EQ("All Year", rows[0].description);
  EXPECT_EQ("1", rows[0].proportion);
  EXPECT_EQ(1, rows[0].number);
  // A missing section or key reads as empty text.
  EXPECT_EQ("", rows[1].description);
  EXPECT_EQ("", rows[1].proportion);
  EXPECT_EQ(2, rows[1].number);
  EXPECT_EQ("", rows[2].description);
  EXPECT_EQ("0.5", rows[2].proportion);
  EXPECT_TRUE(dictionary.Diff().empty());
  EXPECT_FALSE(dictionary.qdd().GetIsModified());

  TestDictionary none("[Questionnaire]\nNext Unique ID=1\n");
  EXPECT_TRUE(LoadSeasonRows(none.get()).empty());
}

TEST(opSeasonFormatsTest, AProportionIsWhollyANumberAbove0AndAtMost1) {
  struct Case {
    const char* text;
    bool passes;
  } const cases[] = {
      {"0.25", true}, {"1", true},       {"1.0", true},  {".5", true},   {"0.0001", true},
      {"0", false},   {"1.5", false},    {"", false},    {"abc", false}, {"0.5abc", false},
      {"-0.5", false}, {"0.5.5", false}, {"inf", false}, {"nan", false}, {"0,5", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.passes, CheckProportion(c.text)) << c.text;
}

std::vector<TSeasonRow> Rows(std::initializer_list<const char*> proportions) {
  std::vector<TSeasonRow> rows;
  int32_t n = 0;
  for (const char* proportion : proportions) {
    ++n;
    rows.push_back(TSeasonRow{"S" + std::to_string(n), proportion, n});
  }
  return rows;
}

TEST(opSeasonFormatsTest, EachPairMustAddUpToExactly1) {
  struct Case {
    const char* label;
    std::vector<TSeasonRow> rows;
    const char* lines;
  } const cases[] = {
      {"pairs that add up", Rows({"1", "0.25", "0.75", "0.5", "0.5", "0.1", "0.9", "0.4"}), ""},
      {"one pair off", Rows({"1", "0.3", "0.6", "0.5", "0.5", "0.25", "0.75"}),
       "S2's proportion + S3's proportion must equal 1.\n"},
      {"two pairs off, in order", Rows({"1", "0.25", "0.75", "0.5", "0.6", "0.2", "0.7"}),
       "S4's proportion + S5's proportion must equal 1.\nS6's proportion + S7's proportion must equal 1.\n"},
      // Fewer than seven seasons: only pairs whose two rows exist.
      {"a pair without its second row", Rows({"1", "0.3"}), ""},
      {"the one whole pair of four rows", Rows({"1", "0.3", "0.6", "0.2"}),
       "S2's proportion + S3's proportion must equal 1.\n"},
      // A text that is no number counts as 0.
      {"a pair with text", Rows({"1", "x", "1"}), ""},
      {"no rows", Rows({}), ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.lines, Checkmatch(c.rows)) << c.label;
}

// A count above the sections: the warning names the sections that are missing instead of blank names.
TEST(opSeasonFormatsTest, APairWithAMissingSectionNamesIt) {
  const std::string seven = kSevenSeasons;
  const std::string withoutSpring = seven.substr(0, seven.find("[Season Format6]"));
  const struct {
    const char* label;
    std::string text;
    const char* lines;
  } cases[] = {
      {"both of a pair missing", withoutSpring,
       "[Season Format6] and [Season Format7] are missing from the dictionary; their proportions must equal 1.\n"},
      {"the second of a pair missing", withoutSpring + "[Season Format6]\nDescription=Spring\nProportion=0.25\n",
       "[Season Format7] is missing from the dictionary; Spring's proportion + its proportion must equal 1.\n"},
      {"a season without a description", withoutSpring + "[Season Format6]\nProportion=0.25\n[Season Format7]\n"
                                         "Description=Rest of Spring\nProportion=0.5\n",
       "[Season Format6]'s proportion + Rest of Spring's proportion must equal 1.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TestDictionary dictionary(c.text.c_str());
    EXPECT_EQ(c.lines, Checkmatch(LoadSeasonRows(dictionary.get())));
  }
}

TEST(opSeasonFormatsTest, UnequalPairsWriteNothingAndKeepTheDialogOpen) {
  TestDictionary dictionary(kSevenSeasons);
  std::vector<TSeasonRow> rows = LoadSeasonRows(dictionary.get());
  rows[1].proportion = "0.3";
  rows[2].proportion = "0.6";
  const TSeasonOk ok = SeasonsOk(dictionary.get(), rows, true);
  EXPECT_FALSE(ok.close);
  EXPECT_EQ("Summer's proportion + Rest of Summer's proportion must equal 1.\n", ok.warning);
  EXPECT_TRUE(dictionary.Diff().empty());

  rows[1].proportion = "0.25";
  rows[2].proportion = "0.75";
  rows[3].proportion = "0.4";
  rows[4].proportion = "0.6";
  const TSeasonOk passed = SeasonsOk(dictionary.get(), rows, true);
  EXPECT_TRUE(passed.close);
  EXPECT_EQ("", passed.warning);
  EXPECT_EQ((Lines{"[Season Format4] Proportion: 0.5 -> 0.4", "[Season Format5] Proportion: 0.5 -> 0.6"}),
            dictionary.Diff());
}

TEST(opSeasonFormatsTest, AFailingProportionIsListedAndNothingIsWritten) {
  TestDictionary dictionary(kTenSeasons);
  std::vector<TSeasonRow> rows = LoadSeasonRows(dictionary.get());
  rows.erase(rows.begin() + 8);  // season 9 deleted: the count and section 10 would change
  rows[7].proportion = "1.5";
  rows[3].proportion = "0.5";  // unchanged, passes
  rows.push_back(TSeasonRow{"Growing", "0.5abc", -1});
  const TSeasonOk ok = SeasonsOk(dictionary.get(), rows, true);
  EXPECT_FALSE(ok.close);
  EXPECT_EQ("The following proportions have to be between 0 and 1.\n\n"
            "      Berries     1.5\n"
            "      Growing     0.5abc\n",
            ok.warning);
  EXPECT_TRUE(dictionary.Diff().empty());
  EXPECT_FALSE(dictionary.qdd().GetIsModified());
}

TEST(opSeasonFormatsTest, AnUnchangedListClosesWithoutWriting) {
  // An old dictionary whose season 1 is no whole year: unchanged, OK neither checks nor writes it.
  TestDictionary dictionary("[Questionnaire]\nNumber of Season Formats=1\n"
                            "[Season Format1]\nDescription=In season\nProportion=0.25\n");
  const TSeasonOk ok = SeasonsOk(dictionary.get(), LoadSeasonRows(dictionary.get()), false);
  EXPECT_TRUE(ok.close);
  EXPECT_TRUE(dictionary.Diff().empty());
  EXPECT_FALSE(dictionary.qdd().GetIsModified());
}

TEST(opSeasonFormatsTest, DeletingSeason9Of10RenumbersSeason10AndItsQuestions) {
  TestDictionary dictionary(kTenSeasons);
  std::vector<TSeasonRow> rows = LoadSeasonRows(dictionary.get());
  ASSERT_EQ("", SeasonDeleteRefusal(dictionary.get(), rows, 8));
  rows.erase(rows.begin() + 8);
  ASSERT_TRUE(SeasonsOk(dictionary.get(), rows, true).close);

  // Season 10's lines now stand under [Season Format9]; season 9's are gone.
  EXPECT_EQ((Lines{"[Questionnaire] Number of Season Formats: 10 -> 9", "renamed [Season Format10] to [Season Format9]",
                   "[Food Question2] Season Format: 10 -> 9", "removed [Season Format9]"}),
            dictionary.Diff());
  // What the analysis reads back from the saved file.
  dictionary.WriteAndReopen();
  EXPECT_EQ((Lines{"Description=Pumpkins", "Proportion=0.1"}), SectionLines(dictionary.qdd(), "Season Format9"));
  EXPECT_EQ(-1, dictionary.qdd().GetSectionIndex("Season Format10"));
}

TEST(opSeasonFormatsTest, DeletingSeveralLaterSeasonsMovesEveryLaterOneUp) {
  TestDictionary dictionary(kTenSeasons);
  std::vector<TSeasonRow> rows = LoadSeasonRows(dictionary.get());
  // Season 9 goes; a new season comes last, after the former season 10.
  rows.erase(rows.begin() + 8);
  rows.push_back(TSeasonRow{"Growing", "0.5", -1});
  ASSERT_TRUE(SeasonsOk(dictionary.get(), rows, true).close);
  EXPECT_EQ((Lines{"renamed [Season Format10] to [Season Format9]", "added [Season Format10]",
                   "[Food Question2] Season Format: 10 -> 9", "removed [Season Format9]"}),
            dictionary.Diff());
  EXPECT_EQ((Lines{"Description=Growing", "Proportion=0.5"}), SectionLines(dictionary.qdd(), "Season Format10"));
  // Season 8's users were never touched.
  EXPECT_EQ((Lines{"Strawberries", "Raspberries"}), SeasonUsers(dictionary.get(), 8));
}

TEST(opSeasonFormatsTest, AddedSeasonsAreWrittenWithTheirDescriptionAndTheCount) {
  struct Case {
    const char* label;
    const char* dictionary;
    Lines diff;
  } const cases[] = {
      {"Growing added to seven seasons", kSevenSeasons,
       {"[Questionnaire] Number of Season Formats: 7 -> 8", "added [Season Format8]"}},
      // The analysis needs every season from 1 to the count: a first season is written too.
      {"the first season of a dictionary without any", "[Questionnaire]\nNext Unique ID=1\n",
       {"[Questionnaire] added Number of Season Formats=1", "added [Season Format1]"}},
      // Below the eighth, an added season still gets its description.
      {"a second season", "[Questionnaire]\nNumber of Season Formats=1\n[Season Format1]\nDescription=All Year\nProportion=1\n",
       {"[Questionnaire] Number of Season Formats: 1 -> 2", "added [Season Format2]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TestDictionary dictionary(c.dictionary);
    std::vector<TSeasonRow> rows = LoadSeasonRows(dictionary.get());
    rows.push_back(TSeasonRow{"Growing", "0.5", -1});
    ASSERT_TRUE(SeasonsOk(dictionary.get(), rows, true).close);
    EXPECT_EQ(c.diff, dictionary.Diff());
    const std::string added = "Season Format" + std::to_string(rows.size());
    EXPECT_EQ((Lines{"Description=Growing", "Proportion=0.5"}), SectionLines(dictionary.qdd(), added.c_str()));
  }
}

TEST(opSeasonFormatsTest, TheFirstSevenKeepTheirDescriptionsAndSeason1IsNeverRewritten) {
  TestDictionary dictionary(kSevenSeasons);
  std::vector<TSeasonRow> rows = LoadSeasonRows(dictionary.get());
  rows[0].proportion = "0.5";
  rows[0].description = "Half the year";
  rows[2].description = "Autumn";
  ASSERT_TRUE(SeasonsOk(dictionary.get(), rows, true).close);
  EXPECT_TRUE(dictionary.Diff().empty());
}

TEST(opSeasonFormatsTest, ASeasonMayBeDeletedFromTheEighthOnWhenNoQuestionUsesIt) {
  TestDictionary dictionary(kTenSeasons);
  const std::vector<TSeasonRow> rows = LoadSeasonRows(dictionary.get());
  const std::string fixed =
      "The definition for this season can not be deleted.  Seasons defined for Tamber versions of the ORV can be "
      "edited but not deleted.";
  EXPECT_EQ(fixed, SeasonDeleteRefusal(dictionary.get(), rows, 0));
  EXPECT_EQ(fixed, SeasonDeleteRefusal(dictionary.get(), rows, 2));
  EXPECT_EQ(fixed, SeasonDeleteRefusal(dictionary.get(), rows, 6));
  EXPECT_EQ(fixed + " Berries can not be deleted.\nThe following questions use this format:\n\n"
                    "   Strawberries   \n   Raspberries   \n",
            SeasonDeleteRefusal(dictionary.get(), rows, 7));
  EXPECT_EQ("", SeasonDeleteRefusal(dictionary.get(), rows, 8));
  // A season added in this opening is used by nothing.
  std::vector<TSeasonRow> added = rows;
  added.push_back(TSeasonRow{"Growing", "0.5", -1});
  EXPECT_EQ("", SeasonDeleteRefusal(dictionary.get(), added, 10));
  // Listing the users changes neither the dictionary nor its modified state.
  EXPECT_TRUE(dictionary.Diff().empty());
  EXPECT_FALSE(dictionary.qdd().GetIsModified());

  // A user without a description is listed as None.
  TestDictionary unnamed("[Questionnaire]\nNumber of Season Formats=8\n[Food Question1]\nSeason Format=8\n");
  EXPECT_EQ((Lines{"None"}), SeasonUsers(unnamed.get(), 8));
  EXPECT_TRUE(SeasonUsers(unnamed.get(), 0).empty());
}

TEST(opSeasonFormatsTest, ADescriptionMustBeNewToTheDictionary) {
  TestDictionary dictionary(kTenSeasons);
  const std::vector<TSeasonRow> rows = LoadSeasonRows(dictionary.get());
  struct Case {
    const char* description;
    int32_t editedRow;
    bool taken;
  } const cases[] = {
      {"Growing", -1, false},
      {"berries", -1, true},        // another season, without regard to case
      {"  Harvest ", -1, true},     // surrounding blanks do not count
      {"Milk", -1, true},           // a question
      {"Berries", 7, false},        // the edited season keeps its own
      {"Harvest", 7, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.taken, SeasonDescriptionTaken(dictionary.get(), rows, c.editedRow, c.description))
        << c.description << " " << c.editedRow;
  // The dictionary's season sections are the rows under their old numbers: a renamed season frees its name.
  std::vector<TSeasonRow> renamed = rows;
  renamed[9].description = "Squash";
  EXPECT_FALSE(SeasonDescriptionTaken(dictionary.get(), renamed, -1, "Pumpkins"));
}

}  // namespace
