// Every save of a person's file (a foods database from the database editor, a dictionary from its editor, an
// analysis session) killed at each of its writes: the file is its old or its new version whole, and the next
// save removes what the killed one left beside it, nothing else. A person's own files named like the
// program's lock and replacement files are never touched.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OstrelTestSupport.h"
#include "ZdIniFile.h"
#include "ZdKillAtWrite.h"
#include "ZdReplaceLock.h"
#include "dbChecks.h"
#include "dbMainModel.h"
#include "dbUtil.h"
#include "dbWorkingCopy.h"
#include "opEditorContext.h"
#include "quSession.h"

namespace {

namespace fs = std::filesystem;
using ostreltest::kDatabase;
using ostreltest::kGramHeader;

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// One kind of save, on a file in a folder of its own: Begin makes the old version and a session with a
// change to save; Save saves it (in the killed child, then again in this process with a further change).
struct SaveKind {
  const char* name;
  const char* file;
  std::function<void(const std::string& path)> begin;
  std::function<bool()> save;
  std::function<void()> changeAgain;
};

class dbSaveLeftoversTest : public ostreltest::OstrelTest {};

TEST_F(dbSaveLeftoversTest, AKilledSaveLeavesTheFileWholeAndTheNextSaveRemovesOnlyWhatItLeft) {
  const fs::path examples = fs::path(testsupport::SourceRoot()) / "examples";
  const std::string foods = (examples / "foods.csv").string();

  std::unique_ptr<dbWorkingCopy> copy;
  dbMRUList mru;
  std::unique_ptr<TEditorContext> editor;
  std::unique_ptr<TorvSession> session;
  int change = 0;
  const SaveKind kinds[] = {
      {"the foods database", "foods.csv",
       [&](const std::string& path) {
         testsupport::WriteFile(path, kDatabase);
         copy = std::make_unique<dbWorkingCopy>();
         copy->Open(path.c_str());
         const std::string grams = Write("grams.csv", std::string(kGramHeader) + "3,Egg,2,0,0,50\n3,Egg,2,0,1,100\n");
         const std::string nutrients = Write("nutrients.csv", "Food ID,Energy\n3,150\n");
         ASSERT_TRUE(dbDefineFoodOK(copy->GetWorkingName(), grams.c_str(), nutrients.c_str()).changed);
         copy->SetSaved(false);
       },
       [&] { return dbSave(*copy, mru); },
       [&] {
         const std::string values = Write("bread.csv", "Food ID,Energy\n2," + std::to_string(300 + ++change) + "\n");
         ASSERT_TRUE(dbNutrientOK(copy->GetWorkingName(), values.c_str()).changed);
       }},
      {"a dictionary", "example.qdd",
       [&](const std::string& path) {
         fs::copy_file(examples / "example.qdd", path, fs::copy_options::overwrite_existing);
         editor = std::make_unique<TEditorContext>();
         ASSERT_TRUE(editor->OpenDD(path.c_str(), foods.c_str(), nullptr));
         editor->GetDictionary()->GetSection("Questionnaire")->SetString("Description", "Changed");
       },
       [&] { return editor->SaveQDDFile(); },
       [&] {
         editor->GetDictionary()->GetSection("Questionnaire")->SetString("Description",
                                                                        ("Changed " + std::to_string(++change)).c_str());
       }},
      {"a session", "study.qus",
       [&](const std::string& path) {
         session = std::make_unique<TorvSession>();
         session->SetFileName(QUESTIONNAIRE_FILE, "/data/example.dat", true);
         ASSERT_TRUE(session->Write(path.c_str()));
         session->SetFileName(QUESTIONNAIRE_FILE, "/data/changed.dat", true);
       },
       [&] { return session->Save(services_) == orvSaveTarget::Replace; },
       [&] {
         session->SetFileName(QUESTIONNAIRE_FILE, ("/data/changed" + std::to_string(++change) + ".dat").c_str(), true);
       }},
  };
  for (const SaveKind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const fs::path folder = dir_.path() / (std::string("kind ") + kind.file);
    fs::create_directory(folder);
    const std::string path = (folder / kind.file).string();
    // A person's files beside it, named like the program's replacement and lock files of other programs.
    const std::string name = kind.file;
    const std::vector<std::string> persons = {"." + name + ".backup", "." + name + ".~2024Q1", "." + name + ".~old",
                                              "." + name + ".lock~"};
    for (const std::string& person : persons) testsupport::WriteFile((folder / person).string(), "mine");
    std::vector<std::string> expected = persons;
    expected.push_back(name);
    std::sort(expected.begin(), expected.end());

    // The version a whole save writes.
    ASSERT_NO_FATAL_FAILURE(kind.begin(path));
    testsupport::RunInDyingChild([&] { ASSERT_TRUE(kind.save()); });
    const std::string whole = testsupport::ReadFile(path);

    int kills = 0;
    for (int killAt = 1; killAt < 80; ++killAt) {
      SCOPED_TRACE(killAt);
      ASSERT_NO_FATAL_FAILURE(kind.begin(path));
      const std::string before = testsupport::ReadFile(path);
      const testsupport::KilledRun run = testsupport::RunKilledAtWrite(killAt, [&] {
        if (!kind.save()) _exit(4);
      });
      if (run == testsupport::KilledRun::kNotTraceable) GTEST_SKIP() << "the system does not let a test trace";
      ASSERT_NE(run, testsupport::KilledRun::kFailed);
      const std::string after = testsupport::ReadFile(path);
      // The file is one of its versions whole; another save finishes the job (asked about the killed save's
      // version, if it reached the file, and told to replace it) and leaves nothing of the killed one.
      ASSERT_NO_FATAL_FAILURE(kind.changeAgain());
      services_.answers = {orvAnswer::Yes};
      ASSERT_TRUE(kind.save()) << testing::PrintToString(Shown());
      services_.answers.clear();
      services_.messages.clear();
      EXPECT_TRUE(after == before || after == whole) << after;
      EXPECT_NE(before, testsupport::ReadFile(path));
      EXPECT_EQ(expected, Names(folder));
      if (run == testsupport::KilledRun::kFinished) break;
      ++kills;
    }
    EXPECT_GT(kills, 2);
    for (const std::string& person : persons) EXPECT_EQ("mine", testsupport::ReadFile((folder / person).string()));

    // A person's file under the lock file's very name: left as it is, and the save still goes ahead.
    const std::string lockName = ZdReplaceLock::LockFileName(path.c_str());
    testsupport::WriteFile(lockName, "mine");
    ASSERT_NO_FATAL_FAILURE(kind.changeAgain());
    const std::string before = testsupport::ReadFile(path);
    EXPECT_TRUE(kind.save()) << testing::PrintToString(Shown());
    EXPECT_NE(before, testsupport::ReadFile(path));
    EXPECT_EQ("mine", testsupport::ReadFile(lockName));
    fs::remove(lockName);
    copy.reset();
    editor.reset();
    session.reset();
  }
}

}  // namespace
