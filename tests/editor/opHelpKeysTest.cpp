// Help by keyword: the codes the editor's controls use, and the pages the shipped keyword table names.
#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"
#include "opHelpKeys.h"

namespace {

// The help directory under the source root is the one that ships, so these checks run against real
// pages.
const std::string kHelp = testsupport::SourceRoot() + "/help";

// Each control code either maps to a keyword or to null; codes 0, 10 and 17 ask for nothing. Each
// keyword must resolve through the shipped keyword table to a topic whose .htm page is not empty.
TEST(HelpKeysTest, TheControlsKeywordsNamePagesThatShip) {
  const struct {
    int32_t code;
    const char* keyword;  // null: the code asks for nothing
    const char* topic;
  } cases[] = {{3, "Database Variables", "Dictionary_Editor"},
               {5, "Vesk*Prep Main Screen", "Dictionary_Editor"},
               {7, "Select Variable(s) to Add Window", "Select_Type_of_Variable_to_Add"},
               {16, "Edit Format Window", "Dictionary_Editor"},
               {0, nullptr, nullptr},
               {10, nullptr, nullptr},
               {17, nullptr, nullptr}};
  for (const auto& c : cases) {
    const char* keyword = opHelpKeyword(c.code);
    EXPECT_STREQ(c.keyword, keyword) << c.code;
    if (!keyword)
      continue;
    ZdString topic;
    // ASSERT stops this case here, since a failed lookup leaves no topic to open.
    ASSERT_TRUE(opFindHelpTopic(kHelp.c_str(), keyword, topic)) << keyword;
    EXPECT_STREQ(c.topic, topic.GetCString());
    EXPECT_FALSE(testsupport::ReadFile(kHelp + "/" + topic.GetCString() + ".htm").empty());
  }
  // The pages the editor's dialogs open by name.
  for (const char* page : {"Select_Type_of_Variable_to_Add", "Insert_Columns"})
    EXPECT_NE(std::string::npos, testsupport::ReadFile(kHelp + "/" + page + ".htm").find("<h1>")) << page;
}

// Lookup ignores case and matches a leading part of an entry. "Edit" begins both entries and gets
// the first in the file, Formats. An empty keyword finds nothing.
TEST(HelpKeysTest, APartialKeywordFindsTheFirstEntryItBegins) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir.file("keywords.ini"), "[Keywords]\nEdit Format Window=Formats\nEdit Age=Age\n");
  const struct {
    const char* keyword;
    const char* topic;  // null: none
  } cases[] = {{"Edit Format Window", "Formats"}, {"edit age", "Age"}, {"Edit", "Formats"}, {"Sex", nullptr},
               {"", nullptr}};
  for (const auto& c : cases) {
    ZdString topic;
    EXPECT_EQ(c.topic != nullptr, opFindHelpTopic(dir.path().c_str(), c.keyword, topic)) << c.keyword;
    if (c.topic) {
      EXPECT_STREQ(c.topic, topic.GetCString()) << c.keyword;
    }
  }
  ZdString topic;
  // A directory with no keywords.ini makes every lookup fail.
  EXPECT_FALSE(opFindHelpTopic(dir.file("none").c_str(), "Edit", topic));
}

}  // namespace
