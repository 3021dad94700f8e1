// CSV files: the record file over delimited text (CSVFile), its record (CSVRecord), its field with the
// column it is read from (CSVField) and the parsing context that a file shares with its records.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ZdDateFilter.h"
#include "ZdField.h"
#include "ZdFile.h"
#include "ZdFileRecord.h"
#include "ZdFileTypeSupport.h"
#include "ZdIO.h"
#include "ZdLock.h"
#include "ZdStringTokenizer.h"
#include "ZdTimeFilter.h"

class ZdIniFile;
class ZdIniSection;

// A field of a CSV file: a ZdField that also knows the 0-based column it is read from.
class CSVField : public ZdField {
public:
  CSVField() = default;
  // The column defaults to the field's number.
  CSVField(const char* name, int16_t number, char type, int32_t length, int16_t precision, int16_t category);
  CSVField(const CSVField& other) = default;

  // Reads the key "WhichToken" besides ZdField's keys; the field's number is its default.
  void Read(int16_t number, const ZdIniSection& section, const ZdFileFlagTypes* fileFlagTypes) override;
  // Writes "WhichToken" only when the column differs from the field's number.
  void Write(ZdIniSection& section, const ZdFileFlagTypes* fileFlagTypes) const override;
  ZdField* Clone() const override { return new CSVField(*this); }
  // A copy holds the values, not the text this file shows them as: a date is its eight digits, a time
  // its nine, whatever format the CSV file writes them in.
  void DescribeCopy(ZdField& copy) const override;

  uint16_t GetWhichToken() const { return whichToken_; }
  void SetWhichToken(uint16_t column) { whichToken_ = column; }

private:
  uint16_t whichToken_ = 0;
};

// The parsing context of one CSV file, shared by the file and its records: the delimiter and quote
// character, the tokenizer and the date and time filters (guarded by the lock while in use), and the two
// maps between field numbers and columns.
class CSVFileDescriptor {
public:
  // Null formats mean "%m/%d/%y" and "%H:%n:%s". A quote character of '\0' means values are never quoted.
  CSVFileDescriptor(char delimiter, char quote, const char* dateFormat, const char* timeFormat);
  CSVFileDescriptor(const CSVFileDescriptor&) = delete;
  CSVFileDescriptor& operator=(const CSVFileDescriptor&) = delete;

  // Builds both maps from the fields' columns. Every field must be a CSVField, and the columns must be
  // distinct and below the number of fields.
  void SetupSwapVectors(const ZdArray& fields);

  char GetDelimiter() const { return delimiter_; }
  char GetQuote() const { return quote_; }
  ZdMutex& GetLock() const { return lock_; }
  ZdStringTokenizer& GetTokenizer() { return tokenizer_; }
  const ZdDateFilter& GetDateFilter() const { return dateFilter_; }
  const ZdTimeFilter& GetTimeFilter() const { return timeFilter_; }
  // For each field number, its column.
  const std::vector<uint16_t>& GetFieldToToken() const { return fieldToToken_; }
  // For each column, the number of the field read from it.
  const std::vector<uint16_t>& GetTokenToField() const { return tokenToField_; }
  // The data file of the table, named in the records' refusals.
  const std::string& GetTableName() const { return tableName_; }
  void SetTableName(const char* name) { tableName_ = name ? name : ""; }

private:
  std::string tableName_;
  mutable ZdMutex lock_;
  ZdStringTokenizer tokenizer_;
  ZdDateFilter dateFilter_;
  ZdTimeFilter timeFilter_;
  std::vector<uint16_t> fieldToToken_;
  std::vector<uint16_t> tokenToField_;
  char delimiter_;
  char quote_;
};

// One record of a CSV file. Each field's text lies at the field's byte offset in the record buffer: at most
// the field's length of characters, ended by a NUL when shorter. Values stay text and are converted at each
// typed access.
class CSVRecord : public ZdFileRecord {
public:
  CSVRecord(CSVFileDescriptor& descriptor, const ZdArray& fields, ZdBlobFile* blobFile);
  CSVRecord(const CSVRecord& other) = default;

  ZdFileRecord* Clone() const override { return new CSVRecord(*this); }
  void Clear() override;

  void GetAlpha(int16_t n, char* buffer, uint32_t size, bool deblank) const override;
  void GetBinary(int16_t n, void* buffer) const override;
  bool GetBoolean(int16_t n) const override;
  void GetDate(int16_t n, ZdDate& out) const override;
  bool GetIsBlank(int16_t n) const override;
  // A value longer than its field in the line read is kept cut to the field's length.
  bool GetIsCut(int16_t n) const override { return SlotAt(n).cut; }
  int32_t GetLong(int16_t n) const override;
  void GetBLOB(int16_t n, ZdBlob& out) const override;
  int32_t GetBLOBIndex(int16_t n) const override;
  double GetNumber(int16_t n) const override;
  // The raw form is the record's line and its NUL; this is the size of the longest line the record can
  // write (every value whole and quoted), so a buffer of this size always holds it.
  uint32_t GetRecordLength() const override { return lineLength_; }
  int16_t GetShort(int16_t n) const override;
  void GetTime(int16_t n, ZdTime& out) const override;
  uint32_t GetUnsignedLong(int16_t n) const override;
  uint16_t GetUnsignedShort(int16_t n) const override;

  void PutAlpha(int16_t n, const char* text) override;
  void PutBinary(int16_t n, const void* bytes) override;
  void PutBlank(int16_t n) override;
  void PutBoolean(int16_t n, bool value) override;
  void PutDate(int16_t n, const char* yyyymmdd) override;
  void PutLong(int16_t n, int32_t value) override;
  void PutBLOB(int16_t n, std::unique_ptr<ZdBlob> blob) override;
  void PutNumber(int16_t n, double value) override;
  void PutShort(int16_t n, int16_t value) override;
  void PutTime(int16_t n, const ZdTime& value) override;
  void PutUnsignedLong(int16_t n, uint32_t value) override;
  void PutUnsignedShort(int16_t n, uint16_t value) override;

  // raw is one line of text without its line end, NUL-terminated.
  void ReadFromBuffer(const void* raw) override;
  // Reads one line (LF or CR LF; a line end inside quotes belongs to the value) and loads the record from it.
  void ReadRecord(ZdInputStreamInterface& input) override;
  // Writes the line followed by CR LF.
  void WriteRecord(ZdOutputStreamInterface& output) const override;
  // raw receives the line and its NUL; it holds GetRecordLength() bytes.
  void WriteToBuffer(void* raw) const override;

  // Loads the record from one line of length bytes, its line end excluded.
  void ReadFromLine(const char* line, size_t length);
  // The same for a line after which at least 64 bytes may be read (they are not looked at).
  void ReadFromPaddedLine(const char* line, size_t length);
  // Writes the line and its NUL into output (GetRecordLength() bytes); returns its size with the NUL. A
  // value the line cannot hold is refused naming the field, and recordNumber when it is above 0.
  uint32_t WriteLineToBuffer(char* output, int32_t recordNumber = 0) const;

  CSVFileDescriptor& GetDescriptor() const { return *descriptor_; }
  // The row of the file (1 is its first line) whose line the record holds; 0 when that is not known.
  int32_t GetRow() const { return row_; }
  void SetRow(int32_t row) { row_ = row; }

private:
  // A CSV file keeps no blobs: a BLOB field is refused, naming it and the file.
  [[noreturn]] void RefuseBlob(int16_t n) const;
  // A field's place in the record buffer and its length, and where its text is now: at that place (inLine
  // false: put there by a writer or cleared) or at offset at of the copy of the line read last (inLine true),
  // used bytes long (up to its first NUL and at most the field's length), kept so that the typed getters
  // need not search for the end and reading a line need not copy each value.
  // cut: the value read was longer than the field, so used holds only its first length bytes.
  struct Slot {
    uint32_t offset;
    uint32_t length;
    uint32_t at;
    uint32_t used : 31;
    uint32_t inLine : 1;
    // For a text in the line: whether it stood in quotes there. Such a text, and any text put into the
    // record, is the value as it stands; a text read without quotes loses the blanks at its ends.
    bool quoted = false;
    // Whether the line held more of this text than the field keeps (a number so cut is refused, not read).
    bool cut = false;
  };

  const Slot& SlotAt(int16_t n) const;
  Slot& SlotAt(int16_t n) { return const_cast<Slot&>(static_cast<const CSVRecord*>(this)->SlotAt(n)); }
  // The text of field n, up to its first NUL or its length.
  const char* Text(int16_t n, size_t& length) const;
  const char* TextOf(const Slot& slot) const { return (slot.inLine ? line_.data() : buffer_.data()) + slot.at; }
  // Whether the slot's text loses the blanks at its ends when read trimmed: a text read without quotes, or,
  // in a file without a quote character, any text (it is written without quotes and read back so).
  bool IsLoose(const Slot& slot) const { return slot.inLine ? !slot.quoted : descriptor_->GetQuote() == '\0'; }
  // The getters for texts that are not of the common forms, and for their errors.
  [[gnu::noinline]] int32_t GetLongChecked(int16_t n) const;
  [[gnu::noinline]] double GetNumberChecked(int16_t n) const;
  [[gnu::noinline]] int16_t GetShortChecked(int16_t n) const;
  // A number, date or time is read from its whole text: a value that was longer than its field is
  // refused, with the row and the column, rather than read cut short.
  void RequireWholeNumber(int16_t n) const { RequireWhole(n, "number"); }
  void RequireWhole(int16_t n, const char* what) const {
    if (SlotAt(n).cut) RaiseCutValue(n, what);
  }
  [[noreturn]] void RaiseCutValue(int16_t n, const char* what) const;
  // Refuses field n's text (length bytes) as no value of the kind ("DOUBLE", "LONG", ...): "\"%s\" is not a
  // valid %s", after the row, column, field and file when the value was read from a row of its file.
  [[noreturn]] void RaiseInvalid(int16_t n, const char* text, size_t length, const char* kind) const;
  // Stores at most the slot's length of bytes, NUL-ended when shorter; the text holds no NUL.
  void StoreText(Slot& slot, const char* text, size_t length);
  // Stores text that must fit the field whole, else raises "Unable to fit <what> into field of size %hd".
  void StoreWhole(int16_t n, const char* text, size_t length, const char* what);
  // The unsigned decimal digits and the leading '-' of an integer writer.
  void PutInteger(int16_t n, int64_t value, const char* what);
  [[noreturn]] void RaiseUnclosedGroup(const char* line, size_t length);
  // Refuses a line that holds a NUL at offset at, naming the column it stands in (spans: the line's count
  // tokens).
  [[noreturn]] void RaiseNulByte(size_t at, const std::pair<uint32_t, uint32_t>* spans, size_t count) const;
  void ReadLine(const char* line, size_t length, bool padded);

  CSVFileDescriptor* descriptor_;
  int32_t row_ = 0;
  uint32_t recordLength_ = 0;
  uint32_t lineLength_ = 1;
  // Offset and length of each field, taken when the record is made, so the buffer always covers them.
  std::vector<Slot> slots_;
  std::vector<char> buffer_;
  // The line read last (its values are the texts of the slots inLine) and the copy of the line being read,
  // which becomes it once the line is taken; both padded so that whole words can be loaded anywhere in them.
  std::vector<char> line_;
  std::vector<char> nextLine_;
  // The bit masks of the line being read (its delimiters and its quotes, 64 bytes a word) and its token spans
  // (offsets in the line); kept so that reading line after line does not allocate.
  std::vector<uint64_t> masks_;
  std::vector<std::pair<uint32_t, uint32_t>> spans_;
  // The line being read or written; kept so that records go without allocating.
  mutable std::string lineScratch_;
};

// A record file over a delimited text file: one record per line. GuessOpen builds the structure from
// the file's first rows; Open takes it from a structure file (.zds) or the one given.
//
// Navigation keeps the stream position of one line start (the "stream record") and moves from it to the
// requested record by scanning, with the quote character hiding delimiters and line ends; there is no index
// of line starts. Reading goes through a window of the file held in memory, so walking the records costs
// one scan of each line besides the read itself.
class CSVFile : public ZdFile {
public:
  // Null formats mean "%m/%d/%y" and "%H:%n:%s".
  CSVFile(char delimiter, char quote, const char* dateFormat, const char* timeFormat);
  // Closes first, so that listeners told of the destruction still see the whole file.
  ~CSVFile() override;

  // Opens a file that has no structure file: field names from the header row (header set) or
  // "Field 1", "Field 2", ...; each column's type from the first 50 lines: 'N' of length 30 while it
  // holds only digits, '.' and a leading '-', else 'A' of length 256 (a file of its header row alone: every
  // column 'N', no records). What a stopped writer left is undone before the guess, so the fields are those
  // of the last commit's rows; a line ended by CR alone is refused naming its row.
  void GuessOpen(const char* fileName, int32_t openFlags, bool header);

  int32_t DataAppend(ZdFileRecord* record) override;
  void DataDelete(int32_t n, ZdFileRecord* buffer) override;
  int32_t DataInsert(int32_t n, ZdFileRecord* record) override;
  int32_t DataModify(int32_t n, ZdFileRecord* record) override;
  // Closes the ZdFile part (ending a transaction through this file's Unlock), then the data stream.
  void Close() override;
  ZdField* GetNewField() override { return new CSVField(); }
  // The first lock a file takes reads afresh what another holder wrote meanwhile: the stream's buffer and
  // the window are dropped, a change left midway undone and, when the file changed, the records counted
  // again.
  void Lock(int32_t flags) override;
  // Refused: CSV files are not streamable.
  void Read(ZdInputStreamInterface& stream) override;
  bool Unlock(int32_t flags) override;
  void Write(ZdOutputStreamInterface& stream) override;
  void Flush() override;
  ZdFileRecord* GetNewRecord() override;
  int32_t GetNumRecords() override { return recordCount_; }
  void GotoRecord(int32_t n, ZdFileRecord* record) override;
  // The password is not used.
  void Open(const char* name, int32_t openFlags, const char* password, const char* alternateStructure,
            ZdIniFile* structure) override;
  // Byte offsets from 0 in field order; a layout beyond 65535 bytes is refused. A date or time field is
  // made as long as the longest text this file's date or time format writes (a copy's field then holds
  // every value the copy writes into it).
  void PackFields(ZdArray& fields) override;
  bool TryLock(int32_t flags) override;
  ZdFileType* GetFileType() const override;

  // Nothing calls it.
  virtual int32_t GetTypeCode() const { return -1; }

  CSVFileDescriptor& GetDescriptor() { return descriptor_; }
  // Whether line 1 is a header (set by GuessOpen).
  bool GetHasHeader() const { return header_; }

  // What the last open (and the locks since) did with a journal found beside the data file that was not
  // written for it as it stands: one line for each journal set aside (ZdRestoreFromJournal); empty when none.
  const std::string& GetRepairReport() const { return repairReport_; }

protected:
  // The journal of a change that moves the rest of the data file (ZdRunJournalled).
  void SettleJournals(const char* dataPath) override;
  std::vector<std::string> GetJournalNames(const char* dataPath) const override;
  bool JournalHoldsChange(const std::string& journal, const char* dataPath) const override {
    return ZdJournalHoldsChange(journal, dataPath);
  }

private:
  struct LineExtent {
    int64_t contentEnd;  // end of the line's text, its line end excluded
    int64_t next;        // start of the next line; the end of the file after an unterminated last line
  };

  // The structure guessed from the first rows of the data file that stream reads (the caller holds its lock).
  std::unique_ptr<ZdIniFile> GuessZDS(ZdIO& stream, bool header);
  int32_t CalculateNumberOfRecords(char quote);

  // The line start of record n, found from the stream record; the file's state is not changed.
  int64_t PositionFilePointerToRecord(int32_t n);
  int64_t MovePointerForeward(int64_t from, int64_t k);
  int64_t MovePointerBackward(int64_t from, int64_t k);
  // The line that starts at start, as ReadRecord reads it.
  LineExtent FindLine(int64_t start);
  // The line end the file's lines use, as its first line ends: LF, or CR LF (also for a file with no line
  // end yet). A file keeps its own line end: what a change writes ends its lines so.
  const std::string& LineEnd();
  // Loads the line at start into the record; returns the next line's start, or -1 at the end of the file.
  int64_t ReadLineInto(int64_t start, CSVRecord& record);
  // Makes record n's line start the stream record.
  void SetStreamRecord(int32_t n, int64_t position, int64_t nextLineStart);
  // The stream's place alone (line n starts at position), the current record left as it is.
  void PutStreamAt(int32_t n, int64_t position, int64_t nextLineStart);
  // What another holder of the lock wrote since this file last held one (see Lock); seen: the data file as
  // the lock looked at it.
  void ReadAfresh(const ZdFileStamp& seen);
  // Refuses the data file when it holds a NUL byte, naming the line and column of the first.
  void RefuseNulByte();

  CSVRecord& RecordToRead(ZdFileRecord* record);
  const CSVRecord& RecordToWrite(ZdFileRecord* record);
  // The record's line, to be written as record recordNumber, in the file's line buffer; size receives its
  // size with the NUL.
  const char* LineOf(const CSVRecord& record, int32_t recordNumber, uint32_t* size = nullptr);
  void CheckRecordNumber(int32_t n);
  // The data file's length with every buffered byte written.
  int64_t FlushedLength();

  // The window: bytes of the data file held in memory. Load answers how many bytes from offset on are in
  // the window (0 at the end of the file), LoadBefore how many in front of offset; Span makes a range
  // contiguous, growing the window for a line longer than it.
  int32_t Load(int64_t offset);
  int32_t LoadBefore(int64_t offset);
  const char* Span(int64_t start, int64_t length);
  bool PeekByte(int64_t offset, char& byte);
  void FillWindow(int64_t offset);
  void InvalidateWindow() {
    windowValid_ = false;
    nextLineStart_ = -1;
  }
  const char* WindowAt(int64_t offset) const { return window_.data() + (offset - windowStart_); }
  int32_t WindowCapacity() const;

  ZdIO data_;
  // The journal of the transaction under way: the bytes it changed, as the last commit left them.
  ZdTransactionUndo undo_;
  int32_t recordCount_ = 0;
  // The last count of the records met a NUL byte.
  bool countedNul_ = false;
  // The data file's length when all its bytes were last known written; a failed commit cuts it back there.
  int64_t wholeLength_ = 0;
  std::string lineEnd_;  // LineEnd, once known; empty until then
  // The data file as this file last wrote or counted it.
  ZdFileStamp stamp_;
  std::string repairReport_;
  bool header_ = false;
  CSVFileDescriptor descriptor_;

  // Navigation: the record at whose line start the stream stands, that line start, and the next line's
  // start when known (-1 otherwise).
  int32_t streamRecord_ = 0;
  int64_t position_ = 0;
  int64_t nextLineStart_ = -1;

  std::vector<char> lineBuffer_;
  // The window's bytes, followed by padding that is never filled.
  std::vector<char> window_;
  int64_t windowStart_ = 0;
  int32_t windowLength_ = 0;
  bool windowValid_ = false;
  bool windowAtEnd_ = false;
  // A fill of the window without a lock found another holder's commit (the file has read the table afresh).
  bool overtaken_ = false;
};

// Where the first NUL byte of a delimited text file stands. No reader of such a file takes a NUL as part of a
// value (a C string ends there), so a file that holds one is refused rather than read with the value cut.
// line counts from 1, every LF counted, as a text editor counts lines; column counts from 1, the delimiters
// outside quotes before the byte on its row plus one. line is 0 when the file holds no NUL.
struct CSVNulPlace {
  int64_t line = 0;
  int32_t column = 0;
};
CSVNulPlace CSVFindNulByte(const char* fileName, char delimiter, char quote);

// A new, unopened CSV file as the file-type descriptor makes it: delimiter ',', quote '"', default date
// and time formats. The caller owns it.
ZdFile* CSVFileTypeNewFile();
