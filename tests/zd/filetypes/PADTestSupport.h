// What the tests of clustered PAD files share: the open flags of a writer, the key of a record whose key
// is a text field 0 of at most 8 bytes, the keys of a file by record number, a record read back as a row,
// the check of a blob table's reference counts, a folder saved and put back, the structural checker for such files, and a writer
// process that dies with the file open.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../records/ZdFixedTestRecord.h"
#include "PADFile.h"
#include "ZdBlob.h"
#include "ZdBlobFile.h"
#include "ZdClusteredChecker.h"
#include "ZdException.h"
#include "ZdFileRecord.h"
#include "ZdIO.h"
#include "ZdKillAtWrite.h"
#include "ZdTransaction.h"

namespace padtest {

constexpr int32_t kReadWrite = ZDIO_OPEN_READ | ZDIO_OPEN_WRITE;

// A record of a table of KEY A(8), N I, NOTE A(1000): the key, its length and a note that names it.
inline void FillKeyNote(ZdFileRecord& record, const std::string& key) {
  record.Clear();
  record.PutAlpha(0, key.c_str());
  record.PutLong(1, static_cast<int32_t>(key.size()));
  record.PutAlpha(2, ("note of " + key).c_str());
}

// Creates a table of KEY A(8), N I, NOTE A(1000) at path (records of 1013 bytes, four to eight in a leaf,
// so that a few records split and free leaves), holding the records of keys, added in one transaction
// with indexing off.
inline void CreateKeyNoteTable(const std::string& path, const std::vector<std::string>& keys = {}) {
  auto fields = MakeTestFields({{"KEY", 'A', 8}, {"N", 'I', 4}, {"NOTE", 'A', 1000}});
  PADFileClustered maker;
  maker.PackFields(*fields);
  maker.Create(path.c_str(), *fields, 1, false);
  if (keys.empty()) return;
  PADFileClustered file(path.c_str(), kReadWrite);
  file.SetIndexingState(false);
  std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
  ZdTransaction* t = file.BeginTransaction(true);
  for (const std::string& key : keys) {
    FillKeyNote(*record, key);
    file.AppendRecord(t, record.get(), false);
  }
  file.EndTransaction(t);
}

// Creates a table of KEY A(8) (the primary key), N I, GROUP A(4) with an index, NOTE A(900) at path: eight
// records to a leaf at most. fill puts each record's values into the record it is given and says whether
// there was one; the records are added in one transaction with indexing on.
inline void CreateGroupedTable(const std::string& path, const std::function<bool(ZdFileRecord&)>& fill) {
  auto fields = MakeTestFields({{"KEY", 'A', 8}, {"N", 'I', 4}, {"GROUP", 'A', 4}, {"NOTE", 'A', 900}});
  TestField(*fields, 2).SetIndexCount(1);
  {
    PADFileClustered maker;
    maker.PackFields(*fields);
    maker.Create(path.c_str(), *fields, 1, false);
  }
  PADFileClustered file(path.c_str(), kReadWrite);
  std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
  ZdTransaction* t = file.BeginTransaction(true);
  while (fill(*record)) file.AppendRecord(t, record.get(), true);
  file.EndTransaction(t);
  file.Close();
}

// A reader process's report, as it wrote it on its pipe, and how it ended: its exit code, or -1 when a
// signal ended it (which fails the test).
struct ReaderReport {
  std::string text;
  int exitCode = -1;
};

// Forks a process for each seed that runs reader(seed, fd), which writes its report on fd and ends the
// process; then reads every report while the processes run and waits for each of them.
inline std::vector<ReaderReport> RunReaders(const std::vector<uint32_t>& seeds,
                                            const std::function<void(uint32_t seed, int fd)>& reader) {
  std::vector<std::pair<pid_t, int>> started;
  for (uint32_t seed : seeds) {
    int fds[2];
    if (pipe(fds) != 0) {
      ADD_FAILURE() << "no pipe for a reader";
      break;
    }
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      reader(seed, fds[1]);
      _exit(5);
    }
    close(fds[1]);
    if (pid < 0) {
      ADD_FAILURE() << "no reader process";
      close(fds[0]);
      break;
    }
    started.emplace_back(pid, fds[0]);
  }
  std::vector<ReaderReport> reports;
  for (const auto& [pid, fd] : started) {
    ReaderReport report;
    report.text = testsupport::ReadUntilClosed(fd);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status)) << "the reader died of signal " << WTERMSIG(status);
    if (WIFEXITED(status)) report.exitCode = WEXITSTATUS(status);
    reports.push_back(std::move(report));
  }
  return reports;
}

// A failure a reader process met: counted in changing when it says that the file is being changed by
// another process, or that a record was read before another holder changed the table, otherwise noted in
// other (up to some 1,500 characters).
inline void CountOrNote(const ZdException& e, long& changing, std::string& other) {
  const std::string message = e.GetErrorMessage();
  if (message.find("is being changed by another process") != std::string::npos ||
      message.find("changed the table, so its BLOB can no longer be read") != std::string::npos)
    ++changing;
  else if (other.size() < 1500)
    other += message + "\n";
}

// Writes a reader process's report on its pipe and ends the process.
[[noreturn]] inline void SendReport(int pipe, const std::string& report) {
  if (write(pipe, report.data(), report.size()) != static_cast<ssize_t>(report.size())) _exit(4);
  _exit(0);
}

inline std::string KeyOf(const ZdFileRecord& record) {
  char text[64];
  record.GetAlpha(0, text, sizeof text, true);
  return text;
}

// What a record of KEY A(8), N I and, in a table with blobs, DOC B(8) holds, as read back: key, number
// and the blob's text.
struct Row {
  std::string key;
  int32_t n = 0;
  std::string blob;
  bool operator==(const Row&) const = default;
};
using Rows = std::vector<Row>;

inline Row RowOf(ZdFileRecord& record, bool blobs) {
  Row row{KeyOf(record), record.GetLong(1), {}};
  if (blobs) {
    ZdBlob blob;
    record.GetBLOB(2, blob);
    row.blob.assign(static_cast<const char*>(blob.GetBuffer()), blob.GetBufferSize());
  }
  return row;
}

// Every blob in use counts the records that hold it (references: blob id to the records found holding
// it), and no record holds a blob that is not in use.
inline void ExpectBlobCounts(ZdBlobFile& table, std::map<int32_t, int32_t>& references) {
  for (int32_t id = 1; id <= table.GetNumDescriptors(); ++id) {
    const ZdBlobDescriptor& d = table.GetDescriptor(id);
    if (d.GetIsInUse()) {
      EXPECT_EQ(d.GetReferenceCount(), references[id]) << "blob " << id;
    } else {
      EXPECT_EQ(references.count(id), 0u) << "blob " << id << " is not in use";
    }
  }
}

// The keys of a file's records by record number, 1 to GetNumRecords.
inline std::vector<std::string> KeysByNumber(PADFileClustered& file) {
  std::vector<std::string> keys;
  std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
  for (int32_t i = 1; i <= file.GetNumRecords(); ++i) {
    file.GotoRecord(i, record.get());
    keys.push_back(KeyOf(*record));
  }
  return keys;
}

// The checker of a file keyed on a text field 0 of 8 bytes, for records of recordLength bytes.
inline ZdClusteredChecker TextKeyChecker(uint32_t recordLength) {
  return ZdClusteredChecker(
      [](const unsigned char* image) {
        std::string key(reinterpret_cast<const char*>(image), strnlen(reinterpret_cast<const char*>(image), 8));
        key.resize(8, '\0');
        return key;
      },
      recordLength, 8, {0});
}

// Copies the files of folder into its subfolder "saved", which it returns, for RestoreFolder to put back.
inline std::filesystem::path SaveFolder(const std::filesystem::path& folder) {
  const std::filesystem::path saved = folder / "saved";
  std::filesystem::create_directory(saved);
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.is_regular_file()) std::filesystem::copy_file(entry.path(), saved / entry.path().filename());
  return saved;
}

// Puts the files of folder back as SaveFolder saved them into saved.
inline void RestoreFolder(const std::filesystem::path& folder, const std::filesystem::path& saved) {
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.is_regular_file()) std::filesystem::remove(entry.path());
  for (const auto& entry : std::filesystem::directory_iterator(saved))
    std::filesystem::copy_file(entry.path(), folder / entry.path().filename());
}

// Runs body on the file at path, opened for writing, in a child process that ends with _exit once body
// has run, as a writer that dies then would: the file is never closed, and no destructor or buffered
// write of the child runs afterwards. The test fails unless the child got through body.
inline void InDyingWriter(const std::string& path, const std::function<void(PADFileClustered&)>& body) {
  testsupport::RunInDyingChild([&] { body(*new PADFileClustered(path.c_str(), kReadWrite)); });
}

}  // namespace padtest
