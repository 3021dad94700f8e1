/*
 * Implements the transaction's index hooks: GetNextIndex walks a file's fields to find the indexed
 * ones, AddAction makes every indexed field's index follow one record change, and RecordAction is
 * an empty hook. Each step runs inside ZdTraced under the class name.
 */
#include "ZdTransaction.h"

#include "ZdException.h"
#include "ZdFile.h"

namespace {
constexpr char kClass[] = "ZdTransaction";
}  // namespace

ZdTransaction::ZdTransaction(ZdFile* file) : file_(file) {
  // The null check raises inside the trace, so no transaction exists without its file.
  if (!file)
    ZdTraced("ZdTransaction()", kClass, [] { ZdGenerateException("ZdTransaction must know who created it.", kClass); });
}

ZdIndex* ZdTransaction::GetNextIndex(ZdFile& file, int16_t& position) {
  return ZdTraced("GetNextIndex()", kClass, [&]() -> ZdIndex* {
    const int16_t count = file.GetNumFields();
    // Counting in 32 bits lets position -1 start at field 0 and keeps position + 1 from wrapping
    // at the int16 limit.
    for (int32_t k = static_cast<int32_t>(position) + 1; k < count; ++k) {
      if (file.FieldGetInfo(static_cast<int16_t>(k))->GetIndexCount() > 0) {
        position = static_cast<int16_t>(k);
        return file.GetIndex(position, true);
      }
    }
    // Position equal to the count marks the end, so a further call returns null at once.
    position = count;
    return nullptr;
  });
}

void ZdTransaction::AddAction(ZdFile& file, char code, int32_t n, ZdFileRecord* record, bool apply) {
  ZdTraced("AddAction()", kClass, [&] {
    if (!apply) return;
    // Without a record, the file's current record supplies the values.
    ZdFileRecord* source = record ? record : file.GetCurrentRecord();
    for (int16_t k = 0; k < file.GetNumFields(); ++k) {
      const ZdField& field = *file.FieldGetInfo(k);
      if (field.GetIndexCount() <= 0) continue;
      switch (code) {
        case 1:
        case 3:
          // A blob field's index is dropped rather than given the value.
          if (field.GetType() == 'B') {
            file.DropBlobIndex(k);
          } else {
            file.IndexInsertRecord(k, n, file.FieldValue(*source, k));
          }
          break;
        case 2:
          file.IndexDeleteRecord(k, n);
          break;
        case 4:
          if (field.GetType() == 'B') {
            file.DropBlobIndex(k);
            break;
          }
          file.IndexUpdateRecord(k, n, file.FieldValue(*source, k));
          break;
        default:
          break;
      }
    }
  });
}

// Does nothing here; a subclass may override it.
void ZdTransaction::RecordAction(ZdFile&, char, int32_t) {}
