// The search driver: the dictionary editor's food search over its pick list, mode 0 and the narrowing modes,
// indexed leaves that spare the scan, progress and cancel, the one-file stump and searches over related files.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../records/ZdFakeProgress.h"
#include "QueryTestSupport.h"
#include "ZdRaised.h"
#include "ZdSearch.h"

namespace {

using querytest::Field;
using querytest::Members;
using querytest::Records;

Records Selection(ZdFile& file) { return Members(file.GetSelectionSet()); }

// Runs body on a thread whose stack is 128 KB.
void OnSmallStack(const std::function<void()>& body) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 128 * 1024), 0);
  pthread_t thread;
  auto run = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&body)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

class ZdSearchDriverTest : public querytest::QueryTest {};

// Lines of 54 characters and CR LF, line 0 first, with the structure file the editor writes for them.
TEST_F(ZdSearchDriverTest, TheFoodSearchNarrowsThePickListWordByWord) {
  auto line = [](std::string text) {
    text.resize(54, ' ');
    return text + "\r\n";
  };
  testsupport::WriteFile(Path("pick"), line("000 No nutrient value") + line("001 Apple, raw") +
                                           line("002 Apple juice") + line("003 Pineapple"));
  testsupport::WriteFile(Path("pickstruct"),
                         "[FileInfo]\r\nTitle=Food Info\r\nNumberOfFields=1\r\nRecordLength=54\r\nStartingCol=1\r\n\r\n"
                         "[Field1]\r\nFieldName=Food Id/Name\r\nType=A\r\nLength=54\r\nByteOffset=1\r\n");
  const struct {
    std::vector<std::string> words;
    Records found;
  } searches[] = {
      {{"apple", "JUICE"}, {3}},
      {{"apple"}, {2, 3, 4}},
      {{"003"}, {4}},
      {{"apple", "pear"}, {}},
      {{"\"raw\""}, {2}},
  };
  for (const auto& search : searches) {
    TXDFile file;
    file.Open(Path("pick").c_str(), ZDIO_OPEN_READ, nullptr, Path("pickstruct").c_str(), nullptr);
    file.AllRecords();
    for (const std::string& written : search.words) {
      std::string word = written;
      word.erase(std::remove(word.begin(), word.end(), '"'), word.end());
      const std::string statement = "{Food Id/Name} & \"" + word + "\"\r\n";
      ZdSearchFile(&file, statement.c_str(), 1, nullptr);
    }
    EXPECT_EQ(Selection(file), search.found) << search.words.front();
    EXPECT_EQ(file.GetRecordsInSelection(), static_cast<int32_t>(search.found.size()));
    EXPECT_EQ(file.GetListeners().GetNumListeners(), 0);
  }
}

TEST_F(ZdSearchDriverTest, AStatementWhoseTypesDoNotMeetIsRefusedWhateverIsIndexed) {
  // The same rows without an index and with every field indexed that can be: where an index answers one side
  // with nothing, the other side's comparison is never evaluated, so only a check made before any record is
  // read refuses the statement on every route.
  const std::vector<std::vector<std::string>> rows = {{"apple", "1", "20050101", "12", "1.5", "120000000", "ab"},
                                                      {"pear", "0", "20060101", "7", "2", "130000000", "cd"}};
  auto layout = [](bool index) {
    return std::vector<Field>{{"Name", 'A', 10, index}, {"Flag", 'L', 1, index}, {"Day", 'D', 8, index},
                              {"Long", 'I', 11, index}, {"Num", 'N', 8, index},  {"Clock", 'T', 9},
                              {"Bin", 'Y', 4}};
  };
  const char* const kNumeric = "All fields in statement must be comparable to a numeric field.";
  const querytest::RefusedCase cases[] = {
      {"{Name} = zzz AND {Flag} = {Day}", "Cannot convert field of type 'D' to a BOOLEAN"},
      {"{Flag} = {Clock} AND {Name} = zzz", "Cannot convert field of type 'T' to a BOOLEAN"},
      {"{Name} = zzz AND {Flag} = 1, {Bin}", "Cannot convert field of type 'Y' to a BOOLEAN"},
      {"{Name} = zzz AND {Long} = {Clock}", kNumeric},
      {"{Name} = zzz AND {Num} <= {Bin}", kNumeric},
      {"{Name} = zzz AND {Long} > {Flag}", kNumeric},
      {"{Name} = zzz AND {Day} = {Long}", "DATEs can only be compared with other DATEs"},
  };
  for (bool index : {false, true}) {
    SCOPED_TRACE(index ? "indexed" : "without indexes");
    auto file = Open(index ? "indexed" : "plain", layout(index), rows);
    querytest::ExpectRefusals(*file, cases);
    // Refused by the statement alone, before the search reads any record.
    ZdSearchStump stump(file.get());
    ZdSearch search(&stump, nullptr);
    EXPECT_EQ(ErrorOf([&] { search.PrepareStatement(cases[0].statement, 0); }), cases[0].message);
    // Fields whose values convert are compared as before.
    querytest::Checked([&] {
      ZdSearchFile(file.get(), "{Name} = apple AND {Flag} = {Long}", 0, nullptr);
      EXPECT_EQ(Selection(*file), (Records{1}));
      ZdSearchFile(file.get(), "{Num} < {Long}", 0, nullptr);
      EXPECT_EQ(Selection(*file), (Records{1, 2}));
    });
  }
}

class ZdSearchDriverFileTest : public querytest::QueryTest {
protected:
  void SetUp() override {
    QueryTest::SetUp();
    people = Open("people", {{"F", 'I', 4, true}, {"G", 'I', 4}},
                  {{"1", "2"}, {"2", "2"}, {"1", "5"}, {"3", "2"}, {"1", "2"}, {"2", "9"}});
  }

  // The records each leaf of a prepared statement still has to check once the indexes have answered.
  std::vector<Records> ToCheckAfterIndexes(const char* statement) {
    ZdSearchStump stump(people.get());
    ZdSearch search(&stump, nullptr);
    search.PrepareStatement(statement, 0);
    search.RapidLeafSearch(search.GetLeafList(), nullptr);
    std::vector<Records> open;
    for (ZdSearchLeaf* leaf : search.GetLeafList()) open.push_back(Members(leaf->GetToCheckSet()));
    return open;
  }

  Records Run(const char* statement, uint8_t mode) {
    Records found;
    querytest::Checked([&] {
      ZdSearchFile(people.get(), statement, mode, nullptr);
      found = Selection(*people);
      EXPECT_EQ(people->GetRecordsInSelection(), static_cast<int32_t>(found.size()));
    });
    return found;
  }

  std::unique_ptr<TXDFile> people;
};

TEST_F(ZdSearchDriverFileTest, AnIndexedLeafSparesItsSiblingTheRecordsWhoseOutcomeItDecides) {
  const struct {
    const char* statement;
    Records gToCheck;
    Records found;
  } cases[] = {
      // Only the records with F = 1 are read for G under AND; only the others under OR.
      {"{F} = 1 AND {G} = 2", {1, 3, 5}, {1, 5}},
      {"{F} = 1 OR {G} = 2", {2, 4, 6}, {1, 2, 3, 4, 5}},
      {"NOT {F} = 1 AND {G} = 2", {2, 4, 6}, {2, 4}},
      {"{F} = 1 OR NOT {G} = 2", {2, 4, 6}, {1, 3, 5, 6}},
      {"{F} = 1 AND NOT {G} = 2", {1, 3, 5}, {3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement);
    querytest::Checked([&] {
      const std::vector<Records> open = ToCheckAfterIndexes(c.statement);
      ASSERT_EQ(open.size(), 2u);
      EXPECT_TRUE(open[0].empty());
      EXPECT_EQ(open[1], c.gToCheck);
    });
    EXPECT_EQ(Run(c.statement, 0), c.found);
  }
  // A statement whose every leaf is answered by index leaves nothing to read.
  querytest::Checked([&] {
    for (const Records& open : ToCheckAfterIndexes("{F} = 1 OR {F} >= 3")) EXPECT_TRUE(open.empty());
  });
  EXPECT_EQ(Run("{F} = 1 OR {F} >= 3", 0), (Records{1, 3, 4, 5}));
  EXPECT_EQ(people->GetListeners().GetNumListeners(), 0);
}

TEST_F(ZdSearchDriverFileTest, NarrowingModesSearchWithinTheSelection) {
  EXPECT_EQ(Run("{G} = 2", 0), (Records{1, 2, 4, 5}));
  EXPECT_EQ(Run("{F} = 1", 1), (Records{1, 5}));
  // Mode 0 replaces the selection with the second statement's answer alone.
  EXPECT_EQ(Run("{F} = 1", 0), (Records{1, 3, 5}));
  people->GetSelectionSet().Reset(6, false);
  for (int32_t n : {1, 2, 3}) people->GetSelectionSet().SelectRecord(n, true);
  people->CheckSystemSet();
  // A negated test never brings in a record that was not selected.
  EXPECT_EQ(Run("NOT {F} = 1", 1), (Records{2}));
  EXPECT_EQ(Run("{G} != 5 OR {F} = 3", 2), (Records{2}));
  // An empty selection stays empty.
  people->GetSelectionSet().ClearAllRecords();
  people->CheckSystemSet();
  EXPECT_EQ(Run("{F} = 1", 1), Records{});
  EXPECT_EQ(Run("NOT {F} = 1", 1), Records{});
  EXPECT_EQ(Run("{F} = 1 OR NOT {G} = 2", 1), Records{});
}

TEST_F(ZdSearchDriverFileTest, ASearchReportsItsPhasesAndACancelChangesNoSelection) {
  std::vector<std::vector<std::string>> rows;
  for (int i = 1; i <= 2500; ++i) rows.push_back({std::to_string(i % 7), std::to_string(i % 3)});
  auto big = Open("big", {{"F", 'I', 4, true}, {"G", 'I', 4}}, rows);

  ZdFakeProgress progress;
  ZdSearchFile(big.get(), "{F} = 1 AND {G} = 2", 0, &progress);
  EXPECT_EQ(big->GetRecordsInSelection(), 119);
  EXPECT_EQ(progress.statuses, (std::vector<std::string>{"Performing indexed searches...", "Combining results...",
                                                         "Saving results...", "Done."}));
  EXPECT_EQ(progress.actions, std::vector<std::string>{"Searching file 1 of 1..."});
  EXPECT_EQ(progress.details, std::vector<std::string>{"\"big\""});
  EXPECT_EQ(progress.percents.front(), 0);
  EXPECT_EQ(progress.percents.back(), 100);

  // Stopped during the scan: the selection is as it was.
  big->GetSelectionSet().Reset(2500, false);
  big->GetSelectionSet().SelectRecord(7, true);
  big->CheckSystemSet();
  ZdFakeProgress stop(0);
  const ZdRaised raised =
      RaisedBy<ZdSearchCanceledException>([&] { ZdSearchFile(big.get(), "{G} = 2", 0, &stop); });
  EXPECT_EQ(raised.message, "Search cancelled by used");
  EXPECT_EQ(raised.className, "ZdSearchBase");
  EXPECT_EQ(raised.level, 3);
  EXPECT_EQ(Selection(*big), (Records{7}));
  EXPECT_EQ(big->GetRecordsInSelection(), 1);
  EXPECT_EQ(big->GetListeners().GetNumListeners(), 0);
}

TEST_F(ZdSearchDriverFileTest, ASearchIsPreparedFirstAndRunsOnce) {
  ZdSearchStump stump(people.get());
  ZdSearch search(&stump, nullptr);
  const ZdRaised first = RaisedBy([&] { search.Search(nullptr); });
  EXPECT_EQ(first.message, "ParseStatement() must be called first.");
  EXPECT_EQ(first.className, "ZdSearch");
  search.PrepareStatement("{AnyName.F} = 2", 0);
  search.Search(nullptr);
  EXPECT_EQ(Selection(*people), (Records{2, 6}));
  // A second Search after a completed one changes nothing.
  people->AllRecords();
  search.Search(nullptr);
  EXPECT_EQ(Selection(*people), (Records{1, 2, 3, 4, 5, 6}));
  // A statement that fails leaves the search without one.
  EXPECT_EQ(ErrorOf([&] { search.PrepareStatement("{F} = ", 0); }), "<no exception>");
  EXPECT_EQ(ErrorOf([&] { search.PrepareStatement("{F} = 1 AND", 0); }), "Unexpected end of search statement.");
  EXPECT_EQ(ErrorOf([&] { search.Search(nullptr); }), "ParseStatement() must be called first.");
  EXPECT_EQ(people->GetListeners().GetNumListeners(), 1);
}

TEST_F(ZdSearchDriverFileTest, AKeptSearchFollowsRecordsChangedInATransaction) {
  const struct {
    const char* statement;
    Records before;
    Records after;
  } cases[] = {
      {"{G} = 2", {1, 2, 4, 5}, {2, 3, 4, 5}},
      {"{G} = 2 OR {G} = 7", {1, 2, 4, 5}, {2, 3, 4, 5}},
      {"NOT {G} != 2", {1, 2, 4, 5}, {2, 3, 4, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement);
    querytest::Checked([&] {
      ZdSearchStump stump(people.get());
      ZdSearch search(&stump, nullptr);
      search.PrepareStatement(c.statement, 0);
      search.Search(nullptr);
      EXPECT_EQ(Selection(*people), c.before);
      ZdTransaction* transaction = people->BeginTransaction(true);
      Change(*people, transaction, 1, 1, "3");
      Change(*people, transaction, 3, 1, "2");
      search.Search(nullptr);
      EXPECT_EQ(Selection(*people), c.after);
      // Back as it was, and the search follows again.
      Change(*people, transaction, 1, 1, "2");
      Change(*people, transaction, 3, 1, "5");
      search.Search(nullptr);
      EXPECT_EQ(Selection(*people), c.before);
      people->EndTransaction(transaction);
      search.Search(nullptr);
      EXPECT_EQ(Selection(*people), c.before);
    });
  }
}

TEST_F(ZdSearchDriverFileTest, DeepStatementsNeedNoDeepStackAndHugeOnesAreRefused) {
  // Chains of one connective grouped to the left and to the right, built, negated, searched and taken
  // apart on a stack far smaller than what a walk through them by recursion would take.
  constexpr int kSearches = 3000;
  std::string andChain;
  std::string nested;
  for (int i = 0; i < kSearches; ++i) {
    andChain += i ? " AND {people.F} >= 1" : "{people.F} >= 1";
    nested += i + 1 < kSearches ? "({people.G} = 9 OR " : "{people.G} = 9";
  }
  nested += std::string(kSearches - 1, ')');
  const struct {
    std::string statement;
    Records found;
  } cases[] = {
      {"NOT (" + andChain + ")", {}},
      {"NOT " + nested, {1, 2, 3, 4, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement.substr(0, 40));
    Records found;
    std::string error;
    OnSmallStack([&] {
      error = ErrorOf([&] { ZdSearchFile(people.get(), c.statement.c_str(), 0, nullptr); });
      found = Selection(*people);
    });
    EXPECT_EQ(error, "<no exception>");
    EXPECT_EQ(found, c.found);
  }
  // A statement of 100,000 searches (2 MB) is refused at once.
  std::string huge;
  for (int i = 0; i < 100000; ++i) huge += i ? " AND {people.F} >= 1" : "{people.F} >= 1";
  EXPECT_EQ(ErrorOf([&] { ZdSearchFile(people.get(), huge.c_str(), 0, nullptr); }),
            "Search statement holds more than 10000 simple searches.");
  EXPECT_EQ(people->GetListeners().GetNumListeners(), 0);
}

TEST_F(ZdSearchDriverFileTest, AStumpIsATreeOfOneNode) {
  ZdSearchStump stump(people.get());
  EXPECT_EQ(stump.GetNumNodes(), 1);
  EXPECT_EQ(stump.GetNode("anything"), stump.GetRoot());
  EXPECT_EQ(stump.GetNode(7), stump.GetRoot());
  const struct {
    std::function<void()> call;
    const char* message;
  } refusals[] = {
      {[&] { stump.AddNode("people", ZdRelateNode(people.get())); }, "Cannot AddNodes to a stump."},
      {[&] { stump.Remove("people"); }, "Cannot RemoveNodes from a stump."},
      {[&] { stump.RemoveAllNodes(); }, "Cannot RemoveAllNodes from a stump."},
  };
  for (const auto& refusal : refusals) {
    const ZdRaised raised = RaisedBy(refusal.call);
    EXPECT_EQ(raised.message, refusal.message);
    EXPECT_EQ(raised.className, "ZdSearchStump");
  }
  EXPECT_EQ(stump.GetNumNodes(), 1);
}

class ZdSearchDriverTreeTest : public querytest::QueryTest {
protected:
  void SetUp() override {
    QueryTest::SetUp();
    foods = OpenFoods();
    portions = OpenPortions();
    tree = FoodTree(*foods, *portions);
  }

  std::unique_ptr<TXDFile> foods, portions;
  std::unique_ptr<ZdRelateTree> tree;
};

TEST_F(ZdSearchDriverTreeTest, EveryFileOfInterestGetsItsAnswer) {
  ZdSearchRelateTree(tree.get(), "{Foods.Group} = G1 AND {Portions.Grams} = 100", nullptr, 0, nullptr);
  EXPECT_EQ(Selection(*foods), (Records{1}));
  EXPECT_EQ(Selection(*portions), (Records{1}));
  foods->AllRecords();
  ZdSearchRelateTree(tree.get(), "{Portions.Grams} = 60", nullptr, 0, nullptr);
  EXPECT_EQ(Selection(*foods), (Records{3}));
  EXPECT_EQ(Selection(*portions), (Records{5}));
  EXPECT_EQ(foods->GetRecordsInSelection(), 1);
  // Only the files named receive the answer.
  foods->AllRecords();
  ZdSearchRelateTree(tree.get(), "{Foods.Name} &> p", "Portions", 0, nullptr);
  EXPECT_EQ(Selection(*foods), (Records{1, 2, 3, 4}));
  EXPECT_EQ(Selection(*portions), (Records{3, 4, 5}));
  EXPECT_EQ(ErrorOf<ZdRelateNodeNotFound>(
                [&] { ZdSearchRelateTree(tree.get(), "{Foods.Name} &> p", "Portions|Nothing", 0, nullptr); }),
            "Nothing");
  EXPECT_EQ(foods->GetListeners().GetNumListeners(), 1);
  EXPECT_EQ(portions->GetListeners().GetNumListeners(), 1);
}

}  // namespace

namespace {

TEST_F(ZdSearchDriverTreeTest, SearchesOfOneRelatedFileAreJoinedInThatFileFirst) {
  // Portions: F1/G1/100, F1/G2/150, F2/G1/50, F3/G2/30, F3/G1/60, F9/G1/10; Group and FoodCode are indexed,
  // Grams is not. Whether Group is answered by its index or by a scan, only a portion that satisfies both
  // searches brings its food in.
  const struct {
    const char* statement;
    Records foods;
    Records portions;
  } cases[] = {
      {"{Portions.Grams} = 100 AND {Portions.Group} = G2", {}, {}},
      {"{Portions.Group} = G2 AND {Portions.Grams} = 100", {}, {}},
      {"{Portions.Grams} = 150 AND {Portions.Group} = G2", {1}, {2}},
      {"NOT ({Portions.Grams} != 100 OR {Portions.Group} != G2)", {}, {}},
      {"({Portions.Grams} = 100 AND {Portions.Group} = G2) OR {Foods.Name} = fig", {4}, {}},
      {"{Portions.Grams} = 30 AND ({Portions.Group} = G2 AND {Portions.FoodCode} = F3)", {3}, {4}},
      {"{Portions.Grams} = 30 AND ({Portions.Group} = G1 OR {Portions.FoodCode} = F1)", {}, {}},
      // Searches of two files still meet through their relation.
      {"{Foods.Group} = G1 AND {Portions.Grams} = 100", {1}, {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement);
    querytest::Checked([&] {
      ZdSearchRelateTree(tree.get(), c.statement, nullptr, 0, nullptr);
      EXPECT_EQ(Selection(*foods), c.foods);
      EXPECT_EQ(Selection(*portions), c.portions);
      ZdSearchRelateTree(tree.get(), c.statement, "Foods", 0, nullptr);
      EXPECT_EQ(Selection(*foods), c.foods);
    });
  }
}

TEST_F(ZdSearchDriverTreeTest, AKeptSearchFollowsChangesOfAFileNotOfInterest) {
  querytest::Checked([&] {
    ZdSearch search(tree.get(), "Foods");
    search.PrepareStatement("{Portions.Grams} = 100 OR {Portions.Grams} = 30", 0);
    search.Search(nullptr);
    EXPECT_EQ(Selection(*foods), (Records{1, 3}));
    ZdTransaction* transaction = portions->BeginTransaction(true);
    Change(*portions, transaction, 4, 2, "31");
    search.Search(nullptr);
    EXPECT_EQ(Selection(*foods), (Records{1}));
    portions->EndTransaction(transaction);
  });
}

TEST_F(ZdSearchDriverTreeTest, AKeptSearchFollowsChangesInEveryFileOnItsRelatePaths) {
  // Foods(Code) <- Portions(FoodCode, Group) <- Notes(Group): notes G1 "fresh" and G2 "dried". The first four
  // changes are made where no node of the search listens (the key of the file of interest under a statement
  // of one leaf, a file in the middle of a path), the last in the leaf's own file; the kept search must answer
  // as a fresh one does, within the transaction and after it.
  std::unique_ptr<TXDFile> notes =
      Open("Notes", {{"Group", 'A', 2, true}, {"Text", 'A', 6}}, {{"G1", "fresh"}, {"G2", "dried"}});
  ZdRelateNode note(notes.get());
  note.AddRelation("Group", "Group");
  tree->AddNode("Portions", note);
  const int32_t listening = notes->GetListeners().GetNumListeners();
  struct Edit {
    TXDFile* file;
    int32_t record;
    int16_t field;
    const char* value;
  };
  const struct {
    const char* statement;
    const char* interest;
    std::vector<Edit> edits;
    Records before;
    Records after;
  } cases[] = {
      // The key of the file of interest: food 1 becomes F9, food 2 takes its code F1.
      {"{Portions.Grams} = 100", "Foods", {{foods.get(), 1, 0, "F9"}, {foods.get(), 2, 0, "F1"}}, {1}, {2}},
      // The middle file of the three: portion 2 (F1) leaves group G2.
      {"{Notes.Text} = dried", "Foods", {{portions.get(), 2, 1, "G1"}}, {1, 3}, {3}},
      {"{Notes.Text} = dried", "Foods", {{portions.get(), 2, 0, "F2"}}, {1, 3}, {2, 3}},
      // A statement over two files joined in the first: Portions lies between its leaves.
      {"{Notes.Text} = fresh AND {Foods.Group} = G2", "Foods", {{portions.get(), 5, 1, "G2"}}, {3}, {}},
      // The leaf's own file, as before: its keys trade places.
      {"{Notes.Text} = fresh", "Portions", {{notes.get(), 1, 0, "G2"}, {notes.get(), 2, 0, "G1"}}, {1, 3, 5, 6},
       {2, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.statement) + " for " + c.interest + ", " + c.edits.front().file->GetTitle());
    querytest::Checked([&] {
      ZdFile& target = *tree->GetNode(c.interest)->GetFile();
      ZdSearch search(tree.get(), c.interest);
      search.PrepareStatement(c.statement, 0);
      search.Search(nullptr);
      EXPECT_EQ(Selection(target), c.before);
      TXDFile& edited = *c.edits.front().file;
      ZdTransaction* transaction = edited.BeginTransaction(true);
      std::vector<std::string> old;
      for (const Edit& edit : c.edits) {
        edited.GotoRecord(edit.record, nullptr);
        char text[16];
        edited.GetCurrentRecord()->GetAlpha(edit.field, text, sizeof text, true);
        old.emplace_back(text);
        Change(edited, transaction, edit.record, edit.field, edit.value);
      }
      search.Search(nullptr);
      EXPECT_EQ(Selection(target), c.after) << "within the transaction";
      edited.EndTransaction(transaction);
      search.Search(nullptr);
      EXPECT_EQ(Selection(target), c.after) << "after the transaction";
      ZdSearchRelateTree(tree.get(), c.statement, c.interest, 0, nullptr);
      EXPECT_EQ(Selection(target), c.after) << "fresh search";
      // Back as it was: the kept search follows again.
      transaction = edited.BeginTransaction(true);
      for (size_t i = c.edits.size(); i-- > 0;)
        Change(edited, transaction, c.edits[i].record, c.edits[i].field, old[i]);
      edited.EndTransaction(transaction);
      search.Search(nullptr);
      EXPECT_EQ(Selection(target), c.before) << "changed back";
    });
  }
  // The searches stopped listening when they went.
  EXPECT_EQ(notes->GetListeners().GetNumListeners(), listening);
  EXPECT_EQ(portions->GetListeners().GetNumListeners(), 1);
}

}  // namespace
