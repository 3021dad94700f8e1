// The transaction the journal tests stop a writer in, over the records of the last commit.
#pragma once

#include <memory>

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

}  // namespace stoppedtransaction
