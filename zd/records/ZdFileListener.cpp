/*
 * Observer plumbing for record files. ZdFileListener gives every event a default that either does
 * nothing or forwards to ActionHandler, so a subclass can override only that one method.
 * ZdMultiFileListener fans each event out to the listeners it holds, and the checkpoints watch a
 * file until its first change. Add and Remove keep each listener's referenceCount_ in step with
 * the lists holding it, while Walk's walking_ counter and Compact let listeners leave or join a
 * list during delivery. A checkpoint registers with its file when built and leaves the file's list
 * at its first change or when destroyed.
 */
#include "ZdFileListener.h"

#include <cstdio>

#include "ZdException.h"
#include "ZdFile.h"

namespace {
constexpr char kListener[] = "ZdFileListener";
constexpr char kMulti[] = "ZdMultiFileListener";
}  // namespace

// ---------------------------------------------------------------------------------------------- listener

ZdFileListener::~ZdFileListener() {
  // A nonzero count here means some list still points at this object, which is about to dangle;
  // the count is only printed because raising from a destructor would terminate.
  if (referenceCount_ != 0)
    std::fprintf(stderr, "Reference count of ZdFileListener is %d at destruction\n", static_cast<int>(referenceCount_));
}

// Same test as the destructor, but raising, so an owner can stop before destroying a listener that
// a list still holds.
void ZdFileListener::ValidateReleased() const {
  if (referenceCount_ != 0)
    ZdGenerateException("Reference count of ZdFileListener is %d at destruction", kListener,
                        static_cast<int>(referenceCount_));
}

// These events have no ActionHandler code, so by default a listener ignores them.
void ZdFileListener::ActionHandler(ZdFile&, char, int32_t) {}
void ZdFileListener::FLActivate(ZdFile&) {}
void ZdFileListener::FLCheckSystemSet(ZdFile&) {}
void ZdFileListener::FLClose(ZdFile&) {}
void ZdFileListener::FLDeactivate(ZdFile&) {}
void ZdFileListener::FLLock(ZdFile&, int32_t) {}
void ZdFileListener::FLUnlock(ZdFile&, int32_t) {}

// The simple events forward to ActionHandler with their action code and -1 for the record number,
// so overriding ActionHandler alone is enough to see them.
void ZdFileListener::FLDestroy(ZdFile& file) {
  ZdTraced("FLDestroy()", kListener, [&] { ActionHandler(file, ZdActionFileDestroyed, -1); });
}

void ZdFileListener::FLOpen(ZdFile& file) {
  ZdTraced("FLOpen()", kListener, [&] { ActionHandler(file, ZdActionFileOpened, -1); });
}

void ZdFileListener::FLRecordDeleted(ZdFile& file, int32_t n) {
  ZdTraced("FLRecordDeleted()", kListener, [&] { ActionHandler(file, ZdActionRecordDeleted, n); });
}

void ZdFileListener::FLRecordInserted(ZdFile& file, int32_t n) {
  ZdTraced("FLRecordInserted()", kListener, [&] { ActionHandler(file, ZdActionRecordInserted, n); });
}

void ZdFileListener::FLRecordModified(ZdFile& file, int32_t n) {
  ZdTraced("FLRecordModified()", kListener, [&] { ActionHandler(file, ZdActionRecordModified, n); });
}

void ZdFileListener::FLRefresh(ZdFile& file) {
  ZdTraced("FLRefresh()", kListener, [&] { ActionHandler(file, ZdActionFileRefreshed, -1); });
}

void ZdFileListener::FLTransactionBegun(ZdFile& file) {
  ZdTraced("FLTransactionBegun()", kListener, [&] { ActionHandler(file, ZdActionTransactionBegun, -1); });
}

void ZdFileListener::FLTransactionEnded(ZdFile& file) {
  ZdTraced("FLTransactionEnded()", kListener, [&] { ActionHandler(file, ZdActionTransactionEnded, -1); });
}

// The record-aware events fall back to the plain ones and drop the record pointer, so a listener
// overriding only ActionHandler still hears about removals, additions and changes.
void ZdFileListener::FLRecordRemoved(ZdFile& file, int32_t n, ZdFileRecord*) { FLRecordDeleted(file, n); }

void ZdFileListener::FLRecordAdded(ZdFile& file, int32_t n, ZdFileRecord*) { FLRecordInserted(file, n); }

// Only the new position reaches FLRecordModified; the old position and both records are dropped.
void ZdFileListener::FLRecordChanged(ZdFile& file, int32_t, ZdFileRecord*, int32_t newN, ZdFileRecord*) {
  FLRecordModified(file, newN);
}

// ----------------------------------------------------------------------------------------- listener list

void ZdMultiFileListener::Add(ZdFileListener* listener) {
  // Refusing itself keeps an announcement from walking back into the same list without end.
  ZdTracedStd("Add()", kMulti, [&] {
    if (listener == this) ZdGenerateException("Cannot add ZdMultiFileListener to itself", kMulti);
    if (!listener) ZdGenerateException("Null pointer passed to Add()", kMulti);
    // Linear search; the list is unordered apart from insertion order, so GetListener and Walk see
    // listeners in the order Add first saw them.
    bool present = false;
    for (ZdFileListener* entry : listeners_)
      if (entry == listener) {
        present = true;
        break;
      }
    if (!present) {
      listeners_.push_back(listener);
      ++live_;
    }
    // Counted even when the listener was already present: adding the same listener twice gives
    // referenceCount_ 2, but live_ grows only once.
    ++listener->referenceCount_;
  });
}

void ZdMultiFileListener::Remove(ZdFileListener* listener) {
  // Only the first matching entry is handled, and a listener not in the list changes no count.
  ZdTraced("Remove()", kMulti, [&] {
    if (!listener) return;
    for (auto it = listeners_.begin(); it != listeners_.end(); ++it)
      if (*it == listener) {
        --listener->referenceCount_;
        --live_;
        // A running walk counts on the positions: the entry is emptied now and dropped after the walk.
        if (walking_ > 0)
          *it = nullptr;
        else
          listeners_.erase(it);
        // The entry is found and handled, so the search ends here; the iterator may be invalid
        // after erase.
        return;
      }
  });
}

ZdFileListener* ZdMultiFileListener::GetListener(int32_t index) const {
  return ZdTraced("GetListener()", kMulti, [&] {
    // seen counts only non-null entries, so indices match GetNumListeners: with entries [a, null,
    // b], index 1 gives b.
    int32_t seen = 0;
    for (ZdFileListener* entry : listeners_)
      if (entry && seen++ == index) return entry;
    // Reached for a negative index too, since seen never equals it.
    ZdGenerateException("Listener %d does not exist; the list holds %d", kMulti, static_cast<int>(index),
                        static_cast<int>(live_));
  });
}

void ZdMultiFileListener::Compact() {
  // live_ equal to the vector's size means no emptied entries remain, so nothing needs erasing;
  // during a walk, erasing would shift the positions the walk still relies on.
  if (walking_ > 0 || static_cast<size_t>(live_) == listeners_.size()) return;
  std::erase(listeners_, nullptr);
}

template <class Call>
void ZdMultiFileListener::Walk(const char* label, Call&& call) {
  // A deactivated list forwards nothing, and no guard is made, so walking_ is untouched.
  if (GetIsInactive()) return;
  // The guard keeps walking_ raised for the whole walk, even when a listener throws. Its
  // destructor compacts only after the outermost walk ends, because nested walks raise the count
  // again.
  struct WalkGuard {
    ZdMultiFileListener& list;
    explicit WalkGuard(ZdMultiFileListener& l) : list(l) { ++list.walking_; }
    ~WalkGuard() {
      --list.walking_;
      list.Compact();
    }
  } guard(*this);
  // The loop runs from the highest index down: with three entries it visits 2, 1, 0, and null
  // entries left by Remove are skipped.
  ZdTraced(label, kMulti, [&] {
    // Listeners added during the walk go beyond the count taken here; entries never move while it runs.
    for (size_t i = listeners_.size(); i-- > 0;)
      if (ZdFileListener* listener = listeners_[i]) call(*listener);
  });
}

void ZdMultiFileListener::ActionHandler(ZdFile& file, char code, int32_t n) {
  // Each override here only walks the list; the per-event logic lives in the held listeners.
  Walk("ActionHandler()", [&](ZdFileListener& l) { l.ActionHandler(file, code, n); });
}
void ZdMultiFileListener::FLActivate(ZdFile& file) {
  Walk("FLActivate()", [&](ZdFileListener& l) { l.FLActivate(file); });
}
void ZdMultiFileListener::FLCheckSystemSet(ZdFile& file) {
  Walk("FLCheckSystemSet()", [&](ZdFileListener& l) { l.FLCheckSystemSet(file); });
}
void ZdMultiFileListener::FLClose(ZdFile& file) {
  Walk("FLClose()", [&](ZdFileListener& l) { l.FLClose(file); });
}
void ZdMultiFileListener::FLDeactivate(ZdFile& file) {
  Walk("FLDeactivate()", [&](ZdFileListener& l) { l.FLDeactivate(file); });
}
void ZdMultiFileListener::FLDestroy(ZdFile& file) {
  Walk("FLDestroy()", [&](ZdFileListener& l) { l.FLDestroy(file); });
}
void ZdMultiFileListener::FLLock(ZdFile& file, int32_t flags) {
  Walk("FLLock()", [&](ZdFileListener& l) { l.FLLock(file, flags); });
}
void ZdMultiFileListener::FLOpen(ZdFile& file) {
  Walk("FLOpen()", [&](ZdFileListener& l) { l.FLOpen(file); });
}
void ZdMultiFileListener::FLRecordDeleted(ZdFile& file, int32_t n) {
  Walk("FLRecordDeleted()", [&](ZdFileListener& l) { l.FLRecordDeleted(file, n); });
}
void ZdMultiFileListener::FLRecordInserted(ZdFile& file, int32_t n) {
  Walk("FLRecordInserted()", [&](ZdFileListener& l) { l.FLRecordInserted(file, n); });
}
void ZdMultiFileListener::FLRecordModified(ZdFile& file, int32_t n) {
  Walk("FLRecordModified()", [&](ZdFileListener& l) { l.FLRecordModified(file, n); });
}
void ZdMultiFileListener::FLRefresh(ZdFile& file) {
  Walk("FLRefresh()", [&](ZdFileListener& l) { l.FLRefresh(file); });
}
void ZdMultiFileListener::FLUnlock(ZdFile& file, int32_t flags) {
  Walk("FLUnlock()", [&](ZdFileListener& l) { l.FLUnlock(file, flags); });
}
void ZdMultiFileListener::FLTransactionBegun(ZdFile& file) {
  Walk("FLTransactionBegun()", [&](ZdFileListener& l) { l.FLTransactionBegun(file); });
}
void ZdMultiFileListener::FLTransactionEnded(ZdFile& file) {
  Walk("FLTransactionEnded()", [&](ZdFileListener& l) { l.FLTransactionEnded(file); });
}
void ZdMultiFileListener::FLRecordRemoved(ZdFile& file, int32_t n, ZdFileRecord* record) {
  Walk("FLRecordRemoved()", [&](ZdFileListener& l) { l.FLRecordRemoved(file, n, record); });
}
void ZdMultiFileListener::FLRecordAdded(ZdFile& file, int32_t n, ZdFileRecord* record) {
  Walk("FLRecordAdded()", [&](ZdFileListener& l) { l.FLRecordAdded(file, n, record); });
}
void ZdMultiFileListener::FLRecordChanged(ZdFile& file, int32_t oldN, ZdFileRecord* oldRecord, int32_t newN,
                                          ZdFileRecord* newRecord) {
  Walk("FLRecordChanged()", [&](ZdFileListener& l) { l.FLRecordChanged(file, oldN, oldRecord, newN, newRecord); });
}

// Used where a failure cannot be reported, such as destructors; any exception from
// RemoveActionListener is swallowed.
void ZdStopListeningTo(ZdFile& file, ZdFileListener& listener) noexcept {
  try {
    file.RemoveActionListener(&listener);
  } catch (...) {
    // Nobody to report to.
  }
}

// ------------------------------------------------------------------------------------------- checkpoints

ZdFileCheckPoint::ZdFileCheckPoint(ZdFile& file) : file_(&file), selectionCommit_(file.GetSelectionCommit()) {
  // Registration comes last, after file_ and the selection commit are set, so the checkpoint is
  // fully formed before the file can send it events.
  file.AddActionListener(this);
}

ZdFileCheckPoint::ZdFileCheckPoint(const ZdFileCheckPoint& other)
    : ZdFileListener(other),
      ZdArrayPointerObject(other),
      file_(other.file_),
      modified_(other.modified_),
      selectionCommit_(other.selectionCommit_) {
  // An expired original has already left the file's list, and the copy shares its state, so it
  // stays out of the list as well.
  if (!modified_) file_->AddActionListener(this);
}

ZdFileCheckPoint::~ZdFileCheckPoint() {
  // Only an unexpired checkpoint is still in the file's list; the noexcept helper keeps a failing
  // removal from escaping the destructor.
  if (!modified_) ZdStopListeningTo(*file_, *this);
}

void ZdFileCheckPoint::SetModified(ZdFile& file) {
  ZdTraced("SetModified()", "ZdFileCheckPoint", [&] {
    // The flag is set before removal, so a re-entrant call made during RemoveActionListener
    // returns at once and removes nothing twice.
    if (modified_) return;
    modified_ = true;
    file.RemoveActionListener(this);
  });
}

// These events expire the checkpoint. Lock, unlock, activate, deactivate and transaction events
// keep the base class's defaults and leave it valid.
void ZdFileCheckPoint::FLClose(ZdFile& file) { SetModified(file); }
void ZdFileCheckPoint::FLDestroy(ZdFile& file) { SetModified(file); }
void ZdFileCheckPoint::FLOpen(ZdFile& file) { SetModified(file); }
void ZdFileCheckPoint::FLRefresh(ZdFile& file) { SetModified(file); }
void ZdFileCheckPoint::FLRecordRemoved(ZdFile& file, int32_t, ZdFileRecord*) { SetModified(file); }
void ZdFileCheckPoint::FLRecordAdded(ZdFile& file, int32_t, ZdFileRecord*) { SetModified(file); }
void ZdFileCheckPoint::FLRecordChanged(ZdFile& file, int32_t, ZdFileRecord*, int32_t, ZdFileRecord*) {
  SetModified(file);
}

// The file does the restoring; the checkpoint only passes itself in.
void ZdFileCheckPoint::Restore() { file_->RestoreCheckPoint(*this); }

// The base constructor runs first, so the checkpoint is already in the file's list when
// GetSelectionSet is called.
ZdPlainFCheckPoint::ZdPlainFCheckPoint(ZdFile& file) : ZdFileCheckPoint(file), selection_(file.GetSelectionSet()) {}
