#include "ZdBTreeIndex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <type_traits>

#include "ZdCrc32.h"
#include "ZdException.h"
#include "ZdFileIdentity.h"
#include "ZdIO.h"
#include "ZdIndex.h"
#include "ZdLeafProvider.h"
#include "ZdPlatform.h"
#include "ZdStream.h"
#include "ZdString.h"

namespace {

constexpr const char* kPrimaryClass = "ZdPrimaryIndex";
constexpr const char* kIndexClass = "ZdBTreeIndex";
constexpr char kMagic[8] = {'M', 'i', 'r', 'o', 'T', 'e', 's', 'k'};
constexpr size_t kPage = static_cast<size_t>(kZdBTreePageSize);
// root, height, t and the free page head.
constexpr size_t kDerivedFixed = 16;

// Entries of the undo file: their kinds, and the bytes before and after what they keep.
constexpr uint32_t kUndoBegin = 1;
constexpr uint32_t kUndoLeaf = 2;
constexpr uint32_t kUndoCommitted = 3;
constexpr size_t kUndoHead = 20;
constexpr size_t kUndoTail = 8;
// What the first entry names: the table's identity, and the check of the pages as the last commit left them.
constexpr uint32_t kUndoIdentityLength = 16;

// Thrown when an undo file of the change a writer stopped in cannot be trusted: the open refuses it with
// a message of its own.
class UndoFileDamaged : public ZdException {
public:
  explicit UndoFileDamaged(const std::string& detail) : ZdException("%s", "ZdBTreeIndex", ZdErrorLevel, detail.c_str()) {}
};

uint32_t Crc(const unsigned char* bytes, size_t length) {
  return ZdCrc32(0, bytes, length);
}

// Whether another open file description holds the writer lock of the file (a writer at work).
bool WriterHolds(const char* fileName) {
  const int fd = ZdPlatform::OpenFile(fileName, O_RDONLY, 0);
  if (fd < 0) return false;
  const ZdPlatform::LockResult result = ZdPlatform::LockRange(fd, false, 0, 0, false);
  ZdPlatform::CloseFile(fd);
  return result == ZdPlatform::LockResult::Busy;
}

// Who of this process holds the writer lock of the file through another file object (None: no one, or
// another process).
ZdPlatform::LockHolder WriterHereOf(const char* fileName) {
  const int fd = ZdPlatform::OpenFile(fileName, O_RDONLY, 0);
  if (fd < 0) return ZdPlatform::LockHolder::None;
  const ZdPlatform::LockHolder holder = ZdPlatform::HolderInThisProcess(fd, false, 0, 0);
  ZdPlatform::CloseFile(fd);
  return holder;
}

// The words of the header page that readers beside a writer watch (the changing mark and the count of
// changes), loaded and stored as other processes see them: a load comes before the loads after it, a
// store after the stores before it.
uint32_t LoadShared(const unsigned char* p) {
  uint32_t raw = __atomic_load_n(reinterpret_cast<const uint32_t*>(p), __ATOMIC_ACQUIRE);
  return ZdLoadLE32(reinterpret_cast<const unsigned char*>(&raw));
}

void StoreShared(unsigned char* p, uint32_t value) {
  uint32_t raw;
  ZdStoreLE32(reinterpret_cast<unsigned char*>(&raw), value);
  __atomic_store_n(reinterpret_cast<uint32_t*>(p), raw, __ATOMIC_RELEASE);
}

void FillFreePattern(unsigned char* page) {
  static constexpr unsigned char kPattern[4] = {0xDE, 0xAD, 0xBE, 0xEF};
  for (size_t i = 0; i < kPage; i += 4) std::memcpy(page + i, kPattern, 4);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// ZdPrimaryIndex

void ZdPrimaryIndex::ReadHeader(const unsigned char* page, size_t size) {
  ZdTraced("ReadHeader()", kPrimaryClass, [&] {
    if (size < sizeof kMagic || std::memcmp(page, kMagic, sizeof kMagic) != 0)
      ZdGenerateException("Header not found; this is not a primary index", kPrimaryClass);
    const char* name = reinterpret_cast<const char*>(page + sizeof kMagic);
    const size_t room = size - sizeof kMagic;
    const size_t nameLength = strnlen(name, room);
    const char* own = GetIndexType();
    if (nameLength == room || std::strcmp(name, own) != 0) {
      const std::string stored(name, nameLength);
      ZdGenerateException("Header is for a \"%s\" index, but we are loading a \"%s\" index", kPrimaryClass,
                          stored.c_str(), own);
    }
    const size_t used = sizeof kMagic + nameLength + 1 + 4;
    if (used > size) ZdGenerateException("Header not found; this is not a primary index", kPrimaryClass);
    const auto version = static_cast<int32_t>(ZdLoadLE32(page + used - 4));
    if (GetIndexVersion() < version)
      ZdGenerateException("Header is for a version %d index, but we need a version %d index", kPrimaryClass,
                          static_cast<int>(version), static_cast<int>(GetIndexVersion()));
    ReadDerivedHeader(version, page + used, size - used);
  });
}

void ZdPrimaryIndex::StoreHeader(unsigned char* page, size_t size) {
  ZdTraced("StoreHeader()", kPrimaryClass, [&] {
    const char* own = GetIndexType();
    const size_t nameLength = std::strlen(own);
    const size_t used = sizeof kMagic + nameLength + 1 + 4;
    if (used > size) ZdGenerateException("Header does not fit its page", kPrimaryClass);
    std::memcpy(page, kMagic, sizeof kMagic);
    std::memcpy(page + sizeof kMagic, own, nameLength + 1);
    ZdStoreLE32(page + used - 4, static_cast<uint32_t>(GetIndexVersion()));
    StoreDerivedHeader(page + used, size - used);
  });
}

// ---------------------------------------------------------------------------------------------------
// ZdBTreeIndex: construction and the header

ZdBTreeIndex::ZdBTreeIndex(ZdLeafProvider* provider, const char* fileName, int32_t openFlags, bool finishRepair)
    : provider_(provider), finishRepair_(finishRepair) {
  ZdTraced("ZdBTreeIndex()", kIndexClass, [&] {
    if (provider_ == nullptr) ZdGenerateException("An index needs a leaf provider", kIndexClass);
    writable_ = (openFlags & ZDIO_OPEN_WRITE) != 0;
    NameUndoFile(fileName);
    const int32_t shared = ZDIO_OPEN_READ | ZDIO_SHARE_READ | ZDIO_SHARE_WRITE | (openFlags & ZDIO_OPEN_WRITE);
    try {
      if (openFlags & ZDIO_OPEN_CREATE) {
        keyLength_ = provider_->GetKeyLength();
        if (keyLength_ < 1 || keyLength_ > kZdBTreeMaxKeyLength)
          ZdGenerateException("Keys of %d bytes do not fit an index page; a key may be 1 to %d bytes long", kIndexClass,
                              static_cast<int>(keyLength_), static_cast<int>(kZdBTreeMaxKeyLength));
        mapping_ = std::make_unique<ZdFileMapping>(fileName, shared | ZDIO_OPEN_CREATE | ZDIO_OPEN_TRUNCATE,
                                                   kZdBTreePageSize);
        if (!mapping_->TryLockForWriting())
          ZdGenerateException("Clustered file \"%s\" is already open for writing; it takes one writer at a time",
                              kIndexClass, provider_->GetFileName());
        view_ = std::make_unique<ZdFileView>(*mapping_, 0, 0, false);
        freePageHead_ = -1;
        t_ = ZdBTreeMinimumDegree(keyLength_);
        height_ = 0;
        root_ = AllocatePage();
        ZdBTreeNode root(PageAddress(root_), keyLength_);
        ZdBTreeNodeEntry first = root.begin();
        first.SetLeftOffset(0);
        provider_->CreateFirstLeaf(first);
        provider_->TakeHeaderChange();
        StoreHeaderPage();
        StoreCheck();
        StoreIdentity();
        headerChanged_ = false;
      } else {
        mapping_ = std::make_unique<ZdFileMapping>(fileName, shared, 1);
        if (writable_ && !mapping_->TryLockForWriting())
          ZdGenerateException("Clustered file \"%s\" is already open for writing; it takes one writer at a time",
                              kIndexClass, provider_->GetFileName());
        if (mapping_->GetFileLength() < kZdBTreePageSize)
          ZdGenerateException("Header not found; this is not a primary index", kPrimaryClass);
        view_ = std::make_unique<ZdFileView>(*mapping_, 0, 0, !writable_);
        if (writable_)
          OpenForWriting(fileName);
        else
          OpenForReading(fileName);
      }
      provider_->SetJournal(this);
    } catch (...) {
      view_.reset();
      mapping_.reset();
      throw;
    }
  });
}

void ZdBTreeIndex::OpenForWriting(const char* fileName) {
  // A file left half changed: what the repair rebuilds (the node pages, the free lists) is not checked
  // before it.
  const bool marked = ZdLoadLE32(State()) != 0;
  if (marked) provider_->PrepareForRepair();
  ReadHeader(reinterpret_cast<const unsigned char*>(view_->GetData()), kStateOffset);
  CheckOpenedFile(!marked);
  // An undo file beside a file no change is under way in was left by a writer stopped before it marked
  // the file: it names nothing.
  if (!marked) ZdPlatform::RemoveFile(UndoFileName());
  // Pages that disagree with their check were changed by no writer of the library: the node pages are
  // rebuilt from the leaves, under the changing mark (and counted as a change, for the readers) as after
  // a stopped writer.
  if (marked) {
    Repair();
    return;
  }
  const uint32_t changes = ZdLoadLE32(reinterpret_cast<unsigned char*>(view_->GetData()) + kChangesOffset);
  if (!CheckHolds(fileName)) {
    SetMark(changes + 1);
    Repair(true);
    return;
  }
  // What a stopped writer began in the header before it marked its change names nothing.
  unsigned char* undoState = reinterpret_cast<unsigned char*>(view_->GetData()) + kUndoStateOffset;
  if (std::any_of(undoState, undoState + kUndoStateLength, [](unsigned char b) { return b != 0; }))
    std::memset(undoState, 0, kUndoStateLength);
  // A data file that is not as the last commit left it (another hand changed or copied it, or it
  // belongs to a table no writer of this version has committed), or pages that carry no check: every leaf
  // is checked against its order and the index. When they disagree, the node pages are rebuilt from the
  // leaves under the changing mark (a leaf out of order is refused, naming it); when they agree, the
  // header takes the data file as it is, and pages without a check get one, so that the check is made
  // once.
  if (NeedsLeafCheck()) {
    bool agree = true;
    try {
      CheckSubtreeFromRoot();
    } catch (ZdClusteredMismatch&) {
      agree = false;
    }
    if (!agree) {
      SetMark(changes + 1);
      Repair(true);
      return;
    }
    if (std::memcmp(reinterpret_cast<unsigned char*>(view_->GetData()) + kCheckOffset, "CRC ", 4) != 0) StoreCheck();
    StoreIdentity();
  }
}

void ZdBTreeIndex::OpenForReading(const char* fileName) {
  ReaderLooks looks;
  for (;;) {
    const uint64_t before = WriterState();
    try {
      // A reader is told of a file a stopped writer left half changed before anything of it (its free
      // lists, its pages) is read; a writer at work holds the file, and the reader reads it as it stands.
      if (ZdLoadLE32(State()) != 0 && !WriterHolds(fileName) && ZdLoadLE32(State()) != 0) RaiseLeftHalfChanged();
      ReadHeader(reinterpret_cast<const unsigned char*>(view_->GetData()), kStateOffset);
      CheckOpenedFile(true);
      if (ZdLoadLE32(State()) == 0) CheckHolds(fileName);
      return;
    } catch (ZdClusteredMismatch& e) {
      if (!LookAgain(looks, &e, before)) throw;
    }
  }
}

bool ZdBTreeIndex::LookAgain(ReaderLooks& looks, const ZdException* met, uint64_t before) {
  // Pages or leaves past the ends this reader maps: another process made the files longer.
  const bool indexGrew = mapping_->FollowGrowth();
  const bool dataGrew = provider_->FollowGrowth();
  // A writer changes the files only under the changing mark, and counts its changes: when neither shows a
  // change during the read, what it met is in the files.
  const uint64_t now = WriterState();
  if (met != nullptr && !indexGrew && !dataGrew && now == before && (now & 1) == 0) return false;
  // A mark that no writer holds the file under was left by a writer that stopped in the middle of a change.
  if ((now & 1) != 0 && !looks.writerSeen) {
    if (!WriterHolds(mapping_->GetFileName()) && (WriterState() & 1) != 0) RaiseLeftHalfChanged();
    looks.writerSeen = true;
    // A writer of this very thread goes on only once this reader has given up: told at once.
    if (WriterHereOf(mapping_->GetFileName()) >= ZdPlatform::LockHolder::EndedThread) RaiseBusy(met);
  }
  const auto clock = std::chrono::steady_clock::now();
  if (!looks.started) {
    looks.started = true;
    looks.since = clock;
  } else if (clock - looks.since > kReaderWait) {
    RaiseBusy(met);
  }
  // A change under way: the reader waits for its end (a change that ended meanwhile: it reads again at once).
  if ((now & 1) != 0) std::this_thread::sleep_for(kReaderPause);
  return true;
}

void ZdBTreeIndex::RaiseBusy(const ZdException* met) const {
  const char* writer = WriterHereOf(mapping_->GetFileName()) == ZdPlatform::LockHolder::None
                           ? "another process"
                           : "another open of it in this program";
  char message[1600];
  if (met != nullptr)
    std::snprintf(message, sizeof message,
                  "Clustered file \"%s\" is being changed by %s; it could not be read meanwhile (%s)",
                  provider_->GetFileName(), writer, met->GetErrorMessage());
  else
    std::snprintf(message, sizeof message,
                  "Clustered file \"%s\" is being changed by %s; it could not be read meanwhile",
                  provider_->GetFileName(), writer);
  throw ZdClusteredBusy(message, kIndexClass);
}

void ZdBTreeIndex::ReadAsOne(const std::function<void()>& read) {
  if (writable_) {
    read();
    return;
  }
  ZdTraced("ReadAsOne()", kIndexClass, [&] {
    ReaderLooks looks;
    for (;;) {
      const uint64_t before = WriterState();
      if ((before & 1) == 0) {
        try {
          read();
          if (Unchanged(before)) return;
        } catch (ZdClusteredBusy&) {
          throw;  // a read inside has waited already
        } catch (ZdIndexMissingException&) {
          throw;  // the table's structure, the same in every commit: no change of the records mends it
        } catch (ZdException& e) {
          if (Unchanged(before)) {
            // Nothing changed while it read: the failure is the answer. Only a writer at work may be about
            // to mark a change whose first steps the read met (it removes the table's index files just
            // before): beside one, the read is done again for a while before its failure stands.
            if (!WriterHolds(mapping_->GetFileName())) throw;
            const auto clock = std::chrono::steady_clock::now();
            if (!looks.started) {
              looks.started = true;
              looks.since = clock;
            } else if (clock - looks.since > kReaderWait) {
              throw;
            }
            std::this_thread::sleep_for(kReaderPause);
            continue;
          }
          LookAgain(looks, &e, before);
          continue;
        }
      }
      LookAgain(looks, nullptr, before);
    }
  });
}

template <class F>
auto ZdBTreeIndex::AsReader(F&& read) -> decltype(read()) {
  if (writable_) return read();
  ReaderLooks looks;
  for (;;) {
    const uint64_t before = WriterState();
    if ((before & 1) == 0) {
      try {
        FollowWriter();
        if constexpr (std::is_void_v<decltype(read())>) {
          read();
          if (Unchanged(before)) {
            answered_ = before;
            return;
          }
        } else {
          auto result = read();
          if (Unchanged(before)) {
            answered_ = before;
            return result;
          }
        }
      } catch (ZdClusteredMismatch& e) {
        if (!LookAgain(looks, &e, before)) throw;
        continue;
      }
    }
    LookAgain(looks, nullptr, before);
  }
}

uint64_t ZdBTreeIndex::WriterState() const {
  const auto* header = reinterpret_cast<const unsigned char*>(view_->GetData());
  const uint32_t changes = LoadShared(header + kChangesOffset);
  const uint32_t mark = LoadShared(State());
  return uint64_t{changes} << 1 | (mark != 0 ? 1 : 0);
}

bool ZdBTreeIndex::Unchanged(uint64_t before) const {
  // The read's loads of the pages come before the second look at the state.
  std::atomic_thread_fence(std::memory_order_acquire);
  return WriterState() == before;
}

void ZdBTreeIndex::FollowWriter() {
  // The root and the height as the writer last stored them (behind the magic, the type name and version).
  const auto* header = reinterpret_cast<const unsigned char*>(view_->GetData());
  const size_t at = sizeof kMagic + std::strlen(GetIndexType()) + 1 + 4;
  root_ = static_cast<int32_t>(ZdLoadLE32(header + at));
  height_ = static_cast<int32_t>(ZdLoadLE32(header + at + 4));
  if (height_ < 0 || height_ >= GetNumberOfPages()) RaiseDamaged("its header gives a height of %d", static_cast<int>(height_));
}

ZdBTreeIndex::~ZdBTreeIndex() {
  provider_->SetJournal(nullptr);
  // A file whose changes were not all put on the disk keeps its changing mark: the next open repairs it.
  if (writable_ && !closed_ && view_ && view_->GetIsMapped()) {
    try {
      StoreHeaderPage();
    } catch (...) {
    }
  }
  DropUndoFile();
  view_.reset();
  mapping_.reset();
}

void ZdBTreeIndex::Close() {
  ZdTraced("Close()", kIndexClass, [&] {
    if (writable_) {
      if (changing_) provider_->TidyEnd();
      StoreHeaderPage();
      if (changing_) provider_->Close();
      view_->Flush();
      EndChange();
    }
    closed_ = true;
  });
}

void ZdBTreeIndex::CommitUpdates() {
  ZdTraced("CommitUpdates()", kIndexClass, [&] {
    if (!writable_) return;
    if (changing_) provider_->TidyEnd();
    StoreHeaderPage();
    headerChanged_ = false;
    provider_->TakeHeaderChange();
    provider_->Flush();
    view_->Flush();
    EndChange();
    mapping_->UnlockRange(0x200, 0, kPage);
  });
}

void ZdBTreeIndex::ReadDerivedHeader(int32_t /*version*/, const unsigned char* p, size_t available) {
  ZdTraced("ReadDerivedHeader()", kIndexClass, [&] {
    if (available < kDerivedFixed) ZdGenerateException("Header not found; this is not a primary index", kPrimaryClass);
    root_ = static_cast<int32_t>(ZdLoadLE32(p));
    height_ = static_cast<int32_t>(ZdLoadLE32(p + 4));
    t_ = static_cast<int32_t>(ZdLoadLE32(p + 8));
    freePageHead_ = static_cast<int32_t>(ZdLoadLE32(p + 12));
    provider_->Read(p + kDerivedFixed, available - kDerivedFixed);
    keyLength_ = provider_->GetKeyLength();
  });
}

void ZdBTreeIndex::StoreDerivedHeader(unsigned char* p, size_t available) {
  ZdTraced("StoreDerivedHeader()", kIndexClass, [&] {
    if (available < kDerivedFixed) ZdGenerateException("Header does not fit its page", kIndexClass);
    ZdStoreLE32(p, static_cast<uint32_t>(root_));
    ZdStoreLE32(p + 4, static_cast<uint32_t>(height_));
    ZdStoreLE32(p + 8, static_cast<uint32_t>(t_));
    ZdStoreLE32(p + 12, static_cast<uint32_t>(freePageHead_));
    provider_->Store(p + kDerivedFixed, available - kDerivedFixed);
  });
}

void ZdBTreeIndex::RaiseDamaged(const char* format, ...) const {
  char detail[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(detail, sizeof detail, format, args);
  va_end(args);
  const std::string message = std::string("Index file \"") + mapping_->GetFileName() + "\" is damaged: " + detail;
  throw ZdClusteredMismatch(message.c_str(), kIndexClass);
}

void ZdBTreeIndex::CheckOpenedFile(bool tree) {
  // Everything below drives pointer arithmetic on the mapped file: a damaged or foreign file is refused
  // here rather than followed.
  if (keyLength_ < 1 || keyLength_ > kZdBTreeMaxKeyLength)
    RaiseDamaged("its keys are %d bytes long; a key may be 1 to %d bytes long", static_cast<int>(keyLength_),
                 static_cast<int>(kZdBTreeMaxKeyLength));
  if (t_ != ZdBTreeMinimumDegree(keyLength_))
    RaiseDamaged("its header gives a minimum degree of %d, but keys of %d bytes give %d", static_cast<int>(t_),
                 static_cast<int>(keyLength_), static_cast<int>(ZdBTreeMinimumDegree(keyLength_)));
  if (const int64_t part = mapping_->GetFileLength() % kZdBTreePageSize; part != 0) {
    // A writer stopped while the file grew by a page leaves part of the new page's zeros at its end: the
    // repair (which rebuilds every node page) cuts them off.
    bool zeros = !tree;
    const auto* bytes = reinterpret_cast<const unsigned char*>(view_->GetData()) + (mapping_->GetFileLength() - part);
    for (int64_t i = 0; zeros && i < part; ++i) zeros = bytes[i] == 0;
    if (!zeros)
      RaiseDamaged("it is %lld bytes long, not a whole number of pages",
                   static_cast<long long>(mapping_->GetFileLength()));
    mapping_->AdjustFileLength(-static_cast<int32_t>(part));
  }
  const int32_t pages = GetNumberOfPages();
  if (!tree) return;
  if (height_ < 0 || height_ >= pages) RaiseDamaged("its header gives a height of %d", static_cast<int>(height_));
  ZdBTreeNode root(nullptr, keyLength_);
  ViewNode(root, root_);
  if (!writable_) return;  // a reader never allocates
  int32_t steps = 0;
  for (int32_t p = freePageHead_; p != -1; p = static_cast<int32_t>(ZdLoadLE32(PageAddress(p) + 8))) {
    if (p == root_ || ++steps > pages) RaiseDamaged("its free-page list runs into a loop or a page in use at %d", static_cast<int>(p));
  }
}

int32_t ZdBTreeIndex::GetNumberOfPages() const {
  return static_cast<int32_t>(view_->GetMappedLength() / kZdBTreePageSize) - 1;
}

unsigned char* ZdBTreeIndex::PageAddress(int32_t page) const {
  if (page < 0 || page >= GetNumberOfPages())
    RaiseDamaged("it refers to node page %d, but holds %d pages", static_cast<int>(page),
                 static_cast<int>(GetNumberOfPages()));
  return reinterpret_cast<unsigned char*>(view_->GetPointer((static_cast<size_t>(page) + 1) * kPage));
}

void ZdBTreeIndex::ViewNode(ZdBTreeNode& node, int32_t page) const {
  unsigned char* address = PageAddress(page);
  if (ZdLoadLE32(address) > static_cast<uint32_t>(2 * t_ - 1))
    RaiseDamaged("node page %d holds %u keys, more than a node can", static_cast<int>(page),
                 static_cast<unsigned>(ZdLoadLE32(address)));
  node.SetPage(address);
}

void ZdBTreeIndex::CheckWritable(const char* operation) const {
  if (!writable_)
    ZdGenerateException("Cannot %s records of clustered file \"%s\"; it is open for reading only", kIndexClass,
                        operation, provider_->GetFileName());
}

void ZdBTreeIndex::StoreHeaderPage() { StoreHeader(reinterpret_cast<unsigned char*>(view_->GetData()), kStateOffset); }

void ZdBTreeIndex::StoreHeaderIfChanged() {
  const bool providerChanged = provider_->TakeHeaderChange();
  if (!headerChanged_ && !providerChanged) return;
  StoreHeaderPage();
  headerChanged_ = false;
}

// ---------------------------------------------------------------------------------------------------
// Pages

int32_t ZdBTreeIndex::AllocatePage() {
  int32_t page;
  if (freePageHead_ == -1) {
    mapping_->AdjustFileLength(kZdBTreePageSize);
    page = GetNumberOfPages() - 1;
  } else {
    page = freePageHead_;
    const auto next = static_cast<int32_t>(ZdLoadLE32(PageAddress(page) + 8));
    if (next != -1 && (next < 0 || next >= GetNumberOfPages() || next == page))
      RaiseDamaged("its free-page list leads to page %d", static_cast<int>(next));
    freePageHead_ = next;
  }
  std::memset(PageAddress(page), 0, 16);
  headerChanged_ = true;
  closed_ = false;
  return page;
}

void ZdBTreeIndex::FreePage(int32_t page) {
  unsigned char* address = PageAddress(page);
  FillFreePattern(address);
  ZdStoreLE32(address + 8, static_cast<uint32_t>(freePageHead_));
  freePageHead_ = page;
  headerChanged_ = true;
}

// ---------------------------------------------------------------------------------------------------
// Insertion

int32_t ZdBTreeIndex::SplitRoot(ZdBTreeNode& oldRoot, int32_t oldRootPage) {
  return ZdTraced("SplitRoot()", kIndexClass, [&] {
    const int32_t newRoot = AllocatePage();
    const int32_t sibling = AllocatePage();
    ViewNode(oldRoot, oldRootPage);
    ZdBTreeNode r(PageAddress(newRoot), keyLength_);
    ZdBTreeNode s(PageAddress(sibling), keyLength_);
    MakeEmpty(r);
    MakeEmpty(s);
    oldRoot.SetParentPage(newRoot);
    s.SetParentPage(newRoot);
    oldRoot.Split(r.begin(), r, s);
    ZdBTreeNodeEntry first = r.begin();
    first.SetLeftChild(oldRootPage);
    first.SetRightChild(sibling);
    ++height_;
    headerChanged_ = true;
    return newRoot;
  });
}

int32_t ZdBTreeIndex::SplitChildIfFull(ZdBTreeNode& parent, int32_t parentPage, ZdBTreeNodeEntry& it,
                                       const ZdBTreeKey& key, ZdBTreeNode& child, int32_t childPage) {
  if (child.GetNumberOfKeys() < static_cast<uint32_t>(2 * t_ - 1)) return childPage;
  const std::ptrdiff_t position = it - parent.begin();
  const int32_t newPage = AllocatePage();
  ViewNode(parent, parentPage);
  ViewNode(child, childPage);
  it = parent.begin() + position;
  ZdBTreeNode newNode(PageAddress(newPage), keyLength_);
  newNode.SetParentPage(parentPage);
  child.Split(it, parent, newNode);
  it.SetLeftChild(childPage);
  it.SetRightChild(newPage);
  if (ZdCompareKeys(key.bytes, it.GetKeyBytes(), keyLength_) < 0) {
    it.SetRightOffset(it.GetRightOffset() + 1);
    return childPage;
  }
  return newPage;
}

int32_t ZdBTreeIndex::Insert(const ZdFileRecord& record) {
  return ZdTraced("Insert()", kIndexClass, [&]() -> int32_t {
    CheckWritable("insert");
    unsigned char buffer[kZdBTreeMaxKeyLength + 12];
    provider_->ExtractKey(record, buffer);
    const ZdBTreeKey key(buffer, keyLength_);
    BeginChange();
    closed_ = false;
    bool counted = false;
    try {
      ZdBTreeNode node(nullptr, keyLength_);
      ViewNode(node, root_);
      if (node.GetNumberOfKeys() == static_cast<uint32_t>(2 * t_ - 1)) {
        root_ = SplitRoot(node, root_);
        ViewNode(node, root_);
      }
      int32_t page = root_;
      uint32_t offset = 0;
      // Whether the descent has taken the rightmost child at every level so far: then the leaf it
      // reaches is the last leaf of the tree.
      bool last = true;
      ZdBTreeNode child(nullptr, keyLength_);
      for (int32_t level = height_; level > 0; --level) {
        ZdBTreeNodeEntry it = node.IncrementSearch(key);
        counted = true;
        const bool rightmost = it == node.end();
        const int32_t childPage = it.GetLeftChild();
        ViewNode(child, childPage);
        const int32_t next = SplitChildIfFull(node, page, it, key, child, childPage);
        offset += next == childPage ? it.GetLeftOffset() : it.GetRightOffset();
        // After a split of the rightmost child, its new right half is the rightmost child.
        last = last && rightmost && (next != childPage || it == node.end());
        ViewNode(node, next);
        page = next;
      }
      ZdBTreeNodeEntry it = node.IncrementSearch(key);
      counted = true;
      const ZdLeafEntrySelector selector(&key, &node, &it, offset, last && it == node.end());
      const uint32_t sequence = provider_->InsertIntoLeaf(record, selector);
      StoreHeaderIfChanged();
      return static_cast<int32_t>(sequence);
    } catch (ZdException&) {
      try {
        if (counted) FixFailedInsertion(key);
      } catch (ZdException&) {
      }
      try {
        StoreHeaderIfChanged();
      } catch (ZdException&) {
      }
      throw;
    }
  });
}

void ZdBTreeIndex::FixFailedInsertion(const ZdBTreeKey& key) {
  ZdTraced("FixFailedInsertion()", kIndexClass, [&] {
    ZdBTreeNode node(nullptr, keyLength_);
    ViewNode(node, root_);
    for (int32_t level = height_; level > 0; --level) {
      const ZdBTreeNodeEntry it = node.DecrementSearch(key);
      ViewNode(node, it.GetLeftChild());
    }
    node.DecrementSearch(key);
  });
}

// ---------------------------------------------------------------------------------------------------
// Deletion

void ZdBTreeIndex::FixUnderflow(ZdBTreeNode& node, ZdBTreeNodeEntry& it, ZdBTreeNode& child, int32_t& childPage) {
  const auto minimum = static_cast<uint32_t>(t_ - 1);
  if (child.GetNumberOfKeys() > minimum) return;
  if (it != node.end()) {
    const int32_t siblingPage = it.GetRightChild();
    ZdBTreeNode sibling(nullptr, keyLength_);
    ViewNode(sibling, siblingPage);
    if (sibling.GetNumberOfKeys() > minimum) {
      child.RotateLeft(it, sibling);
      // The counting search already lowered the offset the rotation copied.
      ZdBTreeNodeEntry last = child.end();
      last.SetLeftOffset(last.GetLeftOffset() + 1);
    } else {
      // Undo the counting search's decrement of the pair that is about to disappear.
      it.SetRightOffset(it.GetRightOffset() + 1);
      child.Merge(it, node, sibling);
      FreePage(siblingPage);
    }
    return;
  }
  if (it == node.begin()) return;  // a root without keys: no sibling to take from
  ZdBTreeNodeEntry previous = it - 1;
  const int32_t leftPage = previous.GetLeftChild();
  ZdBTreeNode left(nullptr, keyLength_);
  ViewNode(left, leftPage);
  if (left.GetNumberOfKeys() > minimum) {
    left.RotateRight(previous, child);
  } else {
    left.Merge(previous, node, child);
    FreePage(childPage);
    childPage = leftPage;
    ViewNode(child, leftPage);
    it = previous;
  }
}

void ZdBTreeIndex::ShrinkRoot() {
  if (height_ == 0) return;
  ZdBTreeNode root(nullptr, keyLength_);
  ViewNode(root, root_);
  if (root.GetNumberOfKeys() != 0) return;
  const int32_t oldRoot = root_;
  const int32_t newRoot = root.begin().GetLeftChild();
  PageAddress(newRoot);
  root_ = newRoot;
  --height_;
  FreePage(oldRoot);
  headerChanged_ = true;
}

int32_t ZdBTreeIndex::Delete(const ZdFileRecord& keyRecord, ZdFileRecord* out) {
  return ZdTraced("Delete()", kIndexClass, [&]() -> int32_t {
    CheckWritable("delete");
    unsigned char buffer[kZdBTreeMaxKeyLength + 12];
    provider_->ExtractKey(keyRecord, buffer);
    const ZdBTreeKey key(buffer, keyLength_);
    BeginChange();
    closed_ = false;
    bool counted = false;
    try {
      ZdBTreeNode node(nullptr, keyLength_);
      ViewNode(node, root_);
      uint32_t offset = 0;
      ZdBTreeNode child(nullptr, keyLength_);
      for (int32_t level = height_; level > 0; --level) {
        ZdBTreeNodeEntry it = node.DecrementSearch(key);
        counted = true;
        int32_t childPage = it.GetLeftChild();
        ViewNode(child, childPage);
        FixUnderflow(node, it, child, childPage);
        offset += it.GetLeftOffset();
        ViewNode(node, childPage);
      }
      ZdBTreeNodeEntry it = node.DecrementSearch(key);
      counted = true;
      const ZdLeafEntrySelector selector(&key, &node, &it, offset);
      const uint32_t sequence = provider_->DeleteFromLeaf(out, selector);
      ShrinkRoot();
      StoreHeaderIfChanged();
      return static_cast<int32_t>(sequence);
    } catch (ZdException&) {
      try {
        if (counted) FixFailedDeletion(key);
        ShrinkRoot();
      } catch (ZdException&) {
      }
      try {
        StoreHeaderIfChanged();
      } catch (ZdException&) {
      }
      throw;
    }
  });
}

void ZdBTreeIndex::Delete(int32_t sequenceNumber, ZdFileRecord* out) {
  ZdTraced("Delete()", kIndexClass, [&] {
    CheckWritable("delete");
    BeginChange();
    closed_ = false;
    bool counted = false;
    try {
      uint32_t n = static_cast<uint32_t>(sequenceNumber) - 1;
      ZdBTreeNode node(nullptr, keyLength_);
      ViewNode(node, root_);
      ZdBTreeNode child(nullptr, keyLength_);
      for (int32_t level = height_; level > 0; --level) {
        ZdBTreeNodeEntry it = node.SequenceNumberDecrementSearch(n);
        counted = true;
        int32_t childPage = it.GetLeftChild();
        ViewNode(child, childPage);
        FixUnderflow(node, it, child, childPage);
        n -= it.GetLeftOffset();
        ViewNode(node, childPage);
      }
      ZdBTreeNodeEntry it = node.SequenceNumberDecrementSearch(n);
      counted = true;
      n -= it.GetLeftOffset();
      const ZdBTreeKey none;
      const ZdLeafEntrySelector selector(&none, &node, &it, static_cast<uint32_t>(sequenceNumber) - 1 - n);
      provider_->DeleteFromLeaf(out, n, selector);
      ShrinkRoot();
      StoreHeaderIfChanged();
    } catch (ZdException&) {
      try {
        if (counted) FixFailedSequenceDeletion(sequenceNumber);
        ShrinkRoot();
      } catch (ZdException&) {
      }
      try {
        StoreHeaderIfChanged();
      } catch (ZdException&) {
      }
      throw;
    }
  });
}

void ZdBTreeIndex::FixFailedDeletion(const ZdBTreeKey& key) {
  ZdTraced("FixFailedDeletion()", kIndexClass, [&] {
    ZdBTreeNode node(nullptr, keyLength_);
    ViewNode(node, root_);
    for (int32_t level = height_; level > 0; --level) {
      const ZdBTreeNodeEntry it = node.IncrementSearch(key);
      ViewNode(node, it.GetLeftChild());
    }
    node.IncrementSearch(key);
  });
}

void ZdBTreeIndex::FixFailedSequenceDeletion(int32_t sequenceNumber) {
  ZdTraced("FixFailedSequenceDeletion()", kIndexClass, [&] {
    uint32_t n = static_cast<uint32_t>(sequenceNumber) - 1;
    ZdBTreeNode node(nullptr, keyLength_);
    ViewNode(node, root_);
    for (int32_t level = height_; level > 0; --level) {
      const ZdBTreeNodeEntry it = node.SequenceNumberIncrementSearch(n);
      n -= it.GetLeftOffset();
      ViewNode(node, it.GetLeftChild());
    }
    node.SequenceNumberIncrementSearch(n);
  });
}

// ---------------------------------------------------------------------------------------------------
// Reading

int32_t ZdBTreeIndex::GetRecord(const ZdFileRecord& keyRecord, ZdFileRecord& out) {
  return ZdTraced("GetRecord()", kIndexClass, [&] { return AsReader([&] { return FindByKey(keyRecord, out); }); });
}

int32_t ZdBTreeIndex::FindByKey(const ZdFileRecord& keyRecord, ZdFileRecord& out) {
  unsigned char buffer[kZdBTreeMaxKeyLength + 12];
  provider_->ExtractKey(keyRecord, buffer);
  const ZdBTreeKey key(buffer, keyLength_);
  ZdBTreeNode node(nullptr, keyLength_);
  ViewNode(node, root_);
  uint32_t offset = 0;
  for (int32_t level = height_; level > 0; --level) {
    const ZdBTreeNodeEntry it = node.FindChildByKey(key);
    offset += it.GetLeftOffset();
    ViewNode(node, it.GetLeftChild());
  }
  ZdBTreeNodeEntry it = node.FindChildByKey(key);
  const ZdLeafEntrySelector selector(&key, &node, &it, offset);
  return static_cast<int32_t>(provider_->GetRecordFromLeaf(out, selector));
}

void ZdBTreeIndex::GetRecord(int32_t sequenceNumber, ZdFileRecord& out) {
  ZdTraced("GetRecord()", kIndexClass, [&] { AsReader([&] { FindByNumber(sequenceNumber, out); }); });
}

void ZdBTreeIndex::FindByNumber(int32_t sequenceNumber, ZdFileRecord& out) {
  if (sequenceNumber < 1) RaiseOutside(sequenceNumber, CalculateNumberOfRecords());
  uint32_t n = static_cast<uint32_t>(sequenceNumber) - 1;
  ZdBTreeNode node(nullptr, keyLength_);
  ViewNode(node, root_);
  // A number past the last record leads down the rightmost children to the last leaf.
  bool last = true;
  for (int32_t level = height_; level > 0; --level) {
    const ZdBTreeNodeEntry it = node.SequenceNumberSearch(n);
    last = last && it == node.end();
    n -= it.GetLeftOffset();
    ViewNode(node, it.GetLeftChild());
  }
  ZdBTreeNodeEntry it = node.SequenceNumberSearch(n);
  const uint32_t position = n - it.GetLeftOffset();
  if (last && it == node.end()) {
    const uint32_t count = RecordsInLeaf(node, it);
    if (position >= count) RaiseOutside(sequenceNumber, static_cast<uint32_t>(sequenceNumber) - 1 - position + count);
  }
  provider_->GetRecordFromLeaf(out, position, it);
}

uint32_t ZdBTreeIndex::RecordsInLeaf(ZdBTreeNode& node, ZdBTreeNodeEntry& it) const {
  const ZdBTreeKey none;
  const ZdLeafEntrySelector selector(&none, &node, &it, 0);
  return provider_->GetNumberOfRecordsInLeaf(selector);
}

void ZdBTreeIndex::RaiseOutside(int32_t sequenceNumber, uint32_t count) const {
  char message[1200];
  std::snprintf(message, sizeof message, "Record %d is outside 1 to %d of \"%s\"", static_cast<int>(sequenceNumber),
                static_cast<int>(count), provider_->GetFileName());
  // A reader may have counted while a writer was in the middle of a change.
  throw ZdClusteredMismatch(message, kIndexClass);
}

uint32_t ZdBTreeIndex::CalculateNumberOfRecords() {
  return ZdTraced("CalculateNumberOfRecords()", kIndexClass, [&] { return AsReader([&] { return CountRecords(); }); });
}

uint32_t ZdBTreeIndex::CountRecords() {
  uint32_t total = 0;
  ZdBTreeNode node(nullptr, keyLength_);
  ViewNode(node, root_);
  for (int32_t level = height_; level > 0; --level) {
    const ZdBTreeNodeEntry last = node.end();
    total += last.GetLeftOffset();
    ViewNode(node, last.GetLeftChild());
  }
  ZdBTreeNodeEntry last = node.end();
  total += last.GetLeftOffset();
  return total + RecordsInLeaf(node, last);
}

// ---------------------------------------------------------------------------------------------------
// The changing mark, the undo file and the repair

unsigned char* ZdBTreeIndex::State() const { return reinterpret_cast<unsigned char*>(view_->GetData()) + kStateOffset; }

void ZdBTreeIndex::SyncHeaderPage() {
  if (ZdPlatform::SyncMappedRange(view_->GetData(), kPage) != 0)
    ZdGenerateOSException("Could not write the header of \"%s\" to the disk -- ", false, kIndexClass,
                          mapping_->GetFileName());
}

void ZdBTreeIndex::NameUndoFile(const char* fileName) {
  undoName_ = UndoFileNameOf(fileName);
  // A writer of the version before kept it beside the name it was given: read where this one has none.
  givenUndoName_ = UndoFileNameOf(fileName, false);
  if (givenUndoName_ == undoName_) givenUndoName_.clear();
  stoppedUndoName_.clear();
}

std::string ZdBTreeIndex::StoppedUndoFileName() {
  if (stoppedUndoName_.empty())
    stoppedUndoName_ = !givenUndoName_.empty() && !ZdIOInterface::Exists(undoName_.c_str()) &&
                               ZdIOInterface::Exists(givenUndoName_.c_str())
                           ? givenUndoName_
                           : undoName_;
  return stoppedUndoName_;
}

std::string ZdBTreeIndex::UndoFileNameOf(const char* indexFileName, bool resolved) {
  // Found by the index file as the system resolves its name, as every table's journals are: every name of the
  // table (a link to it or to its folder) finds the one undo file.
  std::string name = resolved ? ZdResolvedFileName(indexFileName) : std::string(indexFileName);
  const size_t slash = name.find_last_of('/');
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.erase(dot);
  return name + ".zdu";
}

void ZdBTreeIndex::BeginChange() {
  if (changing_) return;
  ZdTraced("BeginChange()", kIndexClass, [&] {
    unsigned char* undoState = reinterpret_cast<unsigned char*>(view_->GetData()) + kUndoStateOffset;
    change_ = ZdLoadLE32(reinterpret_cast<unsigned char*>(view_->GetData()) + kChangesOffset) + 1;
    keptLeaves_ = provider_->GetLeafCount();
    // The header says that nothing of this change is written yet before the undo file is begun anew.
    ZdStoreLE64(undoState, 0);
    ZdStoreLE32(undoState + 8, static_cast<uint32_t>(keptLeaves_));
    ZdStoreLE32(undoState + 12, change_);
    if (undo_ == -1) {
      // What an earlier change left there was put back or found needless when the file opened, or
      // belongs to a change that passed its commit point.
      const std::string name = UndoFileName();
      undo_ = ZdPlatform::OpenFile(name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
      // Refused before any record changes, naming the table as it was opened and what to do. The refusal is
      // the system's, so a transaction the change belongs to is given up, as after a refused write.
      if (undo_ == -1) {
        const int error = errno;
        try {
          ZdGenerateException("Cannot change clustered file \"%s\": its undo file \"%s\" cannot be written (%s); "
                              "the table is unchanged. Change it where this account may create files in the "
                              "table's folder and the disk has room",
                              kIndexClass, provider_->GetFileName(), name.c_str(),
                              ZdPlatform::ErrorText(error).c_str());
        } catch (ZdException& refused) {
          refused.NoteSystemFailure();
          throw;
        }
      }
    }
    for (int32_t leaf : keptList_) kept_[static_cast<size_t>(leaf)] = 0;
    keptList_.clear();
    // The entry that begins the change is in the undo file before the mark names the change; it names the
    // table it belongs to.
    undoEnd_ = 0;
    Identity identity;
    if (!ReadIdentity(identity)) StoreIdentity();
    ReadIdentity(identity);
    unsigned char names[kUndoIdentityLength];
    ZdStoreLE64(names, identity.table);
    std::memcpy(names + 8, reinterpret_cast<const unsigned char*>(view_->GetData()) + kCheckOffset, 8);
    WriteEntry(kUndoBegin, keptLeaves_, names, kUndoIdentityLength);
    // The data file as the last commit left it, the latest a reader can have seen of it (see ClearMark).
    changeStart_ = ZdStampOf(provider_->GetFileName());
    SetMark(change_);
    changing_ = true;
    committed_ = false;
    unsettled_ = false;
  });
}

void ZdBTreeIndex::SetMark(uint32_t change) {
  unsigned char* state = State();
  unsigned char* changes = reinterpret_cast<unsigned char*>(view_->GetData()) + kChangesOffset;
  const uint32_t wasMark = LoadShared(state), wasChanges = LoadShared(changes), wasWord = ZdLoadLE32(state + 4);
  ZdStoreLE32(state + 4, 0);
  // The mark goes up before the count: a reader that sees the new count sees the mark after it (see
  // AsReader). Both are in memory before any page changes, and on the disk before any change is.
  StoreShared(state, 1);
  StoreShared(changes, change);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  try {
    SyncHeaderPage();
  } catch (...) {
    // A refused flush may still have left the mark in the file (the mapping is the file's cache, written out
    // later): nothing has changed yet, so the header is put back as it was, the count before the mark, and
    // no later open takes the file for one a writer left half changed without its undo entries.
    StoreShared(changes, wasChanges);
    ZdStoreLE32(state + 4, wasWord);
    StoreShared(state, wasMark);
    throw;
  }
}

void ZdBTreeIndex::WriteEntry(uint32_t kind, int32_t leaf, const unsigned char* bytes, uint32_t length) {
  entry_.resize(kUndoHead + length + kUndoTail);
  unsigned char* p = entry_.data();
  std::memcpy(p, "UNDO", 4);
  ZdStoreLE32(p + 4, kind);
  ZdStoreLE32(p + 8, change_);
  ZdStoreLE32(p + 12, static_cast<uint32_t>(leaf));
  ZdStoreLE32(p + 16, length);
  if (length > 0) std::memcpy(p + kUndoHead, bytes, length);
  ZdStoreLE32(p + kUndoHead + length, Crc(p, kUndoHead + length));
  std::memcpy(p + kUndoHead + length + 4, "ODNU", 4);
  errno = 0;
  if (ZdPlatform::WriteAt(undo_, p, entry_.size(), undoEnd_) != static_cast<int64_t>(entry_.size())) {
    if (errno == 0) errno = EIO;
    ZdGenerateOSException("Could not keep a leaf in the undo file \"%s\" -- ", false, kIndexClass,
                          UndoFileName().c_str());
  }
  undoEnd_ += static_cast<int64_t>(entry_.size());
  // The entry is whole in the undo file before its leaf changes, and the header says so.
  ZdStoreLE64(reinterpret_cast<unsigned char*>(view_->GetData()) + kUndoStateOffset, static_cast<uint64_t>(undoEnd_));
}

void ZdBTreeIndex::KeepLeaf(int32_t leaf, const unsigned char* bytes, uint32_t length) {
  // A leaf the change added has nothing to put back; after the commit point nothing is put back.
  if (!changing_ || committed_ || leaf < 0 || leaf >= keptLeaves_) return;
  const auto n = static_cast<size_t>(leaf);
  if (n < kept_.size() && kept_[n]) return;
  if (n >= kept_.size()) kept_.resize(std::max(n + 1, static_cast<size_t>(keptLeaves_)), 0);
  WriteEntry(kUndoLeaf, leaf, bytes, length);
  kept_[n] = 1;
  keptList_.push_back(leaf);
}

void ZdBTreeIndex::CommitPoint() {
  if (!changing_ || committed_) return;
  ZdTraced("CommitPoint()", kIndexClass, [&] {
    WriteEntry(kUndoCommitted, 0, nullptr, 0);
    committed_ = true;
    unsettled_ = true;
  });
}

void ZdBTreeIndex::Settled() { unsettled_ = false; }

void ZdBTreeIndex::EndChange() {
  if (!changing_) return;
  // A change whose owner has not settled what it keeps beside it stays marked: the next open settles it.
  if (!unsettled_) ClearMark();
  changing_ = false;
  committed_ = false;
  DropUndoFile();
}

void ZdBTreeIndex::MoveCommitMarkUnlessTimesTell() {
  // Readers tell the commit the mark's fall makes from the one before by the data file's stamp with the
  // table's commit mark: where the file system left the data file's times where the change found them
  // (within its tick, or a clock set back), the mark moves, while the files are still marked as changing so
  // that no reader takes the new records for the old state. A repair knows no state before it: it moves
  // the mark always.
  // A repair that put the leaves back as the last commit left them (a change given up, or stopped before
  // its commit point) leaves every record where a reader last saw it: the mark stays, and a disk that
  // takes no more bytes does not keep the table from its last commit.
  const bool keptCommit = repairKeptCommit_;
  repairKeptCommit_ = false;
  const ZdFileStamp now = ZdStampOf(provider_->GetFileName());
  const ZdFileStamp before = changeStart_;
  changeStart_ = ZdFileStamp();
  if (keptCommit && !changing_) return;
  if (before.IsKnown() && now.IsKnown() && ZdTimesAreLater(before, now)) return;
  ZdMoveCommitMark(provider_->GetFileName());
}

void ZdBTreeIndex::ClearMark() {
  MoveCommitMarkUnlessTimesTell();
  unsigned char* header = reinterpret_cast<unsigned char*>(view_->GetData());
  // The header as the change left it, marked: put back when its new bytes cannot be made durable.
  std::array<unsigned char, kPage> marked;
  std::memcpy(marked.data(), header, kPage);
  StoreCheck();
  StoreIdentity();
  std::memset(header + kUndoStateOffset, 0, kUndoStateLength);
  ZdStoreLE32(header + kRefusedOffset, 0);
  // Every change of the pages comes before the mark falls.
  std::memset(State() + 4, 0, kStateLength - 4);
  StoreShared(State(), 0);
  try {
    SyncHeaderPage();
  } catch (...) {
    // A refused flush may still have left the unmarked bytes in the file (the mapping is the file's cache,
    // written out later): the mark rises again before anything else comes back, so the change stays one
    // that the give-up or the next open undoes from the undo file, never a commit.
    StoreShared(State(), LoadShared(marked.data() + kStateOffset));
    std::memcpy(header, marked.data(), kStateOffset);
    std::memcpy(State() + 4, marked.data() + kStateOffset + 4, kPage - kStateOffset - 4);
    throw;
  }
  repairUnfinished_ = false;
}

void ZdBTreeIndex::DropUndoFile() noexcept {
  if (undo_ == -1) return;
  if (changing_ || unsettled_) {  // the next open needs it
    ZdPlatform::CloseFile(undo_);
    undo_ = -1;
    return;
  }
  DeleteUndoFile();
}

void ZdBTreeIndex::DeleteUndoFile() noexcept {
  if (undo_ != -1) ZdPlatform::CloseFile(undo_);
  undo_ = -1;
  try {
    ZdIOInterface::Delete(UndoFileName().c_str());
    // The one a writer of the version before left beside another name, once read.
    if (!stoppedUndoName_.empty() && stoppedUndoName_ != undoName_) ZdIOInterface::Delete(stoppedUndoName_.c_str());
    stoppedUndoName_.clear();
  } catch (...) {
    // A leftover undo file of a clean file is never read.
  }
}

void ZdBTreeIndex::FinishRepair() {
  // A transaction under way clears the mark at its own end.
  if (!repairUnfinished_ || changing_) return;
  ZdTraced("FinishRepair()", kIndexClass, [&] {
    ClearMark();
    DeleteUndoFile();
  });
}

bool ZdBTreeIndex::ReadIdentity(Identity& identity) const {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(view_->GetData()) + kIdentityOffset;
  if (std::memcmp(p, "TBID", 4) != 0 || ZdLoadLE32(p + 52) != Crc(p, 52)) return false;
  identity.table = ZdLoadLE64(p + 4);
  ZdFileStamp& data = identity.data;
  data.device = ZdLoadLE64(p + 12);
  data.inode = ZdLoadLE64(p + 20);
  data.size = static_cast<int64_t>(ZdLoadLE64(p + 28));
  data.modified = static_cast<int64_t>(ZdLoadLE64(p + 36));
  data.changed = static_cast<int64_t>(ZdLoadLE64(p + 44));
  return true;
}

bool ZdBTreeIndex::StatDataFile(Identity& identity) const {
  const ZdFileStamp now = ZdStampOf(provider_->GetFileName());
  if (!now.IsKnown()) return false;
  identity.data = now;
  return true;
}

void ZdBTreeIndex::StoreIdentity() {
  Identity identity;
  if (!ReadIdentity(identity)) {
    // A table without one gets its identity now: two random 32-bit words from the system.
    std::random_device random;
    identity.table = uint64_t{random()} << 32 | random();
  }
  if (!StatDataFile(identity)) identity.data.device = identity.data.inode = 0;
  const ZdFileStamp& data = identity.data;
  unsigned char* p = reinterpret_cast<unsigned char*>(view_->GetData()) + kIdentityOffset;
  std::memcpy(p, "TBID", 4);
  ZdStoreLE64(p + 4, identity.table);
  ZdStoreLE64(p + 12, data.device);
  ZdStoreLE64(p + 20, data.inode);
  ZdStoreLE64(p + 28, static_cast<uint64_t>(data.size));
  ZdStoreLE64(p + 36, static_cast<uint64_t>(data.modified));
  ZdStoreLE64(p + 44, static_cast<uint64_t>(data.changed));
  ZdStoreLE32(p + 52, Crc(p, 52));
}

bool ZdBTreeIndex::NeedsLeafCheck() const {
  const unsigned char* check = reinterpret_cast<const unsigned char*>(view_->GetData()) + kCheckOffset;
  if (std::memcmp(check, "CRC ", 4) != 0) return true;
  Identity stored, now;
  if (!ReadIdentity(stored) || !StatDataFile(now)) return true;
  // The change time is kept but not compared: a rename (the replacement of PackData and CreateFrom) or a
  // change of the file's owner or rights moves it, none of which changes the records.
  return !stored.data.Identity().IsSameFile(now.data.Identity()) || stored.data.size != now.data.size ||
         stored.data.modified != now.data.modified;
}

void ZdBTreeIndex::StampDataFile() {
  // Only a writer's file that no change is under way in: the mark's fall stamps it otherwise.
  if (!writable_ || changing_ || closed_ || !view_ || ZdLoadLE32(State()) != 0) return;
  ZdTraced("StampDataFile()", kIndexClass, [&] { StoreIdentity(); });
}

uint32_t ZdBTreeIndex::ComputeCheck() const {
  const auto* bytes = reinterpret_cast<const unsigned char*>(view_->GetData());
  uint32_t crc = ZdCrc32(0, bytes, kStateOffset);
  const auto length = static_cast<size_t>(view_->GetMappedLength());
  for (size_t at = kPage; at < length; at += kPage) crc = ZdCrc32(crc, bytes + at, std::min(kPage, length - at));
  return crc;
}

void ZdBTreeIndex::StoreCheck() {
  unsigned char* check = reinterpret_cast<unsigned char*>(view_->GetData()) + kCheckOffset;
  std::memcpy(check, "CRC ", 4);
  ZdStoreLE32(check + 4, ComputeCheck());
}

bool ZdBTreeIndex::CheckHolds(const char* fileName) {
  const unsigned char* check = reinterpret_cast<const unsigned char*>(view_->GetData()) + kCheckOffset;
  for (int look = 0;; ++look) {
    if (std::memcmp(check, "CRC ", 4) != 0) return true;
    const uint32_t stored = ZdLoadLE32(check + 4);
    if (ComputeCheck() == stored) return true;
    if (writable_) return false;
    // A writer at work changes the pages under the mark, and stores a new check as it clears it.
    const bool changing = ZdLoadLE32(State()) != 0 || ZdLoadLE32(check + 4) != stored;
    if (changing && WriterHolds(fileName)) return true;
    if (look == 20 || !WriterHolds(fileName))
      ZdGenerateException("Clustered file \"%s\" has a damaged index: the pages of \"%s\" do not match their check "
                          "sum; open it for writing once to rebuild its index from its records",
                          kIndexClass, provider_->GetFileName(), fileName);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void ZdBTreeIndex::UndoStep(uint32_t armed) {
  if (armed > kJournalEntries) RaiseDamaged("its header names %u kept entries", static_cast<unsigned>(armed));
  const std::string name = StoppedUndoFileName();
  if (!ZdIOInterface::Exists(name.c_str()))
    RaiseDamaged("the undo file \"%s\" of its interrupted change is missing", name.c_str());
  ZdFileMapping undo(name.c_str(), ZDIO_OPEN_READ, 1);
  const auto size = static_cast<uint64_t>(undo.GetFileLength());
  ZdFileView view(undo, 0, 0, true);
  for (uint32_t i = armed; i-- > 0;) {
    const unsigned char* entry = State() + 8 + 16 * static_cast<size_t>(i);
    const auto leaf = static_cast<int32_t>(ZdLoadLE32(entry));
    const uint32_t offset = ZdLoadLE32(entry + 4);
    const uint32_t length = ZdLoadLE32(entry + 8);
    const uint32_t at = ZdLoadLE32(entry + 12);
    if (static_cast<uint64_t>(at) + length > size) RaiseDamaged("an entry of its undo file reaches past its end");
    provider_->RestoreLeafBytes(leaf, offset, reinterpret_cast<const unsigned char*>(view.GetPointer(at)), length);
  }
}

void ZdBTreeIndex::RaiseLeftHalfChanged() {
  const auto* header = reinterpret_cast<const unsigned char*>(view_->GetData());
  if (ZdLoadLE32(header + kRefusedOffset) != 0)
    ZdGenerateException("Clustered file \"%s\" is damaged: an open for writing found that its records cannot be put "
                        "in order again; restore it from a copy",
                        kIndexClass, provider_->GetFileName());
  // The undo file as an open for writing judges it, by the leaves the header describes (a writer of an
  // earlier version kept its step in the header instead); a header that cannot be read is the writer's to
  // judge.
  if (ZdLoadLE32(State() + 4) == 0) {
    bool judged = false;
    try {
      ReadHeader(header, kStateOffset);
      judged = true;
      RollBack(false);
    } catch (UndoFileDamaged& e) {
      RaiseUnusableUndoFile(e.GetErrorMessage());
    } catch (ZdException&) {
      if (judged) throw;
    }
  }
  ZdGenerateException("Clustered file \"%s\" was left half changed by a writer that stopped before it "
                      "finished; open it for writing once to rebuild its index from its records",
                      kIndexClass, provider_->GetFileName());
}

void ZdBTreeIndex::RaiseUnusableUndoFile(const char* detail) const {
  // Damage is not a stopped writer's doing: the leaves are not put back from what cannot be trusted, nor
  // taken as they stand without being asked.
  ZdGenerateException("Clustered file \"%s\" was left half changed by a writer that stopped before it finished, "
                      "but its undo file \"%s\" %s, so the change cannot be undone; put back the undo file as "
                      "that writer left it, or restore the table from a copy",
                      kIndexClass, provider_->GetFileName(), undoName_.c_str(), detail);
}

bool ZdBTreeIndex::RollBack(bool apply, bool* undone) {
  if (undone) *undone = false;
  const std::string name = StoppedUndoFileName();
  const auto* header = reinterpret_cast<const unsigned char*>(view_->GetData());
  const uint32_t change = ZdLoadLE32(header + kChangesOffset);
  // What the header says of the undo file of the change it names (nothing when it names another, or was
  // written by a writer of an earlier version).
  const unsigned char* undoState = header + kUndoStateOffset;
  const bool described = ZdLoadLE32(undoState + 12) == change;
  const uint64_t written = described ? ZdLoadLE64(undoState) : 0;
  const uint32_t beganWith = described ? ZdLoadLE32(undoState + 8) : 0;
  auto damaged = [](const std::string& detail) { return UndoFileDamaged(detail); };

  const int fd = ZdPlatform::OpenFile(name.c_str(), O_RDONLY, 0);
  if (fd == -1) {
    if (errno != ENOENT)
      ZdGenerateOSException("Could not read the undo file \"%s\" -- ", false, kIndexClass, name.c_str());
    // The header says that the writer wrote the undo file of its change: without it the records of the
    // last commit are not to be had.
    if (written == 0) return false;
    throw damaged("is missing (the writer that stopped wrote " + std::to_string(written) + " bytes of it)");
  }
  struct Closer {
    int fd;
    ~Closer() { ZdPlatform::CloseFile(fd); }
  } closer{fd};
  const int64_t size = ZdPlatform::FileSize(fd);
  if (size < 0) ZdGenerateOSException("Could not read the undo file \"%s\" -- ", false, kIndexClass, name.c_str());
  Identity table;
  const bool named = ReadIdentity(table);
  const bool unnamed = !named && std::all_of(header + kIdentityOffset, header + kIdentityOffset + kIdentityLength,
                                             [](unsigned char b) { return b == 0; });

  // The entries are read one at a time, up to the first that the file's end cuts short; only where they
  // lie is kept, and the leaves are read again to be put back: memory does not grow with the file.
  struct Entry {
    uint32_t kind = 0, change = 0;
    int32_t leaf = 0;
    uint32_t length = 0;
    int64_t at = 0;  // where its bytes lie
  };
  const auto leafSize = static_cast<uint32_t>(provider_->GetLeafSize());
  std::vector<unsigned char> bytes;
  int64_t at = 0;
  bool checked = false;  // entries of this version carry a check
  auto read = [&](int64_t from, size_t count) {
    bytes.resize(count);
    if (count > 0 && ZdPlatform::ReadAt(fd, bytes.data(), count, from) != static_cast<int64_t>(count))
      ZdGenerateOSException("Could not read the undo file \"%s\" -- ", false, kIndexClass, name.c_str());
  };
  // An entry is cut short by the file's end only where the writer stopped writing: within what the
  // header says it wrote, every entry is whole.
  auto cutShort = [&]() {
    if (static_cast<uint64_t>(at) < written)
      throw damaged("is " + std::to_string(size) + " bytes long, but its writer wrote " + std::to_string(written));
    return false;
  };
  // The next entry; false at the end of the file or at an entry it cuts short.
  auto next = [&](Entry& entry) {
    if (size - at < static_cast<int64_t>(kUndoHead + kUndoTail)) return cutShort();
    read(at, kUndoHead);
    const bool isNew = std::memcmp(bytes.data(), "UNDO", 4) == 0;
    if (!isNew && std::memcmp(bytes.data(), "ROLL", 4) != 0)
      throw damaged("holds no entry at byte " + std::to_string(at));
    if (at == 0) checked = isNew;
    if (isNew != checked) throw damaged("mixes entries of two versions at byte " + std::to_string(at));
    entry.kind = ZdLoadLE32(bytes.data() + 4);
    entry.change = ZdLoadLE32(bytes.data() + 8);
    entry.leaf = static_cast<int32_t>(ZdLoadLE32(bytes.data() + 12));
    entry.length = ZdLoadLE32(bytes.data() + 16);
    if (entry.length > std::max(leafSize, kUndoIdentityLength))
      throw damaged("holds an entry of " + std::to_string(entry.length) + " bytes at byte " + std::to_string(at));
    if (static_cast<int64_t>(entry.length) > size - at - static_cast<int64_t>(kUndoHead + kUndoTail)) return cutShort();
    const size_t whole = kUndoHead + entry.length + kUndoTail;
    read(at, whole);
    const unsigned char* tail = bytes.data() + kUndoHead + entry.length;
    if (checked) {
      if (ZdLoadLE32(tail) != Crc(bytes.data(), kUndoHead + entry.length) || std::memcmp(tail + 4, "ODNU", 4) != 0)
        throw damaged("holds an entry at byte " + std::to_string(at) + " whose check fails");
    } else if (ZdLoadLE32(tail) != entry.change || std::memcmp(tail + 4, "LLOR", 4) != 0) {
      return false;  // an earlier version's entry cut short
    }
    entry.at = at + static_cast<int64_t>(kUndoHead);
    at += static_cast<int64_t>(whole);
    return true;
  };

  // The header says how much of its undo file the writer wrote: a shorter file was cut, or replaced, by
  // another hand.
  if (written > static_cast<uint64_t>(size))
    throw damaged("is " + std::to_string(size) + " bytes long, but its writer wrote " + std::to_string(written));
  Entry begin;
  const bool begun = next(begin);
  if (!begun || begin.kind != kUndoBegin) {
    // A writer that stopped while it began the undo file had changed nothing yet.
    if (checked && begun) throw damaged("does not begin with the entry that begins a change");
    return false;
  }
  // The undo file of another table (of a table that had the name before, or of a copy that has committed
  // other changes since), or of another change, is never applied. Where the header says that the writer
  // wrote one for its change, the change's own is missing, and the table is refused; otherwise (a writer
  // of an earlier version) it is left aside and the leaves are taken as they stand.
  auto foreign = [&](const char* whose) {
    if (written > 0)
      throw damaged(std::string("is ") + whose + ", not the one the writer that stopped wrote (" +
                    std::to_string(written) + " bytes)");
    return false;
  };
  if (checked) {
    if (!named || begin.length != kUndoIdentityLength) return foreign("another table's");
    read(begin.at, kUndoIdentityLength);
    if (ZdLoadLE64(bytes.data()) != table.table || std::memcmp(bytes.data() + 8, header + kCheckOffset, 8) != 0)
      return foreign("another table's");
  } else if (!unnamed) {
    // Undo files of the earlier version are written only beside tables that no writer of this version
    // has opened since: beside this table one was put by another hand.
    return foreign("one of an earlier version");
  }
  if (begin.change != change) return foreign("one of another change");  // put back or needless then
  if (checked && described) {
    if (static_cast<uint32_t>(begin.leaf) != beganWith)
      throw damaged("names " + std::to_string(static_cast<uint32_t>(begin.leaf)) + " leaves, but the data file had " +
                    std::to_string(beganWith) + " when the change began");
  }
  if (begin.leaf < 1 || static_cast<int64_t>(begin.leaf) * leafSize > INT32_MAX)
    throw damaged("names " + std::to_string(static_cast<uint32_t>(begin.leaf)) + " leaves");

  std::vector<Entry> leaves;
  std::vector<unsigned char> kept;
  int32_t reach = provider_->GetLeafCount();
  for (Entry entry; next(entry);) {
    if (entry.change != change) {
      if (checked)
        throw damaged("holds an entry of another change at byte " +
                      std::to_string(entry.at - static_cast<int64_t>(kUndoHead)));
      break;  // the earlier version's journal ends at an entry of another change
    }
    if (entry.kind == kUndoCommitted) return true;  // the change stands
    const std::string where = " at byte " + std::to_string(entry.at - static_cast<int64_t>(kUndoHead));
    if (entry.kind != kUndoLeaf || entry.leaf < 0 || entry.leaf >= begin.leaf || entry.length < 8)
      throw damaged("holds an entry that is not a leaf of the table" + where);
    if (std::memcmp(bytes.data() + kUndoHead, "LEAF", 4) != 0 && std::memcmp(bytes.data() + kUndoHead, "FREE", 4) != 0)
      throw damaged("holds a leaf without its tag" + where);
    const auto n = static_cast<size_t>(entry.leaf);
    if (n >= kept.size()) kept.resize(n + 1, 0);
    if (kept[n]) throw damaged("holds leaf " + std::to_string(entry.leaf) + " twice");
    kept[n] = 1;
    reach = std::max(reach, entry.leaf + 1);
    leaves.push_back(entry);
  }
  if (!apply) return true;
  // The data file as the change found it: leaves the change added go, leaves it cut off that it had kept
  // come back (free ones it did not keep are not needed), and nothing grows past what the journal holds.
  provider_->RestoreLeafCount(std::min(begin.leaf, reach));
  for (const Entry& entry : leaves) {
    read(entry.at, entry.length);
    provider_->RestoreLeaf(entry.leaf, bytes.data(), entry.length);
  }
  if (undone) *undone = true;
  return true;
}

void ZdBTreeIndex::Repair(bool damaged) {
  ZdTraced("Repair()", kIndexClass, [&] {
    try {
      // The leaves go back to the last commit (or, from a writer of an earlier version, the interrupted
      // step is undone) first, and that is on the disk before anything else changes; pages that
      // disagree with their check were changed by no writer, so the leaves stand as they are.
      const uint32_t armed = ZdLoadLE32(State() + 4);
      bool restored = false;
      bool undone = false;
      if (armed > 0) {
        UndoStep(armed);
        restored = true;
      } else if (!damaged) {
        restored = RollBack(true, &undone);
      }
      if (restored) {
        provider_->Flush();
        ZdStoreLE32(State() + 4, 0);
        SyncHeaderPage();
      }
      std::vector<unsigned char> keys;
      const std::vector<ZdLeafSummary> leaves = provider_->RecoverLeaves(keys);
      RebuildNodes(leaves, keys);
      StoreHeaderPage();
      provider_->TakeHeaderChange();
      headerChanged_ = false;
      provider_->Flush();
      view_->Flush();
      repaired_ = true;
      repairUnfinished_ = true;
      repairKeptCommit_ = undone;
      if (finishRepair_) FinishRepair();
    } catch (UndoFileDamaged& e) {
      RaiseUnusableUndoFile(e.GetErrorMessage());
    } catch (ZdException& e) {
      // Readers give the same advice from now on (the mark stays set).
      try {
        ZdStoreLE32(reinterpret_cast<unsigned char*>(view_->GetData()) + kRefusedOffset, 1);
        SyncHeaderPage();
      } catch (...) {
        // The refusal is the one to report.
      }
      if (damaged)
        ZdGenerateException("Clustered file \"%s\" is damaged, and its records cannot be put in order again (%s); "
                            "restore it from a copy",
                            kIndexClass, provider_->GetFileName(), e.GetErrorMessage());
      ZdGenerateException("Clustered file \"%s\" was left half changed by a writer that stopped before it finished, "
                          "and its records cannot be put in order again (%s); restore it from a copy",
                          kIndexClass, provider_->GetFileName(), e.GetErrorMessage());
    }
  });
}

void ZdBTreeIndex::RebuildNodes(const std::vector<ZdLeafSummary>& leaves, const std::vector<unsigned char>& keys) {
  // Every node page is freed, and the tree built bottom up in them, each node holding t to 2t children,
  // the separators being the first keys of the leaves. The file is not cut short: a reader may map it.
  freePageHead_ = -1;
  for (int32_t page = GetNumberOfPages() - 1; page >= 0; --page) FreePage(page);
  height_ = 0;
  struct Item {
    int32_t child;
    uint32_t count;
    const unsigned char* key;
  };
  std::vector<Item> level;
  level.reserve(leaves.size());
  for (const ZdLeafSummary& leaf : leaves) level.push_back({leaf.leaf, leaf.count, keys.data() + leaf.key});
  const auto k = static_cast<size_t>(keyLength_);
  const size_t fan = 2 * static_cast<size_t>(t_);
  for (;;) {
    const size_t n = level.size();
    const size_t groups = n <= fan ? 1 : (n + fan - 1) / fan;
    std::vector<Item> parents;
    parents.reserve(groups);
    size_t begin = 0;
    for (size_t g = 0; g < groups; ++g) {
      const size_t size = n / groups + (g < n % groups ? 1 : 0);
      const int32_t page = AllocatePage();
      unsigned char* p = PageAddress(page);
      std::memset(p, 0, kPage);
      ZdStoreLE32(p, static_cast<uint32_t>(size - 1));
      ZdStoreLE32(p + 12, static_cast<uint32_t>(level[begin].child));
      uint32_t offset = level[begin].count;
      for (size_t j = 1; j < size; ++j) {
        unsigned char* e = p + 16 + (j - 1) * (k + 8);
        std::memcpy(e, level[begin + j].key, k);
        ZdStoreLE32(e + k, offset);
        ZdStoreLE32(e + k + 4, static_cast<uint32_t>(level[begin + j].child));
        offset += level[begin + j].count;
      }
      parents.push_back({page, offset, level[begin].key});
      begin += size;
    }
    if (parents.size() == 1) {
      root_ = parents[0].child;
      break;
    }
    level = std::move(parents);
    ++height_;
  }
  headerChanged_ = true;
}

void ZdBTreeIndex::CheckConsistency() {
  ZdTraced("CheckConsistency()", kIndexClass, [&] { AsReader([&] { CheckSubtreeFromRoot(); }); });
}

void ZdBTreeIndex::CheckSubtreeFromRoot() {
  std::vector<unsigned char> seen(static_cast<size_t>(std::max(provider_->GetLeafCount(), 0)), 0);
  CheckSubtree(root_, height_, nullptr, nullptr, seen);
}

uint32_t ZdBTreeIndex::CheckSubtree(int32_t page, int32_t levels, const unsigned char* low, const unsigned char* high,
                                    std::vector<unsigned char>& seen) {
  ZdBTreeNode node(nullptr, keyLength_);
  ViewNode(node, page);
  const uint32_t keys = node.GetNumberOfKeys();
  uint64_t total = 0;
  for (uint32_t i = 0; i <= keys; ++i) {
    ViewNode(node, page);
    ZdBTreeNodeEntry e = node.begin() + static_cast<std::ptrdiff_t>(i);
    if (e.GetLeftOffset() != total)
      RaiseDamaged("node page %d counts %u records before its child %u, but the leaves before it hold %llu",
                   static_cast<int>(page), static_cast<unsigned>(e.GetLeftOffset()), static_cast<unsigned>(i),
                   static_cast<unsigned long long>(total));
    // Child i holds the keys from separator i - 1 (or the bound from above) up to separator i.
    const unsigned char* from = i > 0 ? (e - 1).GetKeyBytes() : low;
    const unsigned char* to = i < keys ? e.GetKeyBytes() : high;
    if (from != nullptr && to != nullptr && ZdCompareKeys(from, to, keyLength_) >= 0)
      RaiseDamaged("the separators of node page %d are out of key order at key %u", static_cast<int>(page),
                   static_cast<unsigned>(i));
    const int32_t child = e.GetLeftChild();
    if (levels > 0) {
      total += CheckSubtree(child, levels - 1, from, to, seen);
    } else {
      if (child < 0 || static_cast<size_t>(child) >= seen.size() || seen[static_cast<size_t>(child)] != 0)
        RaiseDamaged("node page %d leads to leaf %d, which lies past the data file or is reached twice",
                     static_cast<int>(page), static_cast<int>(child));
      seen[static_cast<size_t>(child)] = 1;
      total += provider_->CheckLeaf(child, from, to);
    }
    if (total > UINT32_MAX) RaiseDamaged("node page %d counts more records than a file holds", static_cast<int>(page));
  }
  return static_cast<uint32_t>(total);
}

// ---------------------------------------------------------------------------------------------------
// Dump

void ZdBTreeIndex::Dump(ZdString& text) {
  ZdTraced("Dump()", kIndexClass, [&] {
    text << "Index is a B(+)-Tree of height " << static_cast<unsigned>(height_) << " with root of "
         << static_cast<unsigned>(root_) << "\r\n";
    text << "Keys have a length of " << static_cast<unsigned>(keyLength_) << "\r\n";
    text << "Internal minimum degree is " << static_cast<unsigned>(t_) << " and leaf minimum degreee is "
         << static_cast<unsigned>(provider_->GetLeafDegree()) << "\r\n";
    text << "There are " << static_cast<unsigned>(CalculateNumberOfRecords()) << " records in the data file\r\n";
    RecursiveDump(text, root_, height_, 0);
  });
}

void ZdBTreeIndex::Dump(ZdOutputStreamInterface& stream) {
  ZdTraced("Dump()", kIndexClass, [&] {
    ZdString text;
    Dump(text);
    stream.WriteLine(text.GetCString());
  });
}

void ZdBTreeIndex::RecursiveDump(ZdString& text, int32_t page, int32_t levels, uint32_t globalOffset) {
  ZdTraced("RecursiveDump()", kIndexClass, [&] {
    const std::string pad(static_cast<size_t>(2 * (height_ - levels)), ' ');
    const char* p = pad.c_str();
    ZdBTreeNode node(nullptr, keyLength_);
    ViewNode(node, page);
    text << p << "|\r\n";
    ZdBTreeNodeEntry first = node.begin();
    const uint32_t o0 = first.GetLeftOffset();
    const int32_t c0 = first.GetLeftChild();
    if (levels > 0) {
      text << p << "+-+ Branch to node " << static_cast<unsigned>(c0) << " with a local offset of " << o0
           << " and a global offset of " << globalOffset << "\r\n";
      RecursiveDump(text, c0, levels - 1, globalOffset + o0);
      ViewNode(node, page);
      text << p << "+-+\r\n";
    } else {
      text.AppendFormat("%s|- Leaf at child pointer %6d with local sequence number %6d, initial key unknown\r\n", p,
                        static_cast<int>(c0), static_cast<int>(o0));
    }
    const auto count = static_cast<std::ptrdiff_t>(node.GetNumberOfKeys());
    for (std::ptrdiff_t i = 0; i < count; ++i) {
      ViewNode(node, page);
      const ZdBTreeNodeEntry e = node.begin() + i;
      const uint32_t o = e.GetRightOffset();
      const int32_t c = e.GetRightChild();
      if (levels > 0) {
        text << p << "|\r\n";
        text << p << "|- Initial key in next branch is ";
        provider_->DumpKey(e.GetKeyBytes(), text);
        text << "\r\n" << p << "|\r\n";
        text << p << "+-+ Branch to node " << static_cast<unsigned>(c) << " with a local offset of " << o
             << " and a global offset of " << globalOffset + o << "\r\n";
        RecursiveDump(text, c, levels - 1, globalOffset + o);
        text << p << "+-+\r\n";
      } else {
        text.AppendFormat("%s|- Leaf at child pointer %6d with local sequence number %6d, initial key is ", p,
                          static_cast<int>(c), static_cast<int>(o));
        provider_->DumpKey(e.GetKeyBytes(), text);
        text << "\r\n";
      }
    }
    text << p << "|\r\n";
  });
}
