// Save when the database on disk is not what this session read or last wrote: two sessions on one file,
// a file changed or removed by hand, a file made read-only. Nothing is replaced without a word; every
// database written is loaded by the analysis.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "OstrelTestSupport.h"
#include "SaveRace.h"
#include "dbChecks.h"
#include "dbMainModel.h"
#include "dbWorkingCopy.h"

namespace {

namespace fs = std::filesystem;
using ostreltest::kDatabase;
using ostreltest::kGramHeader;

// One session of the database editor: its working copy and recent list.
struct Session {
  dbWorkingCopy copy;
  dbMRUList mru;
};

class dbSaveCheckTest : public ostreltest::OstrelTest {
protected:
  void SetUp() override {
    OstrelTest::SetUp();
    user_ = Write("foods.csv", kDatabase);
  }
  void TearDown() override {
    ::chmod(user_.c_str(), 0644);
  }

  void Open(Session& session) {
    dbDatabaseLists lists;
    ASSERT_TRUE(dbOpenDatabase(session.copy, session.mru, user_.c_str(), lists, nullptr));
  }
  // Adds food 3 in the session's working copy, as Define New Food does.
  void AddFood(Session& session) {
    const std::string grams = Write("grams.csv", std::string(kGramHeader) + "3,Egg,2,0,0,50\n3,Egg,2,0,1,100\n");
    const std::string nutrients = Write("nutrients.csv", "Food ID,Energy\n3,150\n");
    ASSERT_TRUE(dbDefineFoodOK(session.copy.GetWorkingName(), grams.c_str(), nutrients.c_str()).changed);
    session.copy.SetSaved(false);
  }
  // Gives food 2 new values in the session's working copy, as the nutrient dialog does.
  void ChangeBread(Session& session) {
    const std::string nutrients = Write("bread.csv", "Food ID,Energy,Fat\n2,300,5\n");
    ASSERT_TRUE(dbNutrientOK(session.copy.GetWorkingName(), nutrients.c_str()).changed);
    session.copy.SetSaved(false);
  }
  std::string Working(const Session& session) const { return Read(session.copy.GetWorkingName().GetCString()); }

  std::string user_;
};

TEST_F(dbSaveCheckTest, ASaveOverAnotherSessionsSaveAsksAndDoesWhatTheAnswerSays) {
  // Two sessions open one database; the first adds a food and saves, then the second saves its own
  // change, which once wrote over the first one's food without a word.
  const std::string changedByOther = "has been changed by another program or session since it was opened here.";
  const std::string elsewhere = dir_.file("second.csv");
  const struct {
    const char* name;
    std::vector<orvAnswer> answers;
    std::vector<std::string> picked;  // Save As picker
    bool saved;
    bool userHoldsSecond;  // else the first session's version stays
    bool savedElsewhere;
  } cases[] = {
      {"cancel", {orvAnswer::Cancel}, {}, false, false, false},
      {"replace", {orvAnswer::Yes}, {}, true, true, false},
      {"save elsewhere", {orvAnswer::No}, {elsewhere}, true, false, true},
      {"save elsewhere, picker cancelled", {orvAnswer::No}, {""}, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::WriteFile(user_, kDatabase);
    fs::remove(elsewhere);
    Session first;
    Session second;
    Open(first);
    Open(second);
    AddFood(first);
    ChangeBread(second);
    const std::string firstVersion = Working(first);
    const std::string secondVersion = Working(second);

    // The first save finds the file as its session read it: no question.
    services_.messages.clear();
    ASSERT_TRUE(dbSave(first.copy, first.mru));
    EXPECT_TRUE(services_.messages.empty());
    ASSERT_EQ(firstVersion, Read(user_));

    services_.fileDialogs.clear();
    services_.answers.assign(c.answers.begin(), c.answers.end());
    services_.pickedPaths.assign(c.picked.begin(), c.picked.end());
    EXPECT_EQ(c.saved, dbSave(second.copy, second.mru));
    ASSERT_EQ(1u, services_.messages.size());
    const orvShownMessage& asked = services_.messages[0];
    EXPECT_EQ("Save", asked.caption);
    EXPECT_EQ(0u, asked.text.find(user_ + " " + changedByOther)) << asked.text;
    EXPECT_EQ(orvButtons::YesNoCancel, asked.buttons);
    EXPECT_EQ(orvAnswer::Cancel, asked.defaultButton);
    EXPECT_EQ(c.picked.size(), services_.fileDialogs.size());

    EXPECT_EQ(c.saved, second.copy.IsSaved());
    EXPECT_EQ(c.userHoldsSecond ? secondVersion : firstVersion, Read(user_));
    EXPECT_EQ(c.savedElsewhere, fs::exists(elsewhere));
    EXPECT_EQ(c.savedElsewhere ? elsewhere : user_, second.copy.GetDatabaseName().GetCString());
    ExpectTheAnalysisLoads(user_);
    if (c.savedElsewhere) {
      EXPECT_EQ(secondVersion, Read(elsewhere));
      ExpectTheAnalysisLoads(elsewhere);
    }
    // What a session wrote is what it last knows of the file: its next save asks nothing.
    if (c.saved) {
      services_.messages.clear();
      second.copy.SetSaved(false);
      EXPECT_TRUE(dbSave(second.copy, second.mru));
      EXPECT_TRUE(services_.messages.empty());
    }
  }
}

TEST_F(dbSaveCheckTest, AFileChangedOrRemovedByHandIsAskedAboutAndAReadOnlyOneGoesToSaveAs) {
  const std::string elsewhere = dir_.file("elsewhere.csv");
  const std::string byHand = std::string(kDatabase) + "3,\"By hand\",0,2,0,10,1.00,1.00\n3,\"By hand\",0,2,1,20,2.00,2.00\n";
  const struct {
    const char* name;
    void (*touch)(const std::string& path, const std::string& byHand);
    orvAnswer answer;
    const char* told;  // the start of the box's text after the path
    orvButtons buttons;
    bool replaced;
  } cases[] = {
      {"changed by hand, replaced", [](const std::string& p, const std::string& b) { testsupport::WriteFile(p, b); },
       orvAnswer::Yes, " has been changed by another program or session", orvButtons::YesNoCancel, true},
      {"removed by hand, written anew", [](const std::string& p, const std::string&) { fs::remove(p); },
       orvAnswer::Yes, " has been removed or renamed by another program or session", orvButtons::YesNoCancel, true},
      {"made read-only", [](const std::string& p, const std::string&) { ::chmod(p.c_str(), 0444); }, orvAnswer::OK,
       " is read-only.", orvButtons::OK, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::chmod(user_.c_str(), 0644);
    testsupport::WriteFile(user_, kDatabase);
    fs::remove(elsewhere);
    Session session;
    Open(session);
    AddFood(session);
    const std::string version = Working(session);
    c.touch(user_, byHand);
    const std::string onDisk = fs::exists(user_) ? Read(user_) : "";

    services_.messages.clear();
    services_.fileDialogs.clear();
    services_.answers = {c.answer};
    // A read-only file is not asked about: it goes to Save As.
    services_.pickedPaths = {c.replaced ? "" : elsewhere};
    EXPECT_TRUE(dbSave(session.copy, session.mru));
    ASSERT_EQ(1u, services_.messages.size());
    EXPECT_EQ("Save", services_.messages[0].caption);
    EXPECT_EQ(0u, services_.messages[0].text.find(user_ + c.told)) << services_.messages[0].text;
    EXPECT_EQ(c.buttons, services_.messages[0].buttons);
    EXPECT_EQ(c.replaced ? 0u : 1u, services_.fileDialogs.size());
    EXPECT_EQ(c.replaced ? version : onDisk, fs::exists(user_) ? Read(user_) : "");
    const std::string saved = c.replaced ? user_ : elsewhere;
    EXPECT_EQ(version, Read(saved));
    EXPECT_EQ(saved, session.copy.GetDatabaseName().GetCString());
    ExpectTheAnalysisLoads(saved);
  }
}

TEST_F(dbSaveCheckTest, EveryRoadToSaveGoesByTheSameRule) {
  // The question about unsaved changes, and Save As onto the database's own file, check the file as Save
  // does; Save As to a read-only file is told and shows the picker again.
  const std::string readOnly = Write("locked.csv", "Food ID,Name,Age Group,Sex,Size,Gram Weight,Energy\n");
  ::chmod(readOnly.c_str(), 0444);
  const std::string freeFile = dir_.file("freeFile.csv");
  fs::create_directory(dir_.path() / "links");
  const std::string link = (dir_.path() / "links" / "mine.csv").string();
  fs::create_symlink(user_, link);
  const std::string dotted = (dir_.path() / "." / "foods.csv").string();
  const struct {
    const char* name;
    bool (*save)(dbWorkingCopy&, dbMRUList&);
    std::vector<orvAnswer> answers;
    std::vector<std::string> picked;
    std::vector<std::string> captions;  // of the boxes, in order
    bool result;
    bool userChanged;
  } cases[] = {
      {"unsaved changes: yes, then cancel the replace", CheckToSave, {orvAnswer::Yes, orvAnswer::Cancel}, {},
       {"Confirm", "Save"}, false, false},
      {"unsaved changes: yes, then replace", CheckToSave, {orvAnswer::Yes, orvAnswer::Yes}, {}, {"Confirm", "Save"},
       true, true},
      {"save as onto its own file: cancel", MySaveAs, {orvAnswer::Cancel}, {"USER"}, {"Save"}, false, false},
      {"save as onto its own file spelt another way: cancel", MySaveAs, {orvAnswer::Cancel}, {"USER, SPELT ./"},
       {"Save"}, false, false},
      {"save as onto a link to its own file: cancel", MySaveAs, {orvAnswer::Cancel}, {"LINK"}, {"Save"}, false,
       false},
      {"save as to a read-only file, then to another", MySaveAs, {}, {readOnly, freeFile}, {"Save"}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::WriteFile(user_, kDatabase);
    fs::remove(freeFile);
    Session session;
    Open(session);
    AddFood(session);
    const std::string version = Working(session);
    // Another session's change of the database since this one opened it.
    const std::string other = std::string(kDatabase) + "3,\"Other\",0,2,0,1,0.00,0.00\n3,\"Other\",0,2,1,2,0.00,0.00\n";
    testsupport::WriteFile(user_, other);

    services_.messages.clear();
    services_.fileDialogs.clear();
    services_.answers.assign(c.answers.begin(), c.answers.end());
    services_.pickedPaths.clear();
    for (const std::string& p : c.picked)
      services_.pickedPaths.push_back(p == "USER" ? user_ : p == "USER, SPELT ./" ? dotted : p == "LINK" ? link : p);
    EXPECT_EQ(c.result, c.save(session.copy, session.mru));
    std::vector<std::string> captions;
    for (const orvShownMessage& m : services_.messages) captions.push_back(m.caption);
    EXPECT_EQ(c.captions, captions);
    EXPECT_EQ(c.userChanged ? version : other, Read(user_));
    EXPECT_EQ(c.picked.size(), services_.fileDialogs.size());
    if (!c.picked.empty() && c.picked.back() == freeFile && !services_.messages.empty()) {
      EXPECT_EQ(0u, services_.messages[0].text.find(readOnly + " is read-only.")) << services_.messages[0].text;
      EXPECT_EQ(version, Read(freeFile));
      ExpectTheAnalysisLoads(freeFile);
    }
    EXPECT_EQ("Food ID,Name,Age Group,Sex,Size,Gram Weight,Energy\n", Read(readOnly));
    ExpectTheAnalysisLoads(user_);
  }
  ::chmod(readOnly.c_str(), 0644);
}

// Two sessions as two processes, each with its own change, saving within a few milliseconds of each other:
// the later save is asked about the earlier one's change, never replaces it without a word, and the file
// holds the earlier one's version whole, as the analysis loads it.
TEST_F(dbSaveCheckTest, OfTwoSavesAtOnceTheLaterIsAskedAndNoChangeIsLostSilently) {
  const std::string changes[2] = {"Food ID,Energy\n1,70\n", "Food ID,Energy\n2,90\n"};
  const auto session = [&](int who, const std::function<void()>& ready) -> char {
    orvScriptedWindowServices services;
    services.answers = {orvAnswer::Cancel};
    orvWindowServicesScope scope(services);
    Session mine;
    dbDatabaseLists lists;
    if (!dbOpenDatabase(mine.copy, mine.mru, user_.c_str(), lists, nullptr)) return testsupport::kOtherOutcome;
    const std::string change = Write("change" + std::to_string(who) + ".csv", changes[who]);
    if (!dbNutrientOK(mine.copy.GetWorkingName(), change.c_str()).changed) return testsupport::kOtherOutcome;
    mine.copy.SetSaved(false);
    testsupport::WriteFile(dir_.file("version" + std::to_string(who) + ".csv"), Working(mine));
    ready();
    const bool saved = dbSave(mine.copy, mine.mru);
    return testsupport::SaveOutcomeOf(services, saved);
  };
  for (unsigned round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    testsupport::WriteFile(user_, kDatabase);
    const std::array<char, 2> outcomes = testsupport::RaceTwoSaves(round, 2000, session);
    const std::string shown(outcomes.begin(), outcomes.end());
    ASSERT_TRUE(shown == "SA" || shown == "AS") << shown;
    const int saver = shown == "SA" ? 0 : 1;
    const std::string version = dir_.file("version" + std::to_string(saver) + ".csv");
    ASSERT_EQ(Read(version), Read(user_));
    // The analysis reads the saver's change (its food's energy) from the file, the other food as it was.
    const std::string original = Write("original.csv", kDatabase);
    const auto energy = [&](const std::string& path, int16_t food) {
      return TORVDatabase(path.c_str(), dir_.file("none.ini").c_str(), nullptr).GetNutrient(food, 0, 2, 0, 1);
    };
    const int16_t changed = static_cast<int16_t>(saver + 1);
    const int16_t untouched = static_cast<int16_t>(2 - saver);
    EXPECT_EQ(energy(version, changed), energy(user_, changed));
    EXPECT_NE(energy(original, changed), energy(user_, changed));
    EXPECT_EQ(energy(original, untouched), energy(user_, untouched));
  }
}

}  // namespace
