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

// A copy of the table made (its data and structure files) in folder: the copy's data file's path.
inline std::string CopyTableInto(const std::string& made, const std::string& folder) {
  namespace fs = std::filesystem;
  const std::string path = folder + "/" + fs::path(made).filename().string();
  fs::copy_file(made, path);
  fs::copy_file(ZdWithExtension(made.c_str(), ".zds"), ZdWithExtension(path.c_str(), ".zds"));
  return path;
}

// Whether the table at path has an undo journal that holds a transaction.
inline bool HoldsATransaction(const std::string& path) {
  namespace fs = std::filesystem;
  const std::string undo = ZdUndoJournalName(path.c_str());
  return fs::exists(undo) && ZdUndoJournalHoldsTransaction(static_cast<int64_t>(fs::file_size(undo)));
}

// A copy of the table made in folder, and a writer of it killed at write killAt of the transaction above (or
// of another given): the copy's data file's path, and how the run ended.
struct KilledCopy {
  std::string path;
  testsupport::KilledRun run;
};

inline KilledCopy KillInTransaction(const Kind& kind, const std::string& made, const std::string& folder, int killAt,
                                    void (*transaction)(ZdFile&) = Transaction) {
  KilledCopy copy{CopyTableInto(made, folder), testsupport::KilledRun::kFailed};
  copy.run = testsupport::RunKilledAtWrite(killAt, [&] { transaction(*Open(kind, copy.path, kReadWrite)); });
  return copy;
}

}  // namespace stoppedtransaction
