// The search driver: the dictionary editor's food search over its pick list, mode 0 and the narrowing modes,
// indexed leaves that spare the scan, progress and cancel, the one-file stump and searches over related files.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "../records/ZdFakeProgress.h"
#include "QueryTestSupport.h"
#include "ZdRaised.h"
#include "ZdSearch.h"

namespace {

using querytest::Members;
using querytest::Records;

Records Selection(ZdFile& file) { return Members(file.GetSelectionSet()); }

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

}  // namespace
