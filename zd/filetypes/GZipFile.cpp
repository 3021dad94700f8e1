// Gzip text files.
#include "GZipFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "ZdException.h"
#include "ZdField.h"
#include "ZdFileType.h"
#include "ZdFileName.h"
#include "ZdFileTypeSupport.h"
#include "ZdIniFile.h"
#include "ZdPlatform.h"
#include "ZdStream.h"
#include "ZdString.h"

namespace {

constexpr const char* kFileClass = "GZipFile";
constexpr const char* kRecordClass = "GZipRec";
constexpr const char* kFileInfo = "[FileInfo]";
constexpr char kCR = '\r';
constexpr char kLF = '\n';
// zlib's buffer while a file is read: enough to decompress in large steps. The measuring pass asks for
// twice as much at a time, which zlib decompresses straight into it instead of through its own buffer.
constexpr unsigned kStreamBufferSize = 131072;
constexpr size_t kMeasureBufferSize = 2 * kStreamBufferSize;

// zlib's text for the stream's last error; the system's text when the error came from the file itself. zlib
// keeps the system's text of a failed write and refuses every later call without asking the system again
// (errno then tells nothing): its kept text is the reason.
std::string GzErrorText(gzFile stream, int savedErrno) {
  int code = Z_OK;
  const char* text = stream ? gzerror(stream, &code) : nullptr;
  if ((code == Z_ERRNO && savedErrno != 0) || !text || !*text)
    return savedErrno != 0 ? ZdPlatform::ErrorText(savedErrno) : std::string("Unknown error");
  // zlib puts the file's name in front ("<name>: <message>"); the library's message names the file itself.
  const std::string message = text;
  const size_t colon = message.rfind(": ");
  return colon == std::string::npos ? message : message.substr(colon + 2);
}

// A gzip stream seen as the library's byte streams, so that a text line reads and writes itself through
// it in one call: reading or writing L bytes at once gives the same bytes as L single-byte calls.
class GZipStream : public ZdInputStreamInterface, public ZdOutputStreamInterface {
public:
  // tableName: the table whose records the stream holds, as its messages name it.
  GZipStream(gzFile stream, const char* tableName) : stream_(stream), tableName_(tableName) {}

  ZdString& GetName(ZdString& name) const override {
    name = "gzip stream";
    return name;
  }

  int32_t Read(void* buffer, int32_t count, bool mustRead) override {
    errno = 0;
    const int got = gzread(stream_, buffer, static_cast<unsigned>(count));
    if (got < 0)
      ZdGenerateFileException("Error reading the gzip stream of \"%s\": %s", kRecordClass, tableName_, tableName_,
                              GzErrorText(stream_, errno).c_str());
    if (mustRead && got < count) ZdGenerateException("GZIPEOF: End of file encountered", kRecordClass);
    return got;
  }

  void Write(const void* buffer, int32_t count) override {
    errno = 0;
    if (count > 0 && gzwrite(stream_, buffer, static_cast<unsigned>(count)) != count)
      ZdGenerateFileException("Error writing the gzip stream of \"%s\": %s", kRecordClass, tableName_, tableName_,
                              GzErrorText(stream_, errno).c_str());
  }

private:
  gzFile stream_;
  const char* tableName_;
};

// Closes a stream of the sampling steps of Open when they leave early.
class StreamCloser {
public:
  explicit StreamCloser(gzFile stream) : stream_(stream) {}
  StreamCloser(const StreamCloser&) = delete;
  StreamCloser& operator=(const StreamCloser&) = delete;
  ~StreamCloser() {
    if (stream_) gzclose(stream_);
  }
  gzFile Get() const { return stream_; }
  // Closes the stream now, raising when zlib reports a failure.
  void Close(const char* fileName) {
    gzFile stream = stream_;
    stream_ = nullptr;
    errno = 0;
    if (const int result = gzclose(stream); result != Z_OK)
      ZdGenerateFileException("Error closing \"%s\": %s", kFileClass, fileName, fileName,
                              result == Z_ERRNO ? ZdPlatform::ErrorText(errno).c_str() : zError(result));
  }

private:
  gzFile stream_;
};

gzFile OpenForReading(const char* fileName) {
  gzFile stream = gzopen(fileName, "rb");
  if (!stream) ZdGenerateFileException("Unable to open \"%s\" for reading", kFileClass, fileName, fileName);
  gzbuffer(stream, kStreamBufferSize);
  return stream;
}

[[noreturn]] void RaiseReadError(gzFile stream, const char* fileName) {
  ZdGenerateFileException("Error reading \"%s\": %s", kFileClass, fileName, fileName,
                          GzErrorText(stream, errno).c_str());
}

// Reads up to count bytes of uncompressed data from where the stream stands; fewer only where the data end.
size_t ReadUpTo(gzFile stream, char* buffer, size_t count, const char* fileName) {
  errno = 0;
  const int got = count == 0 ? 0 : gzread(stream, buffer, static_cast<unsigned>(count));
  if (got < 0) RaiseReadError(stream, fileName);
  return static_cast<size_t>(got);
}

// Reads exactly count bytes of uncompressed data from where the stream stands.
void ReadSample(gzFile stream, std::vector<char>& sample, size_t count, const char* fileName) {
  sample.resize(count);
  if (ReadUpTo(stream, sample.data(), count, fileName) < count)
    ZdGenerateFileException("GZIPEOF: Unexpected EOF in \"%s\"", kFileClass, fileName, fileName);
}

// Keeps in tail the last keep bytes of the data read so far, count bytes more of which are read into bytes.
void KeepLast(std::string& tail, const char* bytes, size_t count, size_t keep) {
  if (count >= keep) {
    tail.assign(bytes + count - keep, keep);
    return;
  }
  tail.append(bytes, count);
  if (tail.size() > keep) tail.erase(0, tail.size() - keep);
}

// Decompresses the rest of the stream and returns the number of bytes it held; tail keeps the last keep bytes
// of the data. zlib reads every member of the file (streams written one after another), checks each member's
// CRC and length against its data and ignores bytes after the last member that start no other; a stream that
// fails its checks or ends inside a member is refused.
int64_t MeasureRest(gzFile stream, const char* fileName, std::string& tail, size_t keep) {
  std::vector<char> buffer(kMeasureBufferSize);
  int64_t size = 0;
  for (size_t got; (got = ReadUpTo(stream, buffer.data(), buffer.size(), fileName)) > 0;) {
    size += static_cast<int64_t>(got);
    KeepLast(tail, buffer.data(), got, keep);
  }
  int code = Z_OK;
  gzerror(stream, &code);
  // A stream cut short leaves Z_BUF_ERROR ("unexpected end of file") after the data read.
  if (code != Z_OK) RaiseReadError(stream, fileName);
  return size;
}

}  // namespace

// ===========================================================================================================
// GZipRec

GZipRec::GZipRec(const ZdArray& fields, int16_t lineLength, int16_t lineEndType, const char* tableName)
    : TXDRec(fields, nullptr, lineLength, lineEndType), tableName_(tableName ? tableName : "") {}

void GZipRec::RefuseBlob(int16_t n) const {
  ZdGenerateException("Field \"%s\" of \"%s\" cannot hold a BLOB: gzip files keep no BLOBs", kRecordClass,
                      GetFieldInfo(n).GetName(), tableName_.c_str());
}

void GZipRec::PutAlpha(int16_t n, const char* text) {
  ZdTraced("PutAlpha()", kRecordClass, [&] {
    if (text && std::strpbrk(text, "\r\n"))
      ZdGenerateException("Field \"%s\" of \"%s\" cannot hold a text with a line end: gzip text files keep each "
                          "record on one line",
                          kRecordClass, GetFieldInfo(n).GetName(), tableName_.c_str());
    TXDRec::PutAlpha(n, text);
  });
}

void GZipRec::ReadZipRecord(gzFile stream) {
  ZdTraced("ReadZipRecord()", kRecordClass, [&] {
    GZipStream input(stream, tableName_.c_str());
    ReadRecord(input);
  });
}

void GZipRec::WriteZipRecord(gzFile stream) const {
  ZdTraced("WriteZipRecord()", kRecordClass, [&] {
    GZipStream output(stream, tableName_.c_str());
    WriteRecord(output);
  });
}

// ===========================================================================================================
// GZipFile

GZipFile::GZipFile(const char* fileName, int32_t openFlags, const char* password, const char* alternateStructure) {
  if (fileName)
    ZdOpenOrClose(*this, [&] {
      ZdTraced("Constructor", kFileClass, [&] { Open(fileName, openFlags, password, alternateStructure, nullptr); });
    });
}

GZipFile::~GZipFile() { CloseForDestruction(); }

ZdFileType* GZipFile::GetFileType() const { return &GZipFileType::Instance(); }

void GZipFile::Read(ZdInputStreamInterface&) {
  ZdTraced("Read()", kFileClass, [&] { ZdGenerateNotImplementedError("GZipFile is not streamable", kFileClass); });
}

void GZipFile::Write(ZdOutputStreamInterface&) {
  ZdTraced("Write()", kFileClass, [&] { ZdGenerateNotImplementedError("GZipFile is not streamable", kFileClass); });
}

ZdFileRecord* GZipFile::GetNewRecord() {
  return ZdTracedStd("GetNewRecord()", kFileClass,
                     [&]() -> ZdFileRecord* { return new GZipRec(GetFieldArray(), lineLength_, lineEndType_, GetFileName()); });
}

void GZipFile::Lock(int32_t flags) {
  ZdTraced("Lock()", kFileClass, [&] {
    if (GetWriteLockCount() == 0 && GetSharedLockCount() == 0 && (stream_ || resume_ != Resume::kNone)) {
      NoteTableAtLock(!opened_.IsKnown() || ZdIdentityOf(GetFileName()).IsSameFile(opened_));
    }
    ZdFile::Lock(flags);
  });
}

bool GZipFile::TryLock(int32_t flags) {
  return ZdTraced("TryLock()", kFileClass, [&] {
    Lock(flags);
    return true;
  });
}

void GZipFile::GiveUpWriting(int32_t flags) {
  const std::string fileName = GetFileName();
  gzclose(stream_);
  stream_ = nullptr;
  writing_ = false;
  unfinished_ = false;
  recordCount_ = committedCount_;
  resume_ = Resume::kNone;
  if (!pendingName_.empty()) {
    ZdPlatform::RemoveFile(pendingName_);
    pendingName_.clear();
    resume_ = Resume::kReplacement;
  } else if (::truncate(fileName.c_str(), static_cast<off_t>(committedSize_)) == 0) {
    resume_ = Resume::kAppend;
  }
  // (A file that could not be cut back stays as the failed write left it, and takes no more records from this
  // writer; the failure to write is the one to report.)
  ZdFile::Unlock(flags);
}

void GZipFile::ResumeWriting() {
  const char* fileName = GetFileName();
  std::string pending;
  if (resume_ == Resume::kReplacement) {
    ZdString temporary;
    ZdIOInterface::CreateReplacement(temporary, fileName);
    pending = temporary.GetCString();
  }
  // Appended, the records make a new member after the last whole one, which zlib reads as one stream.
  gzFile stream = gzopen(pending.empty() ? fileName : pending.c_str(), pending.empty() ? "ab" : "wb");
  if (!stream) {
    if (!pending.empty()) ZdPlatform::RemoveFile(pending);
    ZdGenerateFileException("Unable to open \"%s\" for writing", kFileClass, fileName, fileName);
  }
  stream_ = stream;
  writing_ = true;
  pendingName_ = pending;
  resume_ = Resume::kNone;
}

void GZipFile::PutPendingInPlace() {
  if (pendingName_.empty()) return;
  // The stream goes on writing the same file, now under the table's name. Until the replace is done the
  // records stand in the temporary alone: a replace refused gives up the temporary and leaves the old table.
  ZdIOInterface::ReplaceFile(pendingName_.c_str(), GetFileName());
  pendingName_.clear();
  opened_ = ZdIdentityOf(GetFileName());
  // Other writers meet this writer's hold on the file now in place.
  RenewWriterHold();
}

bool GZipFile::Unlock(int32_t flags) {
  return ZdTraced("Unlock()", kFileClass, [&] {
    if ((flags & ZdIOLock::WRITE) && GetWriteLockCount() == 1 && stream_ && writing_ &&
        (unfinished_ || !pendingName_.empty())) {
      // Records of a write that failed are not committed.
      if (!GetChangesFailedBy().empty()) {
        const std::string reason = GetChangesFailedBy();
        GiveUpWriting(flags);
        RaiseChangesGivenUp(reason);
      }
      // zlib starts a new member with the next write.
      errno = 0;
      if (gzflush(stream_, Z_FINISH) != Z_OK) {
        // zlib's text holds the system's reason when the file refused the bytes. A member cut short would
        // make the whole file unreadable: the file goes back to its last whole member, and the stream, which
        // zlib cannot use after a failure, is closed.
        const std::string reason = GzErrorText(stream_, errno);
        const std::string fileName = GetFileName();
        GiveUpWriting(flags);
        ZdGenerateFileException("Unable to write the records of \"%s\" -- %s", kFileClass, fileName.c_str(),
                                fileName.c_str(), reason.c_str());
      }
      try {
        PutPendingInPlace();
      } catch (...) {
        GiveUpWriting(flags);
        throw;
      }
      unfinished_ = false;
      committedCount_ = recordCount_;
      const ZdFileStamp stamp = ZdStampOf(GetFileName());
      if (stamp.IsKnown()) committedSize_ = stamp.size;
      // This writer's own commit, which its next lock does not take for another's.
      NoteTableLeft();
    }
    return ZdFile::Unlock(flags);
  });
}

void GZipFile::PackFields(ZdArray& fields) {
  ZdTraced("PackFields()", kFileClass, [&] { ZdPackFieldsInOrder(fields, 1, kMaxRecordLength, kFileClass); });
}

void GZipFile::Rename(const char* newName, const char* oldName, const char*) {
  ZdTraced("Rename()", kFileClass, [&] { ZdFile::Rename(newName, oldName, nullptr); });
}

// ------------------------------------------------------------------------------------------- structure

void GZipFile::ReadStructure(ZdIniFile* structure) {
  ZdTraced("ReadStructure()", kFileClass, [&] {
    ReadStructureWith(structure, [&](ZdIniFile&, const ZdIniSection& info) {
      const char* fileName = GetFileName();
      const ZdArray& fields = GetFieldArray();

      ZdRequireFields(fields, kFileClass, fileName);
      // Without the keys, the fields tell the count and the record length.
      const int32_t numberOfFields = ZdReadNumberOfFields(info, GetNumFields(), kFileClass, fileName);
      if (!GetFieldOffsetsGiven())
        ZdLayOutFieldsInOrder(fields, ZdTextFieldBytes);
      const int32_t recordLength =
          ZdReadRecordLength(info, TXDFile::CalculateRecordLength(fields), kMaxRecordLength, kFileClass, fileName);

      if (GetFieldOffsetsGiven()) ZdApplyStartingColumn(info, fields, kFileClass, fileName);
      ZdCheckFieldLayout(fields, recordLength, ZdTextFieldBits, kFileClass, fileName);

      const char* useCR = info.GetString("Use CR", "");
      const char* useLF = info.GetString("Use LF", "");
      numberOfFields_ = static_cast<int16_t>(numberOfFields);
      recordLength_ = static_cast<int16_t>(recordLength);
      // Replaced at Open by the line end the data use.
      lineEndType_ =
          static_cast<int16_t>((useCR[0] == 'Y' ? TXD_LINE_END_CR : 0) | (useLF[0] == 'Y' ? TXD_LINE_END_LF : 0));
    });
  });
}

void GZipFile::WriteStructure(ZdIniFile* structure) {
  ZdTraced("WriteStructure()", kFileClass, [&] {
    WriteStructureWith(structure, [&](ZdIniFile&, ZdIniSection& info) {
      info.SetInt("NumberOfFields", numberOfFields_);
      info.SetInt("RecordLength", recordLength_);
      info.SetInt("NumberOfRecords", recordCount_);
      info.SetInt("StartingCol", 0);
      if (lineEndType_ >= TXD_LINE_END_CR && lineEndType_ <= TXD_LINE_END_CRLF) {
        info.SetString("Use CR", (lineEndType_ & TXD_LINE_END_CR) ? "Y" : "N");
        info.SetString("Use LF", (lineEndType_ & TXD_LINE_END_LF) ? "Y" : "N");
      }
    });
  });
}

// ----------------------------------------------------------------------------------------- open and close

uint32_t GZipFile::ReadTrailerSize(const char* fileName) {
  return ZdTraced("ReadTrailerSize()", kFileClass, [&] {
    if (!fileName) ZdGenerateException("Null pointer to filename", kFileClass);
    const int fd = ZdPlatform::OpenFile(fileName, O_RDONLY, 0);
    if (fd < 0)
      ZdGenerateFileException("Unable to open \"%s\" for reading: %s", kFileClass, fileName, fileName,
                              ZdPlatform::ErrorText(errno).c_str());
    struct Descriptor {
      int fd;
      ~Descriptor() { ZdPlatform::CloseFile(fd); }
    } descriptor{fd};

    unsigned char id[2] = {0, 0};
    const int64_t got = ZdPlatform::ReadAt(fd, id, sizeof id, 0);
    if (got < 0)
      ZdGenerateFileException("Error reading \"%s\": %s", kFileClass, fileName, fileName,
                              ZdPlatform::ErrorText(errno).c_str());
    if (got < 2) ZdGenerateFileException("\"%s\" is too short to be a gzip file", kFileClass, fileName, fileName);
    if (id[0] != 0x1F || id[1] != 0x8B)
      ZdGenerateFileException("Expected ID characters 0x1F and 0x8B at start of file, but found 0x%02X and 0x%02X",
                              kFileClass, fileName, static_cast<unsigned>(id[0]), static_cast<unsigned>(id[1]));
    const int64_t size = ZdPlatform::FileSize(fd);
    if (size - 4 <= 0) ZdGenerateFileException("Error finding end of gzip file", kFileClass, fileName);
    unsigned char trailer[4];
    if (ZdPlatform::ReadAt(fd, trailer, sizeof trailer, size - 4) != 4)
      ZdGenerateFileException("Error reading size of gzip file", kFileClass, fileName);
    return ZdLoadLE32(trailer);
  });
}

int32_t GZipFile::CountRecords(int64_t uncompressedSize) const {
  // As the fixed-width type counts its lines.
  return ZdCountLines(uncompressedSize, lineLength_, kFileClass, GetFileName());
}

void GZipFile::ReadHead(gzFile stream, std::vector<char>& head) const {
  head.resize(static_cast<size_t>(recordLength_) + 2);
  head.resize(ReadUpTo(stream, head.data(), head.size(), GetFileName()));
}

void GZipFile::CalculateEOLAndLineLengthFromData(const std::vector<char>& head) {
  ZdTracedStd("CalculateEOLAndLineLengthFromData()", kFileClass, [&] {
    const char* fileName = GetFileName();
    if (head.empty()) {
      // No data to look at (a file Create made, or a new one): the library's own line end.
      lineEndType_ = TXD_LINE_END_CRLF;
      lineLength_ = static_cast<int16_t>(recordLength_ + 2);
      return;
    }
    // The first line end of the sample ends the first line.
    const auto cr = std::find(head.begin(), head.end(), kCR);
    const auto lf = std::find(head.begin(), head.end(), kLF);
    if (cr == head.end() && lf == head.end())
      ZdGenerateFileException("No line end in the first %u bytes of \"%s\", the record length %d and a line end",
                              kFileClass, fileName, static_cast<unsigned>(head.size()), fileName,
                              static_cast<int>(recordLength_));
    if (lf < cr) {
      lineEndType_ = TXD_LINE_END_LF;
      lineLength_ = static_cast<int16_t>(lf - head.begin() + 1);
    } else if (lf != head.end() && lf == cr + 1) {
      lineEndType_ = TXD_LINE_END_CRLF;
      lineLength_ = static_cast<int16_t>(lf - head.begin() + 1);
    } else {
      lineEndType_ = TXD_LINE_END_CR;
      lineLength_ = static_cast<int16_t>(cr - head.begin() + 1);
    }
  });
}

void GZipFile::CheckFirstRecords() {
  ZdTracedStd("CheckFirstRecords()", kFileClass, [&] {
    const char* fileName = GetFileName();
    const int32_t k = std::min(recordCount_, 2);
    if (k == 0) return;
    std::vector<char> sample;
    ReadSample(stream_, sample, static_cast<size_t>(k) * static_cast<size_t>(lineLength_), fileName);
    if (k < 2) return;
    const char* second = sample.data() + lineLength_;
    const int32_t dataLength = lineLength_ - ZdLineEndLength(lineEndType_);
    if (std::find_if(second, second + dataLength, [](char c) { return c == kCR || c == kLF; }) != second + dataLength) {
      char message[96];
      std::snprintf(message, sizeof message, "CR or LF found in first %d characters of second record.",
                    static_cast<int>(dataLength));
      ZdGenerateLRECLException(message, kFileClass, fileName, lineLength_);
    }
    if (!ZdEndsWithLineEnd(second + lineLength_, lineEndType_))
      ZdGenerateLRECLException("Invalid line length in second record.", kFileClass, fileName, lineLength_);
  });
}

void GZipFile::Open(const char* name, int32_t openFlags, const char* password, const char* alternateStructure,
                    ZdIniFile* structure) {
  ZdTraced("Open()", kFileClass, [&] {
    // A structure that keeps a password opens only with it; the records themselves are never scrambled.
    SetPasswordGiven(password);
    const int32_t flags = openFlags & ~ZDIO_OPEN_TEXT;
    // A writer writes the file anew: beside another file object that has the table open for writing (whose
    // file holds what it has committed, or nothing yet) the open is refused, naming the table and the holder.
    // (An open that empties the table is refused so by the common open.)
    if (name && *name && (flags & ZDIO_OPEN_WRITE) && !(flags & ZDIO_OPEN_TRUNCATE) && !openCopyForReading_)
      HoldTable(ZdFileName(name).GetFullPath(), TableUse::kRemoving, "open for writing");
    OpenSetup(name, flags, alternateStructure, structure);
    const char* fileName = GetFileName();

    bool writing = (flags & ZDIO_OPEN_WRITE) != 0;
    // A copy just made holds its records: it is opened to be read.
    if (openCopyForReading_ && !(flags & ZDIO_OPEN_TRUNCATE)) writing = false;
    const bool missing = !ZdIOInterface::Exists(fileName);
    std::vector<char> head;
    if (writing) {
      if (!(missing && (flags & ZDIO_OPEN_CREATE))) {
        // The gzip ID bytes (zlib would read other data as they stand), then the first line's line end.
        ReadTrailerSize(fileName);
        StreamCloser sampling(OpenForReading(fileName));
        ReadHead(sampling.Get(), head);
        sampling.Close(fileName);
      }
      CalculateEOLAndLineLengthFromData(head);
      // Writing starts a new, empty gzip stream in place of the old one.
      if (!head.empty() && !(flags & ZDIO_OPEN_TRUNCATE))
        ZdGenerateFileException("\"%s\" holds records; opening it for writing would discard them", kFileClass,
                                fileName, fileName);
      // A table that is there is written anew beside it and put in its place by the first commit: a writer
      // stopped or failing before leaves the old table whole, and readers read it meanwhile.
      pendingName_.clear();
      if (!missing) {
        ZdString temporary;
        ZdIOInterface::CreateReplacement(temporary, fileName);
        pendingName_ = temporary.GetCString();
      }
      stream_ = gzopen(pendingName_.empty() ? fileName : pendingName_.c_str(), "wb");
      if (!stream_) {
        if (!pendingName_.empty()) ZdPlatform::RemoveFile(pendingName_);
        pendingName_.clear();
        ZdGenerateFileException("Unable to open \"%s\" for writing", kFileClass, fileName, fileName);
      }
      writing_ = true;
      recordCount_ = 0;
    } else {
      // A writer that has not yet committed leaves the file short or cut off: that is told as what it is,
      // not as damage.
      try {
        ReadTrailerSize(fileName);
        stream_ = OpenForReading(fileName);
        writing_ = false;
        // The records are those the data hold, counted by decompressing them once: the size the trailer
        // keeps is that of the last member only, and may be damaged.
        ReadHead(stream_, head);
        CalculateEOLAndLineLengthFromData(head);
        // The last line's bytes, to tell a record cut short from an empty line after the last.
        const auto keep = static_cast<size_t>(std::max<int16_t>(lineLength_, 1));
        std::string tail;
        KeepLast(tail, head.data(), head.size(), keep);
        const int64_t size = static_cast<int64_t>(head.size()) + MeasureRest(stream_, fileName, tail, keep);
        try {
          recordCount_ = CountRecords(size);
          const auto rest = static_cast<size_t>(size - static_cast<int64_t>(recordCount_) * lineLength_);
          ZdCheckLastLine(tail.data() + tail.size() - std::min(rest, tail.size()), std::min(rest, tail.size()),
                          recordCount_, lineLength_, kFileClass, fileName);
        } catch (ZdException&) {
          // A last line cut short, or lines that changed their line end or length on the way: the first record
          // that does not end as the ones before it, or the last one, is named.
          if (gzrewind(stream_) != 0) RaiseReadError(stream_, fileName);
          ZdRefuseBrokenLines([&](char* buffer, size_t count) { return ReadUpTo(stream_, buffer, count, fileName); },
                              size, lineLength_, lineEndType_, true, kFileClass, fileName);
          throw;
        }
        if (gzrewind(stream_) != 0) RaiseReadError(stream_, fileName);
        CheckFirstRecords();
        // Back to the start of the data.
        if (gzrewind(stream_) != 0) RaiseReadError(stream_, fileName);
      } catch (ZdException&) {
        HoldTable(fileName, TableUse::kRemoving, "read");
        throw;
      }
    }
    opened_ = ZdIdentityOf(fileName);
    position_ = 0;
    unfinished_ = false;
    resume_ = Resume::kNone;
    committedCount_ = recordCount_;
    committedSize_ = 0;
    lastLine_.assign(static_cast<size_t>(lineLength_), '\0');
    lastLineEnds_ = lineBeforeEnds_ = true;
    OpenFinish();
  });
}

void GZipFile::CloseStream() {
  if (!stream_) {
    if (!pendingName_.empty()) ZdPlatform::RemoveFile(pendingName_);
    pendingName_.clear();
    return;
  }
  StreamCloser stream(stream_);
  stream_ = nullptr;
  writing_ = false;
  const std::string pending = pendingName_;
  pendingName_.clear();
  // For a stream opened for writing, this writes the rest of the data and the trailer; a new stream written
  // beside the table takes its place only once it is whole.
  try {
    stream.Close(dataName_.c_str());
    if (!pending.empty()) ZdIOInterface::ReplaceFile(pending.c_str(), dataName_.c_str());
  } catch (...) {
    if (!pending.empty()) ZdPlatform::RemoveFile(pending);
    throw;
  }
}

void GZipFile::AbandonInherited() noexcept {
  if (stream_) KeepUntouchedObject(stream_);
  stream_ = nullptr;
  pendingName_.clear();
}

void GZipFile::Close() {
  ZdTraced("Close()", kFileClass, [&] {
    dataName_ = GetFileName();
    const std::exception_ptr failure = ZdCloseFileAndData(*this, [&] { CloseStream(); });
    recordCount_ = 0;
    resume_ = Resume::kNone;
    numberOfFields_ = 0;
    recordLength_ = 0;
    lineLength_ = 0;
    lineEndType_ = 0;
    position_ = 0;
    lastLine_.clear();
    if (failure) std::rethrow_exception(failure);
  });
}

// -------------------------------------------------------------------------------------------- records

GZipRec& GZipFile::RecordOf(ZdFileRecord* record) {
  ZdFileRecord* target = record ? record : GetCurrentRecord();
  auto* line = ZdRecordAs<GZipRec>(target);
  if (!line || line->GetLineLength() != lineLength_)
    ZdGenerateException("The record is not a record of the gzip file \"%s\"", kFileClass, GetFileName());
  CheckRecordStructure(*line, kFileClass);
  return *line;
}

void GZipFile::GotoRecord(int32_t n, ZdFileRecord* record) {
  ZdTraced("GotoRecord()", kFileClass, [&] {
    GZipRec& target = RecordOf(record);
    if (!stream_) ZdGenerateException("The gzip file \"%s\" is not open", kFileClass, GetFileName());
    if (writing_)
      ZdGenerateException("The gzip file \"%s\" is open for writing; its records are read once it is opened for "
                          "reading",
                          kFileClass, GetFileName());
    if (n < 1 || n > recordCount_)
      ZdGenerateException("Record %d is outside 1 to %d of \"%s\"", kFileClass, static_cast<int>(n),
                          static_cast<int>(recordCount_), GetFileName());
    if (n == position_) {
      // The line last read, for another record object or again for the same.
      target.ReadFromBuffer(lastLine_.data());
    } else if (n == position_ + 1) {
      target.ReadZipRecord(stream_);
      target.WriteToBuffer(lastLine_.data());
      position_ = n;
      lineBeforeEnds_ = n == 1 || lastLineEnds_;
      lastLineEnds_ = ZdEndsWithLineEnd(lastLine_.data() + lastLine_.size(), lineEndType_);
    } else {
      ZdGenerateException("Non-sequential access attempted in gZip file", kFileClass);
    }
    // A line that lost or gained a byte shifts every record after it.
    ZdCheckRecordLineEnds(n, lastLineEnds_, lineBeforeEnds_, kFileClass, *this);
    // Two short lines whose lengths add up to one line end where a line ends.
    ZdCheckNoLineEndInside(n, lastLine_.data(), target.GetDataLength(), kFileClass, *this);
    SetCurrentRecord(n);
  });
}

int32_t GZipFile::DataAppend(ZdFileRecord* record) {
  return Changing("DataAppend()", kFileClass, [&] {
    const GZipRec& source = RecordOf(record);
    // After a write given up, the next record starts the writing afresh.
    if (!stream_ && resume_ != Resume::kNone) ResumeWriting();
    if (!stream_ || !writing_)
      ZdGenerateFileException("\"%s\" is not open for writing", kFileClass, GetFileName(), GetFileName());
    if (recordCount_ == INT32_MAX)
      ZdGenerateFileException("File \"%s\" has more than %ld records", kFileClass, GetFileName(), GetFileName(),
                              static_cast<long>(INT32_MAX));
    source.WriteZipRecord(stream_);
    unfinished_ = true;
    ++recordCount_;
    SetCurrentRecord(recordCount_);
    return recordCount_;
  });
}

void GZipFile::DataDelete(int32_t, ZdFileRecord*) {
  ZdTraced("DataDelete()", kFileClass,
           [&] { ZdGenerateException("GZipFiles do not support record deletion", kFileClass); });
}

int32_t GZipFile::DataModify(int32_t, ZdFileRecord*) {
  return ZdTraced("DataModify()", kFileClass, [&]() -> int32_t {
    ZdGenerateException("GZipFiles do not support record modification", kFileClass);
  });
}

// ------------------------------------------------------------------------------------------ file level

void GZipFile::Create(const char* name, ZdArray& fields, int16_t primaryKeyFields, bool buildIndexes) {
  ZdTraced("Create()", kFileClass, [&] {
    // Both names are checked before anything is written, so a refused Create leaves no file behind.
    const ZdNewTableNames names = ZdCheckNewTableNames(name, GetDefaultExtension(), kFileClass);
    const std::string& structurePath = names.structure;
    const std::string& dataPath = names.data;
    const int32_t recordLength = TXDFile::CalculateRecordLength(fields);
    ZdCheckNewRecordLength(recordLength, kMaxRecordLength, kFileClass);
    SaveNewStructure(dataPath.c_str(), fields, primaryKeyFields, buildIndexes, recordLength,
                     [](ZdIniSection& info) { info.SetInt("NumberOfRecords", 0); });
    try {
      // An empty gzip stream: header and trailer, no data.
      gzFile data = gzopen(dataPath.c_str(), "wb");
      if (!data) ZdGenerateFileException("Unable to create \"%s\"", kFileClass, dataPath.c_str(), dataPath.c_str());
      StreamCloser closer(data);
      closer.Close(dataPath.c_str());
    } catch (...) {
      try {
        ZdIOInterface::Delete(dataPath.c_str());
        ZdIOInterface::Delete(structurePath.c_str());
      } catch (...) {
        // The failure to create the data file is the one to report.
      }
      throw;
    }
  });
}

void GZipFile::CreateFrom(const char* name, ZdFile& source, ZdProgressInterface* progress) {
  ZdTraced("CreateFrom()", kFileClass, [&] {
    openCopyForReading_ = true;
    try {
      ZdFile::CreateFrom(name, source, progress);
    } catch (...) {
      openCopyForReading_ = false;
      throw;
    }
    openCopyForReading_ = false;
  });
}
