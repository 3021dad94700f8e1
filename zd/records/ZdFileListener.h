// Observers of a record file: ZdFileListener, the list a file announces to (ZdMultiFileListener), and
// checkpoints (ZdFileCheckPoint, ZdPlainFCheckPoint): a saved selection that expires at the first change.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "ZdArray.h"
#include "ZdSet.h"

class ZdFile;
class ZdFileRecord;

// Action codes passed to ActionHandler by the default event handlers.
enum : char {
  ZdActionRecordInserted = 0,
  ZdActionRecordDeleted = 1,
  ZdActionFileDestroyed = 2,
  ZdActionRecordModified = 3,
  ZdActionFileRefreshed = 4,
  ZdActionFileOpened = 5,
  ZdActionTransactionBegun = 6,
  ZdActionTransactionEnded = 7,
};

class ZdFileListener {
public:
  ZdFileListener() = default;
  // A copy is a new observer: it is in no list and starts active.
  ZdFileListener(const ZdFileListener&) {}
  ZdFileListener& operator=(const ZdFileListener&) { return *this; }
  // A listener still registered somewhere is a caller's error, but a destructor cannot raise it: it is
  // logged here, and owners that want it raised call ValidateReleased first.
  virtual ~ZdFileListener();

  // Raises "Reference count of ZdFileListener is %d at destruction" unless the listener is in no list.
  void ValidateReleased() const;

  // Simple events pass -1 as the record number.
  virtual void ActionHandler(ZdFile& file, char code, int32_t n);
  virtual void FLActivate(ZdFile& file);
  virtual void FLCheckSystemSet(ZdFile& file);
  virtual void FLClose(ZdFile& file);
  virtual void FLDeactivate(ZdFile& file);
  virtual void FLDestroy(ZdFile& file);
  virtual void FLLock(ZdFile& file, int32_t flags);
  virtual void FLOpen(ZdFile& file);
  virtual void FLRecordDeleted(ZdFile& file, int32_t n);
  virtual void FLRecordInserted(ZdFile& file, int32_t n);
  virtual void FLRecordModified(ZdFile& file, int32_t n);
  virtual void FLRefresh(ZdFile& file);
  virtual void FLUnlock(ZdFile& file, int32_t flags);
  // Told once the transaction has begun whole, and once it is committed (every file type's commit made, so
  // that another open of the table reads it); a transaction whose BeginTransaction or commit fails is not told.
  virtual void FLTransactionBegun(ZdFile& file);
  virtual void FLTransactionEnded(ZdFile& file);
  virtual void FLRecordRemoved(ZdFile& file, int32_t n, ZdFileRecord* record);
  virtual void FLRecordAdded(ZdFile& file, int32_t n, ZdFileRecord* record);
  virtual void FLRecordChanged(ZdFile& file, int32_t oldN, ZdFileRecord* oldRecord, int32_t newN,
                               ZdFileRecord* newRecord);

  // How many listener lists hold this listener.
  int32_t GetReferenceCount() const { return referenceCount_; }
  bool GetIsInactive() const { return inactive_; }
  void SetInactive(bool inactive) { inactive_ = inactive; }

private:
  friend class ZdMultiFileListener;

  bool inactive_ = false;
  int32_t referenceCount_ = 0;
};

// Takes listener off file's list of listeners. A failure is dropped: whoever lets go of a file (a destructor,
// a node giving up its file) has nobody to report it to.
void ZdStopListeningTo(ZdFile& file, ZdFileListener& listener) noexcept;

// The listener list of a file. It does not own its listeners; while deactivated it forwards nothing.
class ZdMultiFileListener : public ZdFileListener {
public:
  ZdMultiFileListener() = default;
  ZdMultiFileListener(const ZdMultiFileListener&) = delete;
  ZdMultiFileListener& operator=(const ZdMultiFileListener&) = delete;
  ~ZdMultiFileListener() override = default;

  // Counts the listener once more; it enters the list only once.
  void Add(ZdFileListener* listener);
  // Counts the listener once less and drops its entry; nothing when it is not in the list.
  void Remove(ZdFileListener* listener);

  int32_t GetNumListeners() const { return live_; }
  // The listener at a position of the list, in the order they were added.
  ZdFileListener* GetListener(int32_t index) const;

  void ActionHandler(ZdFile& file, char code, int32_t n) override;
  void FLActivate(ZdFile& file) override;
  void FLCheckSystemSet(ZdFile& file) override;
  void FLClose(ZdFile& file) override;
  void FLDeactivate(ZdFile& file) override;
  void FLDestroy(ZdFile& file) override;
  void FLLock(ZdFile& file, int32_t flags) override;
  void FLOpen(ZdFile& file) override;
  void FLRecordDeleted(ZdFile& file, int32_t n) override;
  void FLRecordInserted(ZdFile& file, int32_t n) override;
  void FLRecordModified(ZdFile& file, int32_t n) override;
  void FLRefresh(ZdFile& file) override;
  void FLUnlock(ZdFile& file, int32_t flags) override;
  void FLTransactionBegun(ZdFile& file) override;
  void FLTransactionEnded(ZdFile& file) override;
  void FLRecordRemoved(ZdFile& file, int32_t n, ZdFileRecord* record) override;
  void FLRecordAdded(ZdFile& file, int32_t n, ZdFileRecord* record) override;
  void FLRecordChanged(ZdFile& file, int32_t oldN, ZdFileRecord* oldRecord, int32_t newN,
                       ZdFileRecord* newRecord) override;

private:
  // Calls each listener from the last added to the first. An announcement reaches every listener that
  // was in the list when it began exactly once: while a walk runs, removed entries are only emptied (the
  // entries keep their positions) and new listeners go after the positions the walk visits. A listener
  // removed before its turn is not called (it may be gone by then).
  template <class Call>
  void Walk(const char* label, Call&& call);
  // Drops the entries emptied during walks, once no walk runs.
  void Compact();

  std::vector<ZdFileListener*> listeners_;  // null: removed during a walk
  int32_t live_ = 0;
  int32_t walking_ = 0;
};

// A saved state of a file that stays valid until the file changes; it watches the file to know when.
class ZdFileCheckPoint : public ZdFileListener, public ZdArrayPointerObject {
public:
  // Registers itself with the file.
  explicit ZdFileCheckPoint(ZdFile& file);
  // Same file and state; registers itself only while not expired.
  ZdFileCheckPoint(const ZdFileCheckPoint& other);
  ZdFileCheckPoint& operator=(const ZdFileCheckPoint&) = delete;
  // Unregisters itself while not expired.
  ~ZdFileCheckPoint() override;

  // Every change of the file expires the checkpoint.
  void FLClose(ZdFile& file) override;
  void FLDestroy(ZdFile& file) override;
  void FLOpen(ZdFile& file) override;
  void FLRefresh(ZdFile& file) override;
  void FLRecordRemoved(ZdFile& file, int32_t n, ZdFileRecord* record) override;
  void FLRecordAdded(ZdFile& file, int32_t n, ZdFileRecord* record) override;
  void FLRecordChanged(ZdFile& file, int32_t oldN, ZdFileRecord* oldRecord, int32_t newN,
                       ZdFileRecord* newRecord) override;

  virtual ZdFileCheckPoint* Clone() const = 0;
  // True once the file has changed since the checkpoint was taken.
  virtual bool GetIsModified() const { return modified_; }
  // Copies the saved record set into target.
  virtual void RestoreSet(ZdSet& target) = 0;
  // Puts the saved state back into the file (ZdFile::RestoreCheckPoint).
  virtual void Restore();

  ZdFile* GetFile() const { return file_; }
  // The commit of the table the saved selection was chosen at (ZdFile::GetSelectionCommit when it was
  // taken; empty when it followed the table).
  const std::optional<uint64_t>& GetSelectionCommit() const { return selectionCommit_; }

protected:
  // Expires the checkpoint: it leaves the file's listener list for good.
  void SetModified(ZdFile& file);

private:
  ZdFile* file_;
  bool modified_ = false;
  std::optional<uint64_t> selectionCommit_;
};

// A checkpoint of the file's selection.
class ZdPlainFCheckPoint : public ZdFileCheckPoint {
public:
  // Saves a copy of the file's selection (GetSelectionSet, which also forgets the position in it).
  explicit ZdPlainFCheckPoint(ZdFile& file);
  ZdPlainFCheckPoint(const ZdPlainFCheckPoint& other) = default;
  ~ZdPlainFCheckPoint() override = default;

  ZdFileCheckPoint* Clone() const override { return new ZdPlainFCheckPoint(*this); }
  void RestoreSet(ZdSet& target) override { target = selection_; }

  const ZdSet& GetSavedSelection() const { return selection_; }

private:
  ZdSet selection_;
};
