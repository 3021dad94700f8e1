// The transaction the journal tests stop a writer in, over the records of the last commit.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "ZdFileTypeSupport.h"
#include "ZdKillAtWrite.h"

#include "ZdTableKinds.h"

namespace stoppedtransaction {

using namespace tablekinds;

// The records of the last commit before the transaction.
inline const Names kCommitted = Numbered("old", 40);

// The transaction the writer is killed in: a record rewritten, the first deleted (the rest moves, under the
// change's own journal), one appended.
inline void Transaction(ZdFile& file) {
  ZdTransaction* transaction = file.BeginTransaction(true);
  file.GotoRecord(5, nullptr);
  PutName(*file.GetCurrentRecord(), "changed");
  file.SaveRecord(transaction, nullptr);
  std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
  file.DataDelete(1, record.get());
  AppendNames(file, transaction, {"zulu"});
  file.EndTransaction(transaction);
  file.Close();
}

// A copy of the table made (its data and structure files) in folder, and a writer of it killed at write
// killAt of the transaction above (or of another given): the copy's data file's path, and how the run ended.
struct KilledCopy {
  std::string path;
  testsupport::KilledRun run;
};

inline KilledCopy KillInTransaction(const Kind& kind, const std::string& made, const std::string& folder, int killAt,
                                    void (*transaction)(ZdFile&) = Transaction) {
  namespace fs = std::filesystem;
  KilledCopy copy{folder + "/" + fs::path(made).filename().string(), testsupport::KilledRun::kFailed};
  fs::copy_file(made, copy.path);
  fs::copy_file(ZdWithExtension(made.c_str(), ".zds"), ZdWithExtension(copy.path.c_str(), ".zds"));
  copy.run = testsupport::RunKilledAtWrite(killAt, [&] { transaction(*Open(kind, copy.path, kReadWrite)); });
  return copy;
}

}  // namespace stoppedtransaction
