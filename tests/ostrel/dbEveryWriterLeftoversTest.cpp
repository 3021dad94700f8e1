// Every file the programs write whole (the settings file, a run's dictionary dump and outputs, the verify
// report, a session, a dictionary, the foods database) goes through a temporary or a lock file beside it.
// A writer killed with those files there leaves them; the next write of the same file removes them, and
// nothing else: a person's own files beside it, named like a temporary ("<name>.backup", "<name>.before",
// "<name>.copy01" after a dot), stay as they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "OstrelTestSupport.h"
#include "SettingsStore.h"
#include "SettingsStoreTestSupport.h"
#include "ZdIniFile.h"
#include "ZdKillAtWrite.h"
#include "dbWorkingCopy.h"
#include "opEditorContext.h"
#include "quDumpDictionary.h"
#include "quRunOutputs.h"
#include "quSession.h"

namespace {

namespace fs = std::filesystem;

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// One writer of a file: Begin makes the file's first version (and whatever the writer needs); Write writes it
// again, with something new each time it is called.
struct Writer {
  const char* name;
  std::string target;
  std::function<void()> begin;
  std::function<void()> write;
};

class dbEveryWriterLeftoversTest : public ostreltest::OstrelTest {
protected:
  testsupport::ScopedConfigHome config_;
};

TEST_F(dbEveryWriterLeftoversTest, TheNextWriteRemovesWhatAKilledWriterLeftAndKeepsAPersonsFiles) {
  const fs::path examples = fs::path(testsupport::SourceRoot()) / "examples";
  const std::string foods = (examples / "foods.csv").string();
  const std::string qdd = (examples / "example.qdd").string();
  const auto folder = [&](const char* name) {
    const fs::path path = dir_.path() / name;
    fs::create_directories(path);
    return path;
  };
  int round = 0;
  const std::string settingsKey = "Software\\Corvane, Inc.\\Quenda";
  std::unique_ptr<TEditorContext> editor;
  std::unique_ptr<TorvSession> session;
  std::unique_ptr<dbWorkingCopy> database;
  const std::string detail = (folder("dump") / "example.detail.txt").string();
  const std::string results = (folder("run") / "example.results.txt").string();
  const std::string report = (folder("report") / "example.verify.txt").string();
  const std::string dictionary = (folder("dictionary") / "example.qdd").string();
  const std::string sessionFile = (folder("session") / "study.qus").string();
  const std::string foodsCopy = (folder("database") / "foods.csv").string();

  const Writer writers[] = {
      {"the settings file", SettingsStore::KeyFileName(settingsKey.c_str()), [] {},
       [&] {
         SettingsStore store;
         ASSERT_TRUE(store.OpenKey(settingsKey.c_str(), true));
         store.WriteString("Last Session", ("study " + std::to_string(++round)).c_str());
         store.CloseKey();
       }},
      {"a run's dictionary dump", TDumpDictionary::GetDumpFileName(detail.c_str()), [] {},
       [&] {
         TDumpDictionary dump(detail.c_str(), ("data " + std::to_string(++round) + ".dat").c_str(), qdd.c_str(),
                              foods.c_str());
         dump.LoadFile();
       }},
      {"a run's outputs", results, [&] { testsupport::WriteFile(results, "earlier results\n"); },
       [&] {
         quRunOutputs outputs(results, "", "", false);
         testsupport::WriteFile(outputs.Written(quRunOutputs::kResults), "results " + std::to_string(++round) + "\n");
         outputs.Commit();
       }},
      {"the verify report", report,
       [&] {
         editor = std::make_unique<TEditorContext>();
         ASSERT_TRUE(editor->OpenDD(qdd.c_str(), foods.c_str(), nullptr));
       },
       [&] { editor->WriteVerifyReport(report.c_str(), static_cast<char>(++round % 3)); }},
      {"a dictionary", dictionary,
       [&] {
         fs::copy_file(qdd, dictionary, fs::copy_options::overwrite_existing);
         editor = std::make_unique<TEditorContext>();
         ASSERT_TRUE(editor->OpenDD(dictionary.c_str(), foods.c_str(), nullptr));
       },
       [&] {
         editor->GetDictionary()->GetSection("Questionnaire")->SetString("Description",
                                                                        ("Changed " + std::to_string(++round)).c_str());
         services_.answers = {orvAnswer::Yes};
         ASSERT_TRUE(editor->SaveQDDFile());
         services_.answers.clear();
       }},
      {"a session", sessionFile,
       [&] {
         session = std::make_unique<TorvSession>();
         session->SetFileName(QUESTIONNAIRE_FILE, "/data/example.dat", true);
         ASSERT_TRUE(session->Write(sessionFile.c_str()));
       },
       [&] {
         session->SetFileName(QUESTIONNAIRE_FILE, ("/data/changed" + std::to_string(++round) + ".dat").c_str(), true);
         services_.answers = {orvAnswer::Yes};
         ASSERT_EQ(session->Save(services_), orvSaveTarget::Replace);
         services_.answers.clear();
       }},
      {"the foods database", foodsCopy,
       [&] {
         testsupport::WriteFile(foodsCopy, ostreltest::kDatabase);
         database = std::make_unique<dbWorkingCopy>();
         database->Open(foodsCopy.c_str());
       },
       [&] {
         ++round;
         database->Save();
       }},
  };

  for (const Writer& writer : writers) {
    SCOPED_TRACE(writer.name);
    ASSERT_NO_FATAL_FAILURE(writer.begin());
    ASSERT_NO_FATAL_FAILURE(writer.write());
    const fs::path place = fs::path(writer.target).parent_path();
    const std::string name = fs::path(writer.target).filename().string();
    // A person's files beside it: a backup, the version before, a numbered copy, one named as the library's
    // temporaries were named before, and one named like a lock file of another program.
    const std::vector<std::string> persons = {"." + name + ".backup", "." + name + ".before", "." + name + ".copy01",
                                              "." + name + ".ABC123", "." + name + ".lock~"};
    for (const std::string& person : persons) testsupport::WriteFile((place / person).string(), "mine");
    const std::set<std::string> before = Names(place);

    // Killed at each of its writes in turn until it leaves something beside the file.
    std::set<std::string> left;
    for (int killAt = 1; killAt < 60 && left.empty(); ++killAt) {
      SCOPED_TRACE(killAt);
      const testsupport::KilledRun run = testsupport::RunKilledAtWrite(killAt, [&] { writer.write(); });
      if (run == testsupport::KilledRun::kNotTraceable) GTEST_SKIP() << "the system does not let a test trace";
      ASSERT_EQ(run, testsupport::KilledRun::kKilled) << "the writer ended without leaving anything beside the file";
      for (const std::string& now : Names(place))
        if (!before.count(now)) left.insert(now);
    }
    ASSERT_FALSE(left.empty());

    // The next write removes what the killed one left, and only that.
    ASSERT_NO_FATAL_FAILURE(writer.write());
    EXPECT_EQ(Names(place), before) << "left by the killed writer: " << testing::PrintToString(left);
    for (const std::string& person : persons) EXPECT_EQ(testsupport::ReadFile((place / person).string()), "mine");
    editor.reset();
    session.reset();
    database.reset();
  }
}

}  // namespace
