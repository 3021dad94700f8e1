// Help by keyword: the codes the editor's controls use, and the pages the shipped keyword table names.
#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"
#include "opHelpKeys.h"

namespace {

const std::string kHelp = testsupport::SourceRoot() + "/help";

TEST(HelpKeysTest, TheControlsKeywordsNamePagesThatShip) {
  const struct {
    int32_t code;
    const char* keyword;  // null: the code asks for nothing
  } cases[] = {{3, "Database Variables"}, {5, "Vesk*Prep Main Screen"}, {16, "Edit Format Window"},
               {0, nullptr},           {10, nullptr},                  {17, nullptr}};
  for (const auto& c : cases) {
    const char* keyword = opHelpKeyword(c.code);
    EXPECT_STREQ(c.keyword, keyword) << c.code;
    if (!keyword)
      continue;
    ZdString topic;
    ASSERT_TRUE(opFindHelpTopic(kHelp.c_str(), keyword, topic)) << keyword;
    EXPECT_STREQ("Dictionary_Editor", topic.GetCString());
    EXPECT_FALSE(testsupport::ReadFile(kHelp + "/" + topic.GetCString() + ".htm").empty());
  }
}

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
  EXPECT_FALSE(opFindHelpTopic(dir.file("none").c_str(), "Edit", topic));
}

}  // namespace
