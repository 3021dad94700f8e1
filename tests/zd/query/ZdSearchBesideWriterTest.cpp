// Searches of the query language over a clustered file read beside a writer of another process. The writer
// adds, removes and changes records in every transaction (leaves split and merge, the count moves at each
// commit) and notes, after each commit, what every statement must select then. Reader processes search
// the file again and again, alone and related to a second file: each answer must be the answer of some
// commit, and the only failure a reader may meet says that the file is being changed by another process;
// once the writer has made its last commit, every search answers as of that commit.
// Within one process, a reader file object searched after another object committed answers as of the new
// commit, and a narrowing search of a selection taken before is refused as a change by another writer; each
// refusal names who changed the table as far as this program can tell.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../records/ZdFakeProgress.h"
#include "../records/ZdFixedTestRecord.h"
#include "PADFile.h"
#include "../filetypes/PADTestSupport.h"
#include "../filetypes/ZdWriterPacing.h"
#include "QueryTestSupport.h"
#include "TXDFile.h"
#include "ZdRaised.h"

namespace {

using querytest::Members;
using querytest::Records;

constexpr int32_t kReadWrite = ZDIO_OPEN_READ | ZDIO_OPEN_WRITE;
constexpr char kChanging[] = "is being changed by another process";

// What the table holds for a key: N and GROUP.
struct Values {
  int32_t n = 0;
  std::string group;
};
using Model = std::map<std::string, Values>;  // in key order, as the record numbers

// A statement and what it selects of a table's records, by record number, computed from the model. A
// related statement searches the tree of the table and the groups file (the table's GROUP related to the
// groups' GROUP) and carries its answer to the table.
struct Statement {
  const char* text;
  bool related;
  std::function<bool(const std::string& key, const Values& values)> selects;
};

// Groups g0 .. g9; the groups file labels the odd ones "odd", the others "even".
bool OddGroup(const std::string& group) { return (group.back() - '0') % 2 == 1; }

const std::vector<Statement>& Statements() {
  static const std::vector<Statement> statements = {
      // the key field
      {"{KEY} >= k03000 AND {KEY} < k06000", false,
       [](const std::string& key, const Values&) { return key >= "k03000" && key < "k06000"; }},
      // the indexed field
      {"{GROUP} = g3", false, [](const std::string&, const Values& v) { return v.group == "g3"; }},
      // a field without an index
      {"{N} < 20", false, [](const std::string&, const Values& v) { return v.n < 20; }},
      // an indexed leaf that decides for its scanned sibling, negated
      {"{GROUP} = g1 OR NOT {N} < 90", false,
       [](const std::string&, const Values& v) { return v.group == "g1" || v.n >= 90; }},
      // the groups file's answer carried to the table through its indexed GROUP
      {"{Groups.LABEL} = odd", true, [](const std::string&, const Values& v) { return OddGroup(v.group); }},
  };
  return statements;
}

std::string Answer(const Records& records) {
  std::string text = std::to_string(records.size()) + ":";
  for (int32_t n : records) text += std::to_string(n) + ",";
  return text;
}

std::string Expected(const Model& model, const Statement& statement) {
  Records records;
  int32_t n = 0;
  for (const auto& [key, values] : model) {
    ++n;
    if (statement.selects(key, values)) records.push_back(n);
  }
  return Answer(records);
}

void Fill(ZdFileRecord& record, const std::string& key, const Values& values) {
  record.Clear();
  record.PutAlpha(0, key.c_str());
  record.PutLong(1, values.n);
  record.PutAlpha(2, values.group.c_str());
  record.PutAlpha(3, ("note of " + key).c_str());
}

std::string KeyText(int k) {
  char text[16];
  std::snprintf(text, sizeof text, "k%05d", k);
  return text;
}

Values RandomValues(std::mt19937& random) {
  return {static_cast<int32_t>(random() % 100), "g" + std::to_string(random() % 10)};
}

// The grouped table (padtest::CreateGroupedTable) holding the model's records.
void CreateTable(const std::string& path, const Model& model) {
  auto next = model.begin();
  padtest::CreateGroupedTable(path, [&](ZdFileRecord& record) {
    if (next == model.end()) return false;
    Fill(record, next->first, next->second);
    ++next;
    return true;
  });
}

Model StartingModel(uint32_t seed, int count) {
  std::mt19937 random(seed);
  Model model;
  while (static_cast<int>(model.size()) < count) model[KeyText(static_cast<int>(random() % 10000))] = RandomValues(random);
  return model;
}

constexpr int kLeastRounds = 40;  // the writer's transactions at the least, however long they take

// Transactions for as long as pacing says (kLeastRounds at the least), each adding, removing and changing a
// few records at random places; after each commit the expected answer of every statement is noted, and
// written to log at the end (one line per statement and commit: its number, a blank, the answer), the
// model's first commit's answers too.
[[noreturn]] void Writer(const std::string& path, const std::string& log, Model model, uint32_t seed,
                         zdtest::WriterPacing& pacing) {
  int status = 0;
  try {
    std::string noted;
    auto note = [&] {
      for (size_t s = 0; s < Statements().size(); ++s)
        noted += std::to_string(s) + " " + Expected(model, Statements()[s]) + "\n";
    };
    note();
    PADFileClustered file(path.c_str(), kReadWrite);
    std::mt19937 random(seed);
    std::unique_ptr<ZdFileRecord> record(file.GetNewRecord()), out(file.GetNewRecord());
    for (int round = 0; round < kLeastRounds || pacing.WriterGoesOn(); ++round) {
      ZdTransaction* t = file.BeginTransaction(true);
      const int adds = 1 + static_cast<int>(random() % 6), removes = 1 + static_cast<int>(random() % 6);
      for (int i = 0; i < adds; ++i) {
        const std::string key = KeyText(static_cast<int>(random() % 10000));
        if (model.count(key)) continue;
        model[key] = RandomValues(random);
        Fill(*record, key, model[key]);
        file.DataAdd(record.get());
      }
      for (int i = 0; i < removes && model.size() > 50; ++i) {
        auto at = model.begin();
        std::advance(at, static_cast<long>(random() % model.size()));
        Fill(*record, at->first, at->second);
        file.DataRemove(record.get(), out.get());
        model.erase(at);
      }
      for (int i = 0; i < 3; ++i) {
        auto at = model.begin();
        std::advance(at, static_cast<long>(random() % model.size()));
        at->second = RandomValues(random);
        Fill(*record, at->first, at->second);
        file.DataUpdate(record.get());
      }
      file.EndTransaction(t);
      note();
      // A pause now and then, in which a search can read one commit all through.
      if (round % 3 == 2) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    file.Close();
    std::ofstream(log, std::ios::binary) << noted;
  } catch (const ZdException& e) {
    std::fprintf(stderr, "writer: %s\n", e.GetErrorMessage());
    status = 3;
  }
  pacing.WriterEnded();
  _exit(status);
}

// Opens the table (and the groups file) again and again while the writer is at work, then once more after
// its last commit, and searches with statements drawn at random; writes on the pipe one line per answer
// (the statement's number, a blank, the answer; "after " before those after the writer's last commit),
// "busy" for each search beside the writer told that the file is being changed, and "other " with every
// other failure (any failure after the writer's last commit among them).
[[noreturn]] void Reader(const std::string& path, const std::string& groups, int pipe, uint32_t seed,
                         zdtest::WriterPacing& pacing) {
  std::mt19937 random(seed);
  std::string report;
  long answered = 0;
  for (bool after = false; !after;) {
    after = !pacing.WriterAtWork();
    if (!after && report.size() >= 200000) {
      // Enough answers beside the writer: the reader waits for its last commit.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    try {
      PADFileClustered file(path.c_str(), ZDIO_OPEN_READ);
      TXDFile labels;
      labels.Open(groups.c_str(), ZDIO_OPEN_READ, nullptr, nullptr, nullptr);
      ZdRelateTree tree(&file);
      ZdRelateNode child(&labels);
      child.SetName("Groups");
      child.AddRelation("GROUP", "GROUP");
      tree.AddNode(tree.GetRoot()->GetName(), child);
      for (int i = 0; i < 10 && (after || pacing.WriterAtWork()); ++i) {
        const size_t s = random() % Statements().size();
        const Statement& statement = Statements()[s];
        try {
          if (statement.related)
            ZdSearchRelateTree(&tree, statement.text, tree.GetRoot()->GetName(), 0, nullptr);
          else
            ZdSearchFile(&file, statement.text, 0, nullptr);
          report += (after ? "after " : "") + std::to_string(s) + " " + Answer(Members(file.GetSelectionSet())) + "\n";
          if (!after) pacing.Answered(answered);
        } catch (const ZdException& e) {
          if (after || std::string(e.GetErrorMessage()).find(kChanging) == std::string::npos) throw;
          report += "busy\n";
        }
      }
    } catch (const ZdException& e) {
      const std::string message = e.GetErrorMessage();
      if (!after && message.find(kChanging) != std::string::npos)
        report += "busy\n";
      else
      {
        std::string path = e.GetCallpath();
        std::replace(path.begin(), path.end(), '\n', '/');
        report += "other " + message + " | " + path + "\n";
      }
    }
  }
  if (write(pipe, report.data(), report.size()) != static_cast<ssize_t>(report.size())) _exit(4);
  _exit(0);
}

class ZdSearchBesideWriterTest : public querytest::QueryTest {
protected:
  // Groups.txd: GROUP A(4), LABEL A(8); g0 .. g9 labelled "odd" or "even".
  std::string WriteGroups() {
    std::vector<std::vector<std::string>> rows;
    for (int g = 0; g < 10; ++g) rows.push_back({"g" + std::to_string(g), g % 2 ? "odd" : "even"});
    auto file = Open("Groups", {{"GROUP", 'A', 4, true}, {"LABEL", 'A', 8, false}}, rows);
    file->GetIndex(0, false);  // the index file written once, before any reader opens the file
    file->Close();
    return Path("Groups.txd");
  }
};

TEST_F(ZdSearchBesideWriterTest, EverySearchAnswersAsOfOneCommitOrIsToldTheFileIsBeingChanged) {
  const testsupport::TempDir memory(testsupport::MemoryFolder());
  const std::string path = memory.file("t.zdf"), log = memory.file("commits.txt");
  const std::string groups = WriteGroups();
  const Model start = StartingModel(5, 300);
  CreateTable(path, start);

  // The writer goes on until each reader has had five searches answered beside it.
  zdtest::WriterPacing pacing(3, 5, std::chrono::milliseconds(3000));
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) Writer(path, log, start, 17, pacing);
  std::vector<std::string> reports;
  for (const auto& [report, exitCode] :
       padtest::RunReaders({23u, 24u, 25u}, [&](uint32_t seed, int fd) { Reader(path, groups, fd, seed, pacing); })) {
    EXPECT_EQ(exitCode, 0);
    reports.push_back(report);
  }
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  // Every answer that some commit gives, by statement, and the answer of the last commit.
  std::vector<std::set<std::string>> committed(Statements().size());
  std::vector<std::string> last(Statements().size());
  {
    std::ifstream in(log, std::ios::binary);
    size_t s = 0;
    std::string answer;
    while (in >> s >> answer) {
      committed.at(s).insert(answer);
      last.at(s) = answer;
    }
  }
  ASSERT_FALSE(committed[0].empty());
  EXPECT_GT(committed[0].size(), 10u) << "the writer committed few changes";
  for (const std::string& report : reports) {
    std::istringstream lines(report);
    long answered = 0, answeredAfter = 0, busy = 0, wrong = 0;
    std::string line, wrongs, others;
    while (std::getline(lines, line)) {
      if (line == "busy") {
        ++busy;
      } else if (line.compare(0, 6, "other ") == 0) {
        others += line + "\n";
      } else {
        const bool after = line.compare(0, 6, "after ") == 0;
        if (after) line.erase(0, 6);
        const size_t s = std::stoul(line);
        const std::string answer = line.substr(line.find(' ') + 1);
        ++(after ? answeredAfter : answered);
        if (after ? answer != last.at(s) : !committed.at(s).count(answer)) {
          ++wrong;
          if (wrongs.size() < 1000) wrongs += Statements()[s].text + std::string(" -> ") + answer.substr(0, 60) + "\n";
        }
      }
    }
    EXPECT_EQ(wrong, 0) << "answers of no commit (or, after the last commit, not of it):\n" << wrongs;
    EXPECT_EQ(others.substr(0, 3000), "") << "failures other than a change in progress";
    EXPECT_GT(answered, 0) << busy << " searches told that the file is being changed";
    EXPECT_EQ(answeredAfter, 10) << "searches answered after the writer's last commit";
    std::printf("[ reader   ] %ld answers beside the writer, %ld wrong, told %ld times that the file is being "
                "changed\n",
                answered, wrong, busy);
  }
}

// One process: a reader file object opened before a writer object's commit that changed the count.
TEST_F(ZdSearchBesideWriterTest, AReaderSearchedAfterAnotherObjectsCommitAnswersAsOfThatCommit) {
  const std::string groups = WriteGroups();
  const std::string path = Path("t.zdf");
  Model model = StartingModel(7, 60);
  CreateTable(path, model);
  struct Case {
    const char* name;
    size_t statement;
    uint8_t mode;
    bool refresh;     // the reader refreshes after the commit, before the search
    bool refused;     // the narrowing search is refused as a change by another process
    bool kept = false;  // a search prepared and answered before the commit is searched again
  } cases[] = {
      {"key, replacing", 0, 0, false, false},
      {"index, replacing", 1, 0, false, false},
      {"scan, replacing", 2, 0, false, false},
      {"index and negated scan, replacing", 3, 0, false, false},
      {"related, replacing", 4, 0, false, false},
      {"scan, narrowing a selection of the commit before", 2, 1, false, true},
      {"related, narrowing a selection of the commit before", 4, 1, false, true},
      {"scan, narrowing after a refresh", 2, 1, true, false},
      {"index, narrowing after a refresh", 1, 1, true, false},
      {"index and negated scan, kept", 3, 0, false, false, true},
      {"related, kept", 4, 0, false, false, true},
  };
  std::mt19937 random(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Statement& statement = Statements()[c.statement];
    querytest::Checked([&] {
      PADFileClustered reader(path.c_str(), ZDIO_OPEN_READ);
      TXDFile labels;
      labels.Open(groups.c_str(), ZDIO_OPEN_READ, nullptr, nullptr, nullptr);
      ZdRelateTree tree(&reader);
      ZdRelateNode child(&labels);
      child.SetName("Groups");
      child.AddRelation("GROUP", "GROUP");
      const std::string root = tree.GetRoot()->GetName();
      tree.AddNode(root.c_str(), child);
      ZdSearchStump stump(&reader);
      std::unique_ptr<ZdSearch> kept;
      if (c.kept) {
        kept = std::make_unique<ZdSearch>(statement.related ? static_cast<ZdRelateTree*>(&tree) : &stump,
                                          statement.related ? root.c_str() : nullptr);
        kept->PrepareStatement(statement.text, c.mode);
        kept->Search(nullptr);
      }
      // The reader's selection: every other record.
      ZdSet& selection = reader.GetSelectionSet();
      for (int32_t n = 1; n <= selection.GetNumRecords(); n += 2) selection.SelectRecord(n, false);
      reader.CheckSystemSet();
      const Records before = Members(reader.GetSelectionSet());
      {
        PADFileClustered writer(path.c_str(), kReadWrite);
        std::unique_ptr<ZdFileRecord> record(writer.GetNewRecord()), out(writer.GetNewRecord());
        ZdTransaction* t = writer.BeginTransaction(true);
        for (int i = 0; i < 12; ++i) {
          const std::string key = KeyText(static_cast<int>(random() % 10000));
          if (model.count(key)) continue;
          model[key] = RandomValues(random);
          Fill(*record, key, model[key]);
          writer.DataAdd(record.get());
        }
        auto first = model.begin();
        Fill(*record, first->first, first->second);
        writer.DataRemove(record.get(), out.get());
        model.erase(first);
        writer.EndTransaction(t);
        writer.Close();
      }
      if (c.refresh) {
        reader.Refresh();
        ZdSet& fresh = reader.GetSelectionSet();
        for (int32_t n = 1; n <= fresh.GetNumRecords(); n += 2) fresh.SelectRecord(n, false);
        reader.CheckSystemSet();
      }
      const Records selected = Members(reader.GetSelectionSet());
      auto search = [&] {
        if (kept)
          kept->Search(nullptr);
        else if (statement.related)
          ZdSearchRelateTree(&tree, statement.text, root.c_str(), c.mode, nullptr);
        else
          ZdSearchFile(&reader, statement.text, c.mode, nullptr);
      };
      if (c.refused) {
        const ZdRaised raised = RaisedBy(search);
        EXPECT_NE(raised.message.find(kChanging), std::string::npos) << raised.message;
        EXPECT_EQ(Members(reader.GetSelectionSet()), before) << "the selection changed";
        return;
      }
      search();
      Records expected;
      int32_t n = 0;
      for (const auto& [key, values] : model) {
        ++n;
        const bool kept = c.mode == 0 || std::find(selected.begin(), selected.end(), n) != selected.end();
        if (kept && statement.selects(key, values)) expected.push_back(n);
      }
      EXPECT_EQ(Members(reader.GetSelectionSet()), expected);
      EXPECT_EQ(reader.GetRecordsInSelection(), static_cast<int32_t>(expected.size()));
    });
  }
}

// A reader refused because the table changed under it names who changed it: another file object of this
// program that has the table open for writing as such, never as another process; another process as such
// when no file object of this program ever had the table open for writing (it is made in a child here);
// and, when one did but closed it since, either of them. Each way the refusal comes: a narrowing search of
// a selection taken before, an index read of another count than the reader's, and a record counted before.
TEST_F(ZdSearchBesideWriterTest, ARefusalForAChangedTableNamesWhoChangedIt) {
  enum class Changer { kOpenHere, kClosedHere, kAnotherProcess };
  const struct Way {
    const char* name;
    std::function<void(PADFileClustered& reader)> before;  // under way when the change comes
    std::function<void(PADFileClustered& reader)> refused;
  } ways[] = {
      {"a narrowing search",
       [](PADFileClustered& reader) {
         ZdSet& selection = reader.GetSelectionSet();
         for (int32_t n = 1; n <= selection.GetNumRecords(); n += 2) selection.SelectRecord(n, false);
         reader.CheckSystemSet();
       },
       [](PADFileClustered& reader) { ZdSearchFile(&reader, "{N} < 20", 1, nullptr); }},
      {"an index of another count", [](PADFileClustered& reader) { reader.GetNumRecords(); },
       [](PADFileClustered& reader) { reader.GetIndex(2, false); }},
      {"a record counted before", [](PADFileClustered&) {},
       [](PADFileClustered& reader) {
         std::unique_ptr<ZdFileRecord> record(reader.GetNewRecord());
         reader.GotoRecord(reader.GetSystemSet().GetNumRecords(), record.get());
       }},
  };
  const struct Case {
    Changer changer;
    const char* named;
    const char* notNamed;
  } cases[] = {
      {Changer::kOpenHere, "another open of it in this program", "another process"},
      {Changer::kClosedHere, "another process or another open of it in this program", nullptr},
      {Changer::kAnotherProcess, "another process", "in this program"},
  };
  const Model model = StartingModel(11, 40);
  int tables = 0;
  for (const Way& way : ways) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(way.name) + ", " + c.named);
      const std::string path = Path("named" + std::to_string(tables++) + ".zdf");
      testsupport::RunInDyingChild([&] { CreateTable(path, model); });
      // The writer removes the first record and commits.
      auto change = [&](PADFileClustered& writer) {
        std::unique_ptr<ZdFileRecord> record(writer.GetNewRecord()), out(writer.GetNewRecord());
        ZdTransaction* t = writer.BeginTransaction(true);
        Fill(*record, model.begin()->first, model.begin()->second);
        writer.DataRemove(record.get(), out.get());
        writer.EndTransaction(t);
      };
      querytest::Checked([&] {
        PADFileClustered reader(path.c_str(), ZDIO_OPEN_READ);
        way.before(reader);
        std::unique_ptr<PADFileClustered> writer;
        if (c.changer == Changer::kAnotherProcess) {
          testsupport::RunInDyingChild([&] {
            PADFileClustered other(path.c_str(), kReadWrite);
            change(other);
          });
        } else {
          writer = std::make_unique<PADFileClustered>(path.c_str(), kReadWrite);
          change(*writer);
          if (c.changer == Changer::kClosedHere) writer.reset();
        }
        const ZdRaised raised = RaisedBy([&] { way.refused(reader); });
        ASSERT_TRUE(raised.raised) << "the change went unnoticed";
        EXPECT_NE(raised.message.find(c.named), std::string::npos) << raised.message;
        if (c.notNamed) {
          EXPECT_EQ(raised.message.find(c.notNamed), std::string::npos) << raised.message;
        }
      });
    }
  }
}

}  // namespace

namespace {

// A reader's search stopped during its scan raises the cancel, once, and leaves the selection as it was.
TEST_F(ZdSearchBesideWriterTest, AReadersSearchCancelledDuringItsScanChangesNoSelection) {
  const std::string path = Path("t.zdf");
  CreateTable(path, StartingModel(9, 2500));
  PADFileClustered reader(path.c_str(), ZDIO_OPEN_READ);
  ASSERT_TRUE(reader.GetReadsBesideWriter());
  reader.GetSelectionSet().Reset(reader.GetNumRecords(), false);
  reader.GetSelectionSet().SelectRecord(7, true);
  reader.CheckSystemSet();
  ZdFakeProgress stop(0);
  const ZdRaised raised = RaisedBy<ZdSearchCanceledException>([&] { ZdSearchFile(&reader, "{N} < 50", 0, &stop); });
  EXPECT_EQ(raised.message, "Search cancelled by used");
  EXPECT_EQ(Members(reader.GetSelectionSet()), (Records{7}));
  EXPECT_EQ(reader.GetRecordsInSelection(), 1);
  EXPECT_EQ(stop.questions, 1) << "the scan ran again after the cancel";
}

}  // namespace

namespace {

// A relate through a field that keeps no index is told so at once, whatever a writer beside the reader
// commits meanwhile: no commit mends it, so it is never told as a change by another process.
TEST_F(ZdSearchBesideWriterTest, ARelateThroughAFieldWithoutAnIndexIsToldSoBesideACommittingWriter) {
  const std::string groups = WriteGroups();
  const std::string path = Path("t.zdf");
  CreateTable(path, StartingModel(11, 40));
  // The reader and the tree are made before the writer starts: only the search runs beside its commits, so
  // a machine too busy to open beside them changes nothing here.
  PADFileClustered reader(path.c_str(), ZDIO_OPEN_READ);
  TXDFile labels;
  labels.Open(groups.c_str(), ZDIO_OPEN_READ, nullptr, nullptr, nullptr);
  ZdRelateTree tree(&reader);
  ZdRelateNode child(&labels);
  child.SetName("Groups");
  child.AddRelation("GROUP", "NOTE");  // NOTE keeps no index
  const std::string root = tree.GetRoot()->GetName();
  tree.AddNode(root.c_str(), child);
  std::atomic<bool> stop{false}, writing{false};
  std::thread writer([&] {
    PADFileClustered file(path.c_str(), kReadWrite);
    std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
    writing = true;
    for (int i = 0; !stop && i < 5000; ++i) {
      ZdTransaction* t = file.BeginTransaction(true);
      Fill(*record, KeyText(10000 + i), {i % 100, "g1"});
      file.DataAdd(record.get());
      file.EndTransaction(t);
    }
    file.Close();
  });
  while (!writing) std::this_thread::yield();
  const ZdRaised raised =
      RaisedBy([&] { ZdSearchRelateTree(&tree, "{Groups.LABEL} = odd", root.c_str(), 0, nullptr); });
  stop = true;
  writer.join();
  EXPECT_EQ(raised.message, "Field \"NOTE\" of \"" + path + "\" has no index");
}

}  // namespace
