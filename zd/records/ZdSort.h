// External merge sort of fixed-length records: replacement selection into runs spread over half of an even
// number of temporary run files, k-way merge passes from one half into the other, and a final merge into the
// destination. A record file sorts itself in place through ZdSortFileWrapper.
//
// Limits: run files and the record file count records in 32 bits, so a sort takes at most 2,147,483,647
// records (an input beyond that is refused before anything is written); a record is at most 2 GB long and
// the heap ((heap records + 1) x record length bytes) must fit one allocation below 2 GB. Run files have no
// size limit of their own (their streams use 64-bit offsets).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ZdIO.h"
#include "ZdString.h"
#include "ZdVector.h"

class ZdFile;
class ZdFileRecord;
class ZdProgressInterface;
class ZdRecordKey;
class ZdTransaction;

// The order of sort records.
class ZdSortCriterion {
public:
  virtual ~ZdSortCriterion() = default;
  virtual bool IsEqual(const void* a, const void* b) const = 0;
  virtual bool IsLess(const void* a, const void* b) const = 0;
  virtual bool IsGreater(const void* a, const void* b) const = 0;
  virtual ZdSortCriterion* Clone() const = 0;
  // When the order is that of the unsigned bytes of a prefix of the records, the prefix's length (the sort
  // then compares in larger steps); -1 for any other order.
  virtual int32_t GetComparedPrefixLength() const { return -1; }
};

// Records ordered by their first compared-length bytes (memcmp); the bytes after them take no part.
class ZdSortCKey : public ZdSortCriterion {
public:
  explicit ZdSortCKey(int32_t comparedLength);
  bool IsEqual(const void* a, const void* b) const override;
  bool IsLess(const void* a, const void* b) const override;
  bool IsGreater(const void* a, const void* b) const override;
  ZdSortCriterion* Clone() const override { return new ZdSortCKey(length_); }
  int32_t GetComparedPrefixLength() const override { return length_; }

private:
  int32_t length_;
};

class ZdSortInput {
public:
  virtual ~ZdSortInput() = default;
  virtual bool AtEnd() = 0;
  virtual void GetNextRecord(void* buffer) = 0;
  // The number of records, 0 when unknown.
  virtual int32_t GetRecordCount() { return 0; }
  virtual uint32_t GetRecordLength() = 0;
  virtual void Rewind() = 0;
};

class ZdSortOutput {
public:
  virtual ~ZdSortOutput() = default;
  virtual void PutNextRecord(uint32_t length, const void* buffer) = 0;
  virtual void Finish() = 0;
  // Whether the output writes over the input it is sorted from (a record file sorted in place): the sort
  // then gives it the records only once they are all sorted, so that stopping or failing earlier leaves
  // the input whole.
  virtual bool GetWritesOverInput() const { return false; }
};

// A file of sort records back to back, read and written in turn: the run files, and a plain file of
// records to sort or to receive a sort.
class ZdSortIOWrapper : public ZdSortInput, public ZdSortOutput {
public:
  // The sort opens its run files with create and truncate; cacheBytes sizes the stream's buffer.
  ZdSortIOWrapper(const char* fileName, uint32_t recordLength, uint32_t cacheBytes, bool create, bool truncate);
  ~ZdSortIOWrapper() override = default;

  bool AtEnd() override { return recordsRead_ >= recordsWritten_; }
  void GetNextRecord(void* buffer) override;
  int32_t GetRecordCount() override;
  uint32_t GetRecordLength() override { return recordLength_; }
  void Rewind() override;
  void PutNextRecord(uint32_t length, const void* buffer) override;
  // Ready to be read from the start.
  void Finish() override;
  // Empties the file.
  void Clear();
  const char* GetFileName() const { return stream_.GetFileName(); }
  void Close() { stream_.Close(); }

private:
  ZdIO stream_;
  uint32_t recordLength_;
  int32_t recordsWritten_ = 0;
  int32_t recordsRead_ = 0;
};

// A record file as the input and the output of its own sort: each sort record is the comparable key of the
// sort fields followed by the record's raw form. Made, it holds the file in a writing transaction with
// indexing off, listeners silent and secondary index files discarded; destroyed, it gives the file back
// with listeners (announced) and indexing on.
class ZdSortFileWrapper : public ZdSortInput, public ZdSortOutput {
public:
  ZdSortFileWrapper(ZdFile& file, const ZdVector<uint16_t>& fields);
  ~ZdSortFileWrapper() override;

  bool AtEnd() override;
  void GetNextRecord(void* buffer) override;
  int32_t GetRecordCount() override;
  uint32_t GetRecordLength() override;
  void Rewind() override { counter_ = 0; }
  void PutNextRecord(uint32_t length, const void* buffer) override;
  void Finish() override { counter_ = 0; }
  bool GetWritesOverInput() const override { return true; }
  uint32_t GetKeyLength() const { return keyLength_; }
  // Ends the sort's transaction, which commits the records written back: the listeners are active again
  // first. A commit that fails (its write refused) is given up, the table left as it was, and raises. The
  // destructor ends a transaction still open (a sort that failed) and drops its failures.
  void Commit();

private:
  // Finds the number fields of the key and their places in it.
  void FindBlankNumbers(const ZdFileRecord& record);

  ZdFile& file_;
  std::unique_ptr<ZdFileRecord> record_;
  int32_t counter_ = 0;
  uint32_t keyLength_ = 0;
  ZdTransaction* transaction_ = nullptr;
  std::unique_ptr<ZdRecordKey> key_;
  ZdVector<uint16_t> fields_;
  // A number field of the key: where its part of the comparable key lies and that part for a blank value.
  // What a record's getter gives for a blank number depends on the file type (0 from an empty CSV value);
  // the sort puts the blank value of the type there, as the indexes and the query engine have it.
  struct BlankNumber {
    int16_t field;
    uint32_t offset;
    std::vector<unsigned char> key;
  };
  std::vector<BlankNumber> blankNumbers_;
};

class ZdSortRunSource {
public:
  virtual ~ZdSortRunSource() = default;
  virtual bool HasData() const = 0;
  // Writes one ascending run to output; counter counts the records written in the phase (progress).
  virtual void OutputSingleRun(ZdSortOutput& output, ZdProgressInterface* progress, int32_t& counter) = 0;
};

// Replacement selection: a min-heap of heap-capacity records; each record written is replaced by the next
// input record, which joins the current run when it is not below the one written, else waits for the next.
class ZdSortRunBuilder : public ZdSortRunSource {
public:
  ZdSortRunBuilder(int32_t heapRecords, uint32_t recordLength);
  ~ZdSortRunBuilder() override;
  ZdSortRunBuilder(const ZdSortRunBuilder&) = delete;
  ZdSortRunBuilder& operator=(const ZdSortRunBuilder&) = delete;

  void SetDataSource(ZdSortInput& input, const ZdSortCriterion& criterion);
  bool HasData() const override { return held_ > 0; }
  void OutputSingleRun(ZdSortOutput& output, ZdProgressInterface* progress, int32_t& counter) override;

  struct Slot {
    uint64_t prefix;
    unsigned char* record;
  };

private:
  void VerifyRecordLength(uint32_t recordLength);
  void FillHeap();

  ZdSortInput* input_ = nullptr;
  const ZdSortCriterion* criterion_ = nullptr;
  unsigned char* block_ = nullptr;
  uint32_t recordLength_;
  std::vector<Slot> heap_;
  Slot spare_{};
  int32_t held_ = 0;
  int32_t capacity_;
  int32_t prefixLength_ = -1;
};

// The k-way merge of the runs of several run files: a heap of the inputs by their current records.
class ZdSortRunConsolidator : public ZdSortRunSource {
public:
  ZdSortRunConsolidator(int32_t inputs, uint32_t recordLength);
  ~ZdSortRunConsolidator() override;
  ZdSortRunConsolidator(const ZdSortRunConsolidator&) = delete;
  ZdSortRunConsolidator& operator=(const ZdSortRunConsolidator&) = delete;

  void AddInput(ZdSortIOWrapper& input);
  void ClearInputs() { held_ = 0; }
  // Loads the first record of every input and orders them.
  void StartMerge(const ZdSortCriterion& criterion);
  bool HasData() const override { return held_ > 0; }
  void OutputSingleRun(ZdSortOutput& output, ZdProgressInterface* progress, int32_t& counter) override;

  struct Entry {
    uint64_t prefix;
    unsigned char* record;
    ZdSortIOWrapper* input;
  };

private:
  void LoadHeap();
  bool LoadNextRecordForRoot(int32_t last);

  const ZdSortCriterion* criterion_ = nullptr;
  unsigned char* block_ = nullptr;
  uint32_t recordLength_;
  int32_t capacity_;
  int32_t held_ = 0;
  std::vector<Entry> entries_;
  unsigned char* spare_ = nullptr;
  int32_t prefixLength_ = -1;
};

class ZdSort {
public:
  // files is rounded down to an even number (at least 2); heapRecords at least 4; cacheBytes 0 means
  // 8192 bytes per run file, anything else must give each file at least 8192.
  ZdSort(const ZdSortCriterion& criterion, const char* temporaryFolder, int32_t files, int32_t heapRecords,
         uint32_t cacheBytes);
  ~ZdSort();
  ZdSort(const ZdSort&) = delete;
  ZdSort& operator=(const ZdSort&) = delete;

  // Sorts every record of input into output. Run files exist only while it runs; none is left behind,
  // whether it ends normally, fails or is stopped.
  void Sort(ZdSortInput& input, ZdSortOutput& output, ZdProgressInterface* progress);

  int32_t GetNumFiles() const { return files_; }
  uint32_t GetCacheBytes() const { return cacheBytes_; }
  // Figures of the last sort: runs written by the build phase and merge passes before the final merge.
  int32_t GetInitialRuns() const { return initialRuns_; }
  int32_t GetMergePasses() const { return mergePasses_; }

private:
  int32_t CreateInitialRuns(ZdSortInput& input, ZdProgressInterface* progress);
  void MergeRuns(ZdSortOutput& output, int32_t initialRuns, ZdProgressInterface* progress);
  void DeleteRunFiles() noexcept;
  std::unique_ptr<ZdSortIOWrapper> NewRunFile();

  const ZdSortCriterion& criterion_;
  ZdString folder_;
  int32_t files_;
  int32_t heapRecords_;
  uint32_t cacheBytes_;
  std::vector<std::unique_ptr<ZdSortIOWrapper>> runFiles_;
  std::vector<ZdString> runFileNames_;
  uint32_t recordLength_ = 0;
  int32_t initialRuns_ = 0;
  int32_t mergePasses_ = 0;
};
