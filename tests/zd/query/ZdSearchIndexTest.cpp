// Indexes change how a search finds its records, never which: random statements over three related files
// give the same selections on a copy whose searched fields are indexed and on one whose fields are not.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "QueryTestSupport.h"
#include "ZdRaised.h"
#include "ZdRelateTree.h"
#include "ZdSearch.h"

namespace {

using querytest::Field;
using querytest::Members;
using querytest::Records;

using Rows = std::vector<std::vector<std::string>>;

// The data of the three files: Groups (Group, Label), Foods (Code, Group, Name, Kcal) under Groups by Group,
// Portions (FoodCode, Group, Grams) under Foods by FoodCode = Code.
struct Tables {
  Rows groups, foods, portions;
};

Tables RandomTables(std::mt19937& random) {
  auto pick = [&](const std::vector<std::string>& choices) {
    return choices[std::uniform_int_distribution<size_t>(0, choices.size() - 1)(random)];
  };
  const std::vector<std::string> labels{"fruit", "nut", "veg", "grain"};
  const std::vector<std::string> names{"apple", "pear", "plum", "fig", "kiwi", "lime", ""};
  const std::vector<std::string> numbers{"0", "10", "30", "50", "100", "150", "-20", ""};
  const std::vector<std::string> groups{"G1", "G2", "G3", "G4", "G5"};
  Tables tables;
  for (int i = 1; i <= 4; ++i) tables.groups.push_back({"G" + std::to_string(i), pick(labels)});
  for (int i = 1; i <= 10; ++i)
    tables.foods.push_back({"F" + std::to_string(i), pick(groups), pick(names), pick(numbers)});
  for (int i = 1; i <= 24; ++i) {
    const std::string food = "F" + std::to_string(std::uniform_int_distribution<int>(1, 12)(random));
    tables.portions.push_back({food, pick({"G1", "G2", "G3"}), pick(numbers)});
  }
  return tables;
}

// One simple search of a file (0 Groups, 1 Foods, 2 Portions): an operator and values of the kinds the
// field's type takes.
std::string RandomSearch(std::mt19937& random, int file) {
  auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  auto pick = [&](const std::vector<std::string>& choices) {
    return choices[static_cast<size_t>(below(static_cast<int>(choices.size())))];
  };
  const std::vector<std::string> textOperators{"=", "!=", "&>", "<=", ">=", "&"};
  const std::vector<std::string> numberOperators{"=", "!=", "<=", ">=", "<", ">"};
  const std::vector<std::string> numbers{"0", "10", "30", "50", "100", "-20", "10-50", "30, 150", "-30--10", "100-0"};
  switch (file * 4 + below(file == 0 ? 2 : file == 2 ? 3 : 4)) {
    case 0: return "{Groups.Label} " + pick(textOperators) + " " + pick({"fruit", "nut", "veg", "g", "\"grain\""});
    case 1: return "{Groups.Group} = " + pick({"G1", "G2", "G3, G4", "G2-G3"});
    case 4: {
      // Ranges only where the operator takes them.
      const std::string op = pick(textOperators);
      const bool ranges = op == "=" || op == "!=";
      return "{Foods.Name} " + op + " " + pick({"apple", "p", "fig, kiwi", "\"lime\"", ranges ? "a-m" : "m"});
    }
    case 5: return "{Foods.Kcal} " + pick(numberOperators) + " " + pick(numbers);
    case 6: return "{Foods.Group} = " + pick({"G1", "G2", "G5", "G1, G3"});
    case 7: return "{Foods.Code} = " + pick({"F1", "F2", "F3, F7", "F10"});
    case 8: return "{Portions.Group} " + pick({"=", "!="}) + " " + pick({"G1", "G2", "G3", "G1, G2"});
    case 9: return "{Portions.Grams} " + pick(numberOperators) + " " + pick(numbers);
    default: return "{Portions.FoodCode} = " + pick({"F1", "F4", "F11", "F2, F9"});
  }
}

// A statement of up to depth levels of AND, OR and NOT. Half of the groups keep to one file, as the
// searches of one file joined before the answer goes to the other files are what indexes could change.
std::string RandomStatement(std::mt19937& random, int depth, int file = -1) {
  auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  const std::string negation = below(4) == 0 ? "NOT " : "";
  if (depth == 0 || below(3) == 0) return negation + RandomSearch(random, file >= 0 ? file : below(3));
  if (file < 0 && below(2) == 0) file = below(3);
  const std::string left = RandomStatement(random, depth - 1, file);
  const std::string right = RandomStatement(random, depth - 1, file);
  return negation + "(" + left + (below(2) ? " AND " : " OR ") + right + ")";
}

// One copy of the three files and their relate tree; indexed: every searched field has an index, else only
// the fields the files are related by (a relate needs them).
class Copy {
public:
  using Opener = std::function<std::unique_ptr<TXDFile>(const std::string&, const std::vector<Field>&, const Rows&)>;

  Copy(const std::string& folder, const Tables& tables, bool indexed, const Opener& open) {
    groups = open(folder + "/Groups", {{"Group", 'A', 2, true}, {"Label", 'A', 6, indexed}}, tables.groups);
    foods = open(folder + "/Foods",
                 {{"Code", 'A', 3, true}, {"Group", 'A', 2, true}, {"Name", 'A', 6, indexed}, {"Kcal", 'I', 5, indexed}},
                 tables.foods);
    portions = open(folder + "/Portions",
                    {{"FoodCode", 'A', 3, true}, {"Group", 'A', 2, indexed}, {"Grams", 'I', 5, indexed}},
                    tables.portions);
    tree = std::make_unique<ZdRelateTree>(groups.get());
    tree->GetRoot()->SetName("Groups");
    ZdRelateNode food(foods.get());
    food.SetName("Foods");
    food.AddRelation("Group", "Group");
    tree->AddNode("Groups", food);
    ZdRelateNode portion(portions.get());
    portion.SetName("Portions");
    portion.AddRelation("FoodCode", "Code");
    tree->AddNode("Foods", portion);
  }

  std::vector<ZdFile*> Files() const { return {groups.get(), foods.get(), portions.get()}; }

  // The selections after the search, or the message it was refused with.
  std::vector<Records> Run(const std::string& statement, const char* setsOfInterest, uint8_t mode,
                           const std::vector<Records>& selections, std::string& error) {
    const std::vector<ZdFile*> files = Files();
    for (size_t i = 0; i < files.size(); ++i) {
      files[i]->GetSelectionSet() = querytest::SetOf(files[i]->GetNumRecords(), selections[i]);
      files[i]->CheckSystemSet();
    }
    error = ErrorOf([&] { ZdSearchRelateTree(tree.get(), statement.c_str(), setsOfInterest, mode, nullptr); });
    std::vector<Records> found;
    for (ZdFile* file : files) found.push_back(Members(file->GetSelectionSet()));
    return found;
  }

  std::unique_ptr<TXDFile> groups, foods, portions;
  std::unique_ptr<ZdRelateTree> tree;
};

class ZdSearchIndexTest : public querytest::QueryTest {
protected:
  std::unique_ptr<Copy> MakeCopy(const std::string& folder, const Tables& tables, bool indexed) {
    std::filesystem::create_directories(dir.path() / folder);
    return std::make_unique<Copy>(folder, tables, indexed,
                                  [&](const std::string& name, const std::vector<Field>& fields, const Rows& rows) {
                                    return Open(name, fields, rows);
                                  });
  }
};

TEST_F(ZdSearchIndexTest, IndexedAndUnindexedCopiesSelectTheSameRecords) {
  std::mt19937 random(20261213);
  const Tables tables = RandomTables(random);
  auto indexed = MakeCopy("indexed", tables, true);
  auto plain = MakeCopy("plain", tables, false);
  const char* interests[] = {nullptr, "Foods", "Portions", "Groups|Portions"};

  std::vector<std::string> statements{
      "{Portions.Grams} = 100 AND {Portions.Group} = G2",
      "{Portions.Group} = G1 OR {Portions.Grams} >= 50 AND {Portions.Group} != G3",
      "NOT ({Foods.Name} = apple OR {Foods.Kcal} < 30) AND {Portions.Grams} = 10-100",
  };
  for (int i = 0; i < 400; ++i) statements.push_back(RandomStatement(random, 3));

  bool someSelected = false;
  bool someEmpty = false;
  for (size_t i = 0; i < statements.size(); ++i) {
    const std::string& statement = statements[i];
    const char* interest = interests[i % 4];
    // Every fifth statement narrows a selection that both copies start with.
    const uint8_t mode = i % 5 == 4 ? 1 : 0;
    std::vector<Records> start;
    for (ZdFile* file : indexed->Files()) {
      Records some;
      for (int32_t n = 1; n <= file->GetNumRecords(); ++n)
        if (mode == 0 || std::uniform_int_distribution<int>(0, 2)(random) != 0) some.push_back(n);
      start.push_back(some);
    }
    SCOPED_TRACE(statement + " for " + (interest ? interest : "every file") + " in mode " + std::to_string(mode));
    std::string indexedError;
    std::string plainError;
    const std::vector<Records> withIndexes = indexed->Run(statement, interest, mode, start, indexedError);
    const std::vector<Records> withoutIndexes = plain->Run(statement, interest, mode, start, plainError);
    EXPECT_EQ(indexedError, "<no exception>");
    EXPECT_EQ(plainError, "<no exception>");
    EXPECT_EQ(withIndexes, withoutIndexes);
    someSelected = someSelected || !withIndexes[1].empty();
    someEmpty = someEmpty || withIndexes[1].empty();
  }
  // The statements were of every kind: some select foods, some none.
  EXPECT_TRUE(someSelected);
  EXPECT_TRUE(someEmpty);
}

}  // namespace
