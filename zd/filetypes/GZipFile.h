// Gzip text files: the record file over a gzip-compressed fixed-width text file (GZipFile), read strictly
// in sequence and written only by appending, and its record (GZipRec), a fixed-width text line.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "TXDFile.h"
#include "ZdFile.h"
#include "ZdFileIdentity.h"

// One line of a gzip text file: a fixed-width text line without a blob file (blob values are refused).
class GZipRec : public TXDRec {
public:
  // tableName names the file in refusals.
  GZipRec(const ZdArray& fields, int16_t lineLength, int16_t lineEndType, const char* tableName);
  GZipRec(const GZipRec& other) = default;

  ZdFileRecord* Clone() const override { return new GZipRec(*this); }
  // A text with a CR or LF is refused naming the field and the file: a line holds one record.
  void PutAlpha(int16_t n, const char* text) override;

  // Reads the next line, all L bytes of it; data that ends first raises "GZIPEOF: End of file encountered".
  void ReadZipRecord(gzFile stream);
  // Writes the L bytes of the line.
  void WriteZipRecord(gzFile stream) const;

protected:
  // A gzip file keeps no blobs: a BLOB field is refused, naming it and the file.
  [[noreturn]] void RefuseBlob(int16_t n) const override;

private:
  std::string tableName_;
};

// A record file over a gzip stream (RFC 1952) whose uncompressed data are lines of one length L, laid out as
// in a fixed-width text file. The record count and the line end come from the file itself: the count from
// decompressing the data once when the file is opened (every member of a file of several, each checked
// by zlib against its trailer), the line end from the first line. Opened for reading, the records are read
// from the first to the last, one step at a time, each checked for its line end; opened for writing (a new
// file, or an old one given the truncate flag), records are only appended, and the trailer is written when
// the file is closed.
class GZipFile : public ZdFile {
public:
  // Record lengths are 1 .. 32765 bytes, so that a line (record and line end) fits 16 bits.
  static constexpr int32_t kMaxRecordLength = TXDFile::kMaxRecordLength;

  // With a name, the file is opened at once (Open with no structure). The password is not used.
  explicit GZipFile(const char* fileName = nullptr, int32_t openFlags = ZDIO_OPEN_READ, const char* password = nullptr,
                    const char* alternateStructure = nullptr);
  ~GZipFile() override;

  // Appends a line to a file opened for writing; returns the new record count.
  int32_t DataAppend(ZdFileRecord* record) override;
  // Refused: records are neither deleted nor modified.
  void DataDelete(int32_t n, ZdFileRecord* record) override;
  int32_t DataModify(int32_t n, ZdFileRecord* record) override;
  // Closes the gzip stream; a stream opened for writing gets its trailer then, and a failure to write it
  // is raised here.
  void Close() override;
  // In a forked child: the gzip stream is kept untouched (closing it would write the parent's data and
  // trailer), and a new file the parent writes stays.
  void AbandonInherited() noexcept override;
  // Makes the structure file and an empty gzip data file of a new table, without opening it; refuses
  // existing files before writing anything.
  void Create(const char* name, ZdArray& fields, int16_t primaryKeyFields, bool buildIndexes) override;
  // The copy is open for reading afterwards.
  void CreateFrom(const char* name, ZdFile& source, ZdProgressInterface* progress) override;
  bool GetReadsInSequence() const override { return true; }
  // A writer writes the file whole, in place, and takes no lock of its records: a copy of the table by name
  // is refused while a writer has it open.
  bool GetWriterHoldsTable() const override { return true; }
  // Refused: gzip files are not streamable.
  void Read(ZdInputStreamInterface& stream) override;
  void ReadStructure(ZdIniFile* structure) override;
  // Moves the data, structure and blob files; the password is not used.
  void Rename(const char* newName, const char* oldName, const char* password) override;
  void Write(ZdOutputStreamInterface& stream) override;
  // The common keys and fields, then "NumberOfFields", "RecordLength", "NumberOfRecords", "StartingCol" 0
  // and "Use CR" and "Use LF" for the line end in use; without a structure given, the table's .zds is
  // replaced safely.
  void WriteStructure(ZdIniFile* structure) override;
  // Nothing to do: every commit (a change outside a transaction is one) ends a member of the stream.
  void Flush() override {}
  ZdFileRecord* GetNewRecord() override;
  int32_t GetNumRecords() override { return recordCount_; }
  // Record n must be the last one read (nothing is read again) or the next one; any other is refused
  // with "Non-sequential access attempted in gZip file". A record whose line does not end in the line end,
  // or that follows such a line, is refused naming the record (its bytes are in the record).
  void GotoRecord(int32_t n, ZdFileRecord* record) override;
  // Read-only (0x01): the count comes from decompressing the data and the first records are checked. Read-write
  // (0x02): a new, empty gzip stream is started, which a file holding records allows only with the
  // truncate flag (0x10); a missing file is made with the create flag (0x08).
  void Open(const char* name, int32_t openFlags, const char* password, const char* alternateStructure,
            ZdIniFile* structure) override;
  // Byte offsets from 0 in field order.
  void PackFields(ZdArray& fields) override;
  // Always granted: gzip files take no byte-range locks, the locks are only counted.
  // Counts the lock; the first tells a file whose data file was replaced since the open (copied over, or
  // deleted and made anew) that the table changed, and notes another writer's commit.
  void Lock(int32_t flags) override;
  bool TryLock(int32_t flags) override;
  // Releasing the last write lock of a file open for writing commits: the records appended so far are
  // completed as a gzip member of their own, with its trailer, in the file, so that a reader (or the next
  // open) finds every committed record even when this writer never closes; the records appended later go
  // into a new member. A failure to write fails the commit with the system's reason.
  bool Unlock(int32_t flags) override;
  ZdFileType* GetFileType() const override;
  int16_t GetNumberOfFields() const override { return numberOfFields_; }

  // Nothing calls it.
  virtual int32_t GetTypeCode() const { return 666; }

  int16_t GetLineLength() const { return lineLength_; }
  int16_t GetLineEndType() const { return lineEndType_; }
  bool GetIsOpenForWriting() const { return stream_ && writing_; }
  // The uncompressed size the gzip trailer of a file holds, read without decompressing; the file must
  // start with the gzip ID bytes 0x1F 0x8B.
  static uint32_t ReadTrailerSize(const char* fileName);

private:
  GZipRec& RecordOf(ZdFileRecord* record);
  // Reads the first bytes of the data from where the stream stands: the record length and a line end, or
  // what the data hold of them.
  void ReadHead(gzFile stream, std::vector<char>& head) const;
  // Finds L and the line end from the first line of the data's head (or the structure's record length
  // when there are no data).
  void CalculateEOLAndLineLengthFromData(const std::vector<char>& head);
  // The record count of uncompressed data of that size.
  int32_t CountRecords(int64_t uncompressedSize) const;
  // Checks the first two lines of a file opened for reading.
  void CheckFirstRecords();
  void CloseStream();

  gzFile stream_ = nullptr;
  bool writing_ = false;
  bool openCopyForReading_ = false;
  int16_t lineEndType_ = 0;
  int32_t recordCount_ = 0;
  int16_t numberOfFields_ = 0;
  int16_t recordLength_ = 0;
  int16_t lineLength_ = 0;
  int32_t position_ = 0;
  std::vector<char> lastLine_;  // the line of the record last read, for a second look at it
  bool lastLineEnds_ = true;    // whether that line ends in the line end
  bool lineBeforeEnds_ = true;  // whether the line before it does
  std::string dataName_;        // the data file's name, for the failures of closing it
  bool unfinished_ = false;     // records were appended since the last member was completed
  int32_t committedCount_ = 0;  // the records, and the file's size, when the last member was completed
  int64_t committedSize_ = 0;
  // The data file the open read (not known when it could not be looked at).
  ZdFileIdentity opened_;
  // A writer of a table whose data file is there writes its new stream to this file beside it, put in the
  // table's place by the first commit (or the close): stopped or failing before, it leaves the old table.
  // Empty once in place, or for a table made by the open.
  std::string pendingName_;
  // Puts the new stream in the table's place (see pendingName_).
  void PutPendingInPlace();
  // A commit that cannot be made: the stream goes, the table stays as its last commit left it (the pending
  // file removed, or the file cut back to its last whole member) and the lock is let go.
  void GiveUpWriting(int32_t flags);
  // How the writing given up goes on with the next change: a new stream beside the table (no commit had put
  // one in its place), a new member after the last whole one, or not at all (the file could not be cut back).
  enum class Resume { kNone, kReplacement, kAppend };
  Resume resume_ = Resume::kNone;
  // Opens the stream again as resume_ says, before the next record is written.
  void ResumeWriting();
};
