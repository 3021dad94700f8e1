// Fixed-width text files: the record file over lines of one length (TXDFile), every field at a fixed byte
// offset of the line, described by a structure file; and its record (TXDRec), which holds one line.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ZdBlobFieldMap.h"
#include "ZdBlobFile.h"
#include "ZdFile.h"
#include "ZdFileRecord.h"
#include "ZdWaitingBlobs.h"
#include "ZdFileTypeSupport.h"
#include "ZdIO.h"

class ZdIniFile;

// Line-end types of a fixed-width text file.
enum : int16_t { TXD_LINE_END_CR = 1, TXD_LINE_END_LF = 2, TXD_LINE_END_CRLF = 3 };

// One line of a fixed-width text file: the record's bytes (RecordLength of them) followed by the line end.
// Text values are left-aligned and padded with blanks, numbers are decimal text, a blank field is all
// blanks. With a password, the record's bytes are stored scrambled and the line end stays plain.
class TXDRec : public ZdFileRecord {
public:
  // The buffer of lineLength bytes starts blank and ends with the line end of its type (CR, LF or CR LF).
  // Every field must lie inside the record's bytes.
  TXDRec(const ZdArray& fields, ZdBlobFile* blobFile, int16_t lineLength, int16_t lineEndType);
  TXDRec(const TXDRec& other) = default;

  ZdFileRecord* Clone() const override { return new TXDRec(*this); }
  // Every byte before the line end becomes a blank.
  void Clear() override;

  // Alpha text of the fields start .. start + count - 1 (every field when count is 0) into values[k], with
  // trailing blanks removed; returns the end.
  int16_t GetAllFields(char** values, int16_t count, int16_t start, uint32_t length) override;
  void GetAlpha(int16_t n, char* buffer, uint32_t size, bool deblank) const override;
  // False for '0' and a blank, true for any other character; the field must be one character long.
  bool GetBoolean(int16_t n) const override;
  // The 8 digits the field holds (a blank field gives zeros); other text is refused.
  void GetDate(int16_t n, ZdDate& out) const override;
  bool GetIsBlank(int16_t n) const override;
  // The numeric getters read the number at the start of the text (leading blanks skipped, a text
  // without one reads 0); a blank field gives the type's blank value, a number outside the type's range
  // is refused. Unsigned Long takes -2147483648 .. 4294967295 modulo 2^32, so the negative text that
  // PutUnsignedLong wrote for values from 2^31 in files written before still reads as those values.
  int32_t GetLong(int16_t n) const override;
  // The blob: from the blob file when the field holds a blob id, else the text kept in the field itself.
  void GetBLOB(int16_t n, ZdBlob& out) const override;
  // The number in the first 8 characters; 0 for a blank field.
  int32_t GetBLOBIndex(int16_t n) const override;
  double GetNumber(int16_t n) const override;
  uint32_t GetRecordLength() const override { return static_cast<uint32_t>(line_.size()); }
  int16_t GetShort(int16_t n) const override;
  // The 9 digits HHMMSSmmm the field holds (a blank field gives zeros); other text is refused.
  void GetTime(int16_t n, ZdTime& out) const override;
  // The 17 digits of date and time (a blank field gives zeros); other text is refused.
  void GetTimestamp(int16_t n, ZdTimestamp& out) const override;
  uint32_t GetUnsignedLong(int16_t n) const override;
  uint16_t GetUnsignedShort(int16_t n) const override;

  // PutAlpha of values[k] into the fields start .. start + count - 1 (every field when count is 0).
  int16_t PutAllFields(const char* const* values, int16_t count, int16_t start) override;
  // Refuses CR and LF and a text longer than the field; the rest of the field stays blank.
  void PutAlpha(int16_t n, const char* text) override;
  void PutBlank(int16_t n) override;
  void PutBoolean(int16_t n, bool value) override;
  // A valid YYYYMMDD date.
  void PutDate(int16_t n, const char* yyyymmdd) override;
  void PutLong(int16_t n, int32_t value) override;
  // A blob shorter than the field's length less 8 that reads back unchanged from the field's text (text
  // ending in one NUL, without CR, LF or trailing blanks) is kept in the field after the id 0; any other
  // goes to the blob file and the field keeps its id and the start of its text. An empty blob blanks the
  // field. A blob for the blob file waits in the record until the file stores the record (see
  // GiveBlobsTo): only then, under the writer's lock, does it take its id, from the blob table as the last
  // commit left it. Until then the field holds no id (GetBLOBIndex gives 0), is not blank, and GetBLOB gives
  // the blob as it waits.
  void PutBLOB(int16_t n, std::unique_ptr<ZdBlob> blob) override;
  // Left-aligned decimal text with the field's precision; a value that is not finite is refused.
  void PutNumber(int16_t n, double value) override;
  void PutShort(int16_t n, int16_t value) override;
  void PutTime(int16_t n, const ZdTime& value) override;
  void PutTimestamp(int16_t n, const ZdTimestamp& value) override;
  // The unsigned decimal text, at most 10 digits, so that a field as wide as 4294967295 holds every value.
  void PutUnsignedLong(int16_t n, uint32_t value) override;
  void PutUnsignedShort(int16_t n, uint16_t value) override;

  // The raw form is the whole line, line end included.
  void ReadFromBuffer(const void* raw) override;
  void WriteToBuffer(void* raw) const override;
  // One line, as stored without a password.
  void ReadRecord(ZdInputStreamInterface& input) override { ReadRecord(input, nullptr); }
  void WriteRecord(ZdOutputStreamInterface& output) const override { WriteRecord(output, nullptr); }
  // One line; with a non-empty password the record's bytes are stored scrambled. The record's own
  // buffer always holds the plain line.
  void ReadRecord(ZdInputStreamInterface& input, const char* password);
  void WriteRecord(ZdOutputStreamInterface& output, const char* password) const;

  // The commit of its file that the record was read at (see ZdFile::GetTableCommit): its blob is read only
  // while the file reads that commit. Empty for a record not read from the file.
  void SetCommit(uint64_t commit) { commit_ = commit; }
  const std::optional<uint64_t>& GetCommit() const { return commit_; }

  // For the file's storage slots, under the writer's lock: gives every blob waiting in the record (see PutBLOB)
  // to blobs, each at count 0, and puts its id into its field; the ids given are added to given as they are
  // given. A blob stays with the record, beside the round its id was given in (ZdGivenBlobIds), until that
  // round is kept: while it is pending the field's id stands (the record stored again in the same transaction
  // shares the blob), once the change was given up the id is void and the blob waits again, for a fresh id at
  // the next store. When the write itself fails, TakeBlobsBack makes the blobs given waiting again, the fields
  // without an id (the caller frees the ids given).
  //
  // An id is good only in the blob file that gave it, and for the commit it was given or read at (commit: the
  // one the file reads now, see SetCommit). Stored by another file object than its own (blobs is not the
  // record's blob file: another table's, or another object's of the same table), or by its own after another
  // holder's commit since it was read or stored, the record gives each of its blobs a fresh id of blobs,
  // whatever id its field holds (pending in its own file's transaction, kept by a commit there, or read from
  // its own table, whose bytes are read first: refused, saying to read the record again, when its own file
  // reads another commit since); it keeps the bytes of a blob whose id another blob file gave, and reads them,
  // not that id, from its own blob file.
  // A record whose file object closed its blob file since (the record is the caller's, and may outlive it) is
  // stored by a file object (another, or its own opened again): a blob whose bytes it holds takes a fresh id
  // with them, and one it holds only by an id of the closed table is refused, naming that table (read the
  // record again).
  void GiveBlobsTo(ZdBlobFile& blobs, uint64_t commit, std::vector<int32_t>& given);
  void TakeBlobsBack(const std::vector<int32_t>& given) noexcept;

  int16_t GetLineLength() const { return static_cast<int16_t>(line_.size()); }
  // The record's bytes without the line end.
  uint16_t GetDataLength() const { return dataLength_; }
  const char* GetLine() const { return line_.data(); }

protected:
  // Refuses a BLOB operation on field n of a record that has no blob file.
  [[noreturn]] virtual void RefuseBlob(int16_t n) const;

private:
  struct Slot {
    uint16_t offset;
    uint16_t length;
  };

  const Slot& SlotAt(int16_t n) const;
  // The field's bytes, and the same without trailing blanks.
  std::string_view Text(int16_t n) const;
  std::string_view TrimmedText(int16_t n) const;
  // Stores text (no CR or LF, at most the field's length) left-aligned, the rest blank.
  void Store(int16_t n, std::string_view text);
  // The leading integer of a field's text, which must lie in [minimum, maximum].
  int64_t ReadInteger(int16_t n, int64_t minimum, int64_t maximum, const char* rangeMessage, char letter) const;

  // The blob waiting for field n (or whose id's round is not yet kept, or whose id another blob file than the
  // record's gave), or null.
  const ZdBlob* WaitingBlob(int16_t n) const { return ZdWaitingBlobOf(waiting_, n, GetBlobFile()); }
  // Whether field n holds an id whose round was given up (its blob waits again).
  bool HoldsVoidId(int16_t n) const { return ZdWaitingHoldsVoidId(waiting_, n); }
  // Blanks, in a copy of the record's line, the ids whose round was given up.
  void BlankVoidIds(char* line) const;
  // The field's first 8 characters: the blob id, or blanks for none.
  void StoreBlobId(int16_t n, int32_t id);

  std::vector<char> line_;
  uint16_t dataLength_ = 0;
  std::vector<Slot> slots_;
  std::vector<int16_t> blobFields_;  // the fields of type B, known without the file's field array
  mutable std::vector<char> scratch_;  // the scrambled line being written
  std::optional<uint64_t> commit_;
  // Blobs put into the record and not yet in a commit of its blob file, by field.
  using Waiting = ZdWaitingBlob;
  std::vector<Waiting> waiting_;
};

// A record file over a fixed-width text file: record n is line n, every line the same length L (the
// structure file's "RecordLength" plus the line end: CR, LF or CR LF, the same for every line, found from
// the data when the file is opened). Any record is reached with one seek.
class TXDFile : public ZdFile, private ZdBlobCommitGuard {
public:
  static constexpr int32_t kDataBufferSize = 131072;
  // Record lengths are 1 .. 32765 bytes, so that a line (record and line end) fits 16 bits.
  static constexpr int32_t kMaxRecordLength = 32765;
  // Opens of a table whose files another process replaces again and again, before the open gives up.
  static constexpr int kOpenAttempts = 20;

  // With a name, the file is opened at once (Open with no structure).
  explicit TXDFile(const char* fileName = nullptr, int32_t openFlags = ZDIO_OPEN_READ, const char* password = nullptr,
                   const char* alternateStructure = nullptr);
  ~TXDFile() override;

  int32_t DataAppend(ZdFileRecord* record) override;
  void DataDelete(int32_t n, ZdFileRecord* buffer) override;
  // Moves records n .. count up one line; n may be count + 1.
  int32_t DataInsert(int32_t n, ZdFileRecord* record) override;
  int32_t DataModify(int32_t n, ZdFileRecord* record) override;
  void Close() override;
  // Makes the structure file and the empty data file of a new table, without opening it; refuses
  // existing files before writing anything.
  void Create(const char* name, ZdArray& fields, int16_t primaryKeyFields, bool buildIndexes) override;
  // Rewrite the data file with the records' bytes plain (ZdDecrypt, which needs the current password)
  // or scrambled with a new password (ZdEncrypt), replacing the data and structure files only once both
  // new ones are complete; the file is open again (read-write) afterwards. The table's lock is taken as a
  // copy that replaces it takes it: refused, naming the table, while another file object (of this process
  // or another) has it open for writing, or while this one holds a lock; readers wait for the new files or
  // read the old ones. Both new files are put in place by the journal of a replacement of the table's files
  // (see ZdTableReplacement.h), as a copy onto the table is: a scrambling stopped at any point leaves the
  // old table or the new one, and what it made is removed by the next open or operation of the table.
  void ZdDecrypt(const char* password) override;
  void ZdEncrypt(const char* password) override;
  bool GetScramblesRecords() const override { return true; }
  void Empty() override;
  // The first lock a file takes reads afresh what another holder wrote meanwhile: the stream's buffer is
  // dropped, a change left midway undone, the blob table and the record count read again.
  void Lock(int32_t flags) override;
  // Refused: TXD files are not streamable.
  void Read(ZdInputStreamInterface& stream) override;
  void ReadStructure(ZdIniFile* structure) override;
  void Refresh() override;
  bool Unlock(int32_t flags) override;
  void Write(ZdOutputStreamInterface& stream) override;
  // The common keys and fields, then "NumberOfFields", "RecordLength", "StartingCol" 0 and "Use CR" and
  // "Use LF" "Y"; without a structure given, the table's .zds is replaced safely.
  void WriteStructure(ZdIniFile* structure) override;
  void Flush() override;
  ZdFileRecord* GetNewRecord() override;
  int32_t GetNumRecords() override { return recordCount_; }
  // Record n is read from (n - 1) x L; reading past the last record fails on the required read.
  void GotoRecord(int32_t n, ZdFileRecord* record) override;
  // With a blob field, every blob id a line holds must be a blob of the table and no blob's count below the
  // number of lines that hold it (a count above it, which a writer stopped inside a commit leaves, is read
  // as it stands: the blob is only kept longer). Opened for writing, lines of a transaction a writer left
  // unfinished lose a blob the table never got and the counts are raised to the lines', once the whole
  // file is read; opened for reading, such a file is refused and nothing written. The blob table is stored
  // at every commit: the blobs the new lines hold before the lines, and the counts the changed lines let
  // go lowered only after them (see ZdBlobFile). The structure, the blob table and the lines are read as one
  // commit: the lines and blob table under a shared lock of the records (a repair is written only under the
  // writer's lock, taken to read the commit again, and only for what that commit holds); a table whose files were
  // replaced after its structure was read (scrambled anew) is opened again.
  void Open(const char* name, int32_t openFlags, const char* password, const char* alternateStructure,
            ZdIniFile* structure) override;
  // Byte offsets from 0 in field order.
  void PackFields(ZdArray& fields) override;
  bool TryLock(int32_t flags) override;
  ZdFileType* GetFileType() const override;
  // The structure file's "NumberOfFields".
  int16_t GetNumberOfFields() const override { return numberOfFields_; }

  // Nothing calls it.
  virtual int32_t GetTypeCode() const { return 30; }
  // The end of the last field (largest byte offset + length); 0 for no field.
  static int32_t CalculateRecordLength(const ZdArray& fields);

  int16_t GetLineLength() const { return lineLength_; }
  int16_t GetLineEndType() const { return lineEndType_; }
  // What the last open (and the locks since) repaired or set aside: one line for each journal found beside
  // the data file that was not written for it as it stands (set aside, ZdRestoreFromJournal), and one for
  // each blob field an open for writing made blank after a writer stopped inside a transaction (the blob the
  // line named never reached the blob file's table); empty when there was nothing.
  const std::string& GetRepairReport() const { return repairReport_; }

protected:
  // The journal of a change that moves the rest of the data file (ZdRunJournalled).
  void SettleJournals(const char* dataPath) override;
  std::vector<std::string> GetJournalNames(const char* dataPath) const override;
  bool JournalHoldsChange(const std::string& journal, const char* dataPath) const override {
    return ZdJournalHoldsChange(journal, dataPath);
  }

private:
  TXDRec& RecordToRead(ZdFileRecord* record);
  TXDRec& RecordToWrite(ZdFileRecord* record);
  void CheckRecordNumber(int32_t n, int32_t last) const;
  int64_t LineOffset(int32_t n) const { return static_cast<int64_t>(n - 1) * lineLength_; }
  int16_t RecordLength() const;
  // Finds the line end the data file uses and counts its records.
  void ReadLineEnds();
  // Refuses bytes after the last whole line of a data file of length bytes that are more than line ends.
  void CheckLastLine(int64_t length);
  // Reads the data file from the start and refuses the first record whose line is broken, or a last one cut
  // short (ZdRefuseBrokenLines); returns when every line is whole.
  void RefuseBrokenLines(int64_t length);
  // The record count that a data file of length bytes holds with lines of the current length.
  int32_t CountRecords(int64_t length) const;
  // Writes every record to new data and structure files with newPassword and puts them in place, under
  // the table's lock (operation names it in a refusal: "encrypt", "decrypt"); see ZdEncrypt.
  void Rescramble(const char* newPassword, const char* operation);
  // The journal with which earlier versions of the library put a scrambling's new data and structure files
  // in place: the data file's name followed by ".zde" (none is written now; files on disk may hold one).
  // Settling it finishes a scrambling that stopped once the journal was written (both new files put in
  // place, when they are the ones it was written for; otherwise it is set aside and a line of report names
  // it); a damaged journal is refused, naming it.
  static std::string ScrambleJournalName(const char* dataPath);
  static void SettleScrambleJournal(const char* dataName, std::string* report);
  // The lines' blob ids against the blob table (see Open). False, with nothing written, when an open for
  // writing must repair and mayRepair is false (the caller holds only a shared lock).
  bool CheckBlobReferences(bool mayRepair);
  // The commit's part of the blob file, once the lines are written: they reach the disk, then the counts
  // of the references the commit's changes let go are lowered and the table stored again. The lines are
  // committed by then: a failure leaves counts above the lines, which is reported to nobody.
  void SettleBlobReleases() noexcept;
  // What another holder of the lock wrote since this file last held one (see Lock); seen: the data file as
  // the lock looked at it.
  void ReadAfresh(const ZdFileStamp& seen);
  // A kept record's blob: refused, saying the table changed, when the file reads another commit than the
  // one the record was read at (its blob id may name another record's blob now). Without a lock, one look
  // at the data file tells whether another holder committed since.
  void ReadBlobOfCommit(ZdBlobFile& blobs, int32_t id, ZdBlob& into, const std::optional<uint64_t>& commit) override;
  // Stores the blob table when lines in the data file's buffer name blobs it does not hold yet; runs
  // before the buffer goes to the file.
  void StoreTableBeforeLines();

  ZdIO data_;
  // The journal of the transaction under way: the lines it changed, as the last commit left them.
  ZdTransactionUndo undo_;
  int32_t recordCount_ = 0;
  // The data file's length when all its bytes were last known written; a failed commit cuts it back there.
  int64_t wholeLength_ = 0;
  int16_t lineEndType_ = TXD_LINE_END_CRLF;
  int16_t numberOfFields_ = 0;
  int16_t lineLength_ = 0;
  ZdBlobFieldMap blobMap_;
  ZdBlobFieldMap oldBlobMap_;
  std::unique_ptr<TXDRec> storedRecord_;  // the stored version of a record being replaced
  bool unstoredBlobLines_ = false;         // lines naming blobs the stored blob table lacks may be buffered
  std::string repairReport_;
};
