// Fixed-width text files.
#include "TXDFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <limits>
#include <thread>
#include <chrono>

#include <fcntl.h>

#include "ZdBlob.h"
#include "ZdBlobFile.h"
#include "ZdConvert.h"
#include "ZdDate.h"
#include "ZdDateFilter.h"
#include "ZdException.h"
#include "ZdField.h"
#include "ZdFileName.h"
#include "ZdFileType.h"
#include "ZdFileTypeSupport.h"
#include "ZdIniFile.h"
#include "ZdLock.h"
#include "ZdPlatform.h"
#include "ZdString.h"
#include "ZdTableReplacement.h"

namespace {

constexpr const char* kFileClass = "TXDFile";
constexpr const char* kRecordClass = "TXDRec";
constexpr const char* kFileInfo = "[FileInfo]";
constexpr char kCR = '\r';
constexpr char kLF = '\n';
// A blob field starts with the blob id in this many characters.
constexpr int32_t kBlobIdWidth = 8;
constexpr int32_t kLargestBlobId = 99999999;

bool IsCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The integer at the start of text as atol reads it (leading white space, an optional sign, digits;
// no digits give 0), in 64 bits. False when it does not fit 64 bits.
bool LeadingInteger(std::string_view text, int64_t& value) {
  size_t i = 0;
  while (i < text.size() && IsCSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const auto digit = static_cast<uint64_t>(text[i] - '0');
    if (magnitude > (uint64_t{1} << 63) / 10 || magnitude * 10 > (uint64_t{1} << 63) - digit) return false;
    magnitude = magnitude * 10 + digit;
  }
  if (!negative && magnitude > static_cast<uint64_t>(INT64_MAX)) return false;
  value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

// The decimal text of an integer, as the integer putters write it.
struct DecimalText {
  explicit DecimalText(int value) { std::snprintf(text, sizeof text, "%d", value); }
  explicit DecimalText(unsigned value) { std::snprintf(text, sizeof text, "%u", value); }
  char text[16];
};

// Runs body; failures other than ZdExceptions (allocation) become ZdExceptions with the call-path line.
template <class F>
auto Traced(const char* label, const char* className, F&& body) -> decltype(body()) {
  return ZdTracedStd(label, className, std::forward<F>(body));
}


// Writes source at offset of data, its blob ids counted first in blobs (a record holding a blob id that is not
// in use writes nothing) and uncounted again when the write fails; makeRoom runs first, within the same guard.
// Blobs waiting in source (put since it was last stored, or stored in a change given up since, or held by a record
// of another file object) are given to blobs first and take their ids there, under the writer's lock; when the
// write fails they are freed and wait in source again. A line that names a blob the stored blob table does not
// hold sets unstoredLines before it enters the data file's buffer: the table is stored before that buffer next
// goes to the file (see TXDFile::Open). Stored, a record of the file is the line of the commit the file reads
// (file's GetTableCommit), whose blobs it reads. A table without blobs writes the line alone.
template <class F>
void WriteCountingBlobs(ZdIO& data, ZdBlobFile* blobs, ZdBlobFieldMap& map, TXDRec& source, int64_t offset,
                        const char* password, const ZdFile& file, bool& unstoredLines, F&& makeRoom) {
  if (!blobs) {
    makeRoom();
    data.Seek(offset, 0);
    source.WriteRecord(data, password);
    return;
  }
  const uint64_t commit = file.GetTableCommit();
  std::vector<int32_t> given;  // stays empty (no allocation) unless blobs wait in source
  int32_t counted = 0;          // the map's entries whose ids are counted
  try {
    source.GiveBlobsTo(*blobs, commit, given);
    map.SetBlobIDs(source);
    for (; counted < map.GetNumBlobFields(); ++counted) blobs->IncrementReferenceCount(map.GetBlobID(counted));
    for (int32_t i = 0; i < map.GetNumBlobFields() && !unstoredLines; ++i)
      unstoredLines = map.GetBlobID(i) > 0 && !blobs->GetIsStored(map.GetBlobID(i));
    makeRoom();
    data.Seek(offset, 0);
    source.WriteRecord(data, password);
  } catch (...) {
    // The failure that stopped the write is the one to report.
    try {
      for (int32_t i = 0; i < counted; ++i) blobs->DecrementReferenceCount(map.GetBlobID(i));
      for (int32_t id : given) blobs->FreeIfUnreferenced(id);
    } catch (...) {
    }
    source.TakeBlobsBack(given);
    throw;
  }
  // A record stored by another file object keeps the commit it was read at in its own file: its blobs' bytes
  // are its own now.
  if (blobs == source.GetBlobFile()) source.SetCommit(commit);
}
// A file written by hand or by another program may end with empty lines after its last record, which hold no
// record. A change that adds or removes a record drops them first (recordsEnd: where the last whole line
// ends), so that the lines it moves and the line it cuts are records' lines and the file stays whole lines; a
// byte there other than a line end is a record cut short, refused as the open refuses it, with nothing
// changed. Returns the data file's length afterwards, all of it written.
int64_t DropEmptyLinesAfterRecords(ZdIO& data, int64_t recordsEnd, int32_t count, int32_t lineLength,
                                   const char* fileName) {
  data.Flush();
  const int64_t length = data.GetLength();
  // The records are counted so that what follows them is shorter than a line.
  const int64_t rest = length - recordsEnd;
  if (rest <= 0 || rest >= lineLength) return length;
  std::vector<char> tail(static_cast<size_t>(rest));
  data.Seek(recordsEnd, 0);
  data.Read(tail.data(), static_cast<int32_t>(rest), true);
  ZdCheckLastLine(tail.data(), tail.size(), count, lineLength, kFileClass, fileName);
  data.Truncate(rest);
  return recordsEnd;
}
}  // namespace

// ===========================================================================================================
// TXDRec

TXDRec::TXDRec(const ZdArray& fields, ZdBlobFile* blobFile, int16_t lineLength, int16_t lineEndType)
    : ZdFileRecord(fields, blobFile) {
  Traced("TXDRec()", kRecordClass, [&] {
    const int16_t endLength = ZdLineEndLength(lineEndType);
    if (lineLength <= endLength)
      ZdGenerateException("A line of %d bytes holds no record", kRecordClass, static_cast<int>(lineLength));
    dataLength_ = static_cast<uint16_t>(lineLength - endLength);
    line_.assign(static_cast<size_t>(lineLength), ' ');
    if (lineEndType == TXD_LINE_END_CR) {
      line_[dataLength_] = kCR;
    } else if (lineEndType == TXD_LINE_END_LF) {
      line_[dataLength_] = kLF;
    } else {
      line_[dataLength_] = kCR;
      line_[dataLength_ + 1u] = kLF;
    }
    const int32_t count = fields.GetNumElements();
    slots_.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      const ZdField* field = ZdFieldAt(fields, i);
      if (!field) ZdGenerateException("Field %d is not defined", kRecordClass, static_cast<int>(i));
      if (static_cast<int32_t>(field->GetByteOffset()) + field->GetLength() > dataLength_)
        ZdGenerateException("Field \"%s\" (byte offset %u, length %u) does not fit a record of %u bytes", kRecordClass,
                            field->GetName(), static_cast<unsigned>(field->GetByteOffset()),
                            static_cast<unsigned>(field->GetLength()), static_cast<unsigned>(dataLength_));
      slots_.push_back({field->GetByteOffset(), field->GetLength()});
      if (field->GetType() == 'B') blobFields_.push_back(static_cast<int16_t>(i));
    }
  });
}

const TXDRec::Slot& TXDRec::SlotAt(int16_t n) const {
  if (n < 0 || static_cast<size_t>(n) >= slots_.size())
    ZdGenerateException("Field %d is not defined", kRecordClass, static_cast<int>(n));
  return slots_[static_cast<size_t>(n)];
}

std::string_view TXDRec::Text(int16_t n) const {
  const Slot& slot = SlotAt(n);
  return {line_.data() + slot.offset, slot.length};
}

std::string_view TXDRec::TrimmedText(int16_t n) const {
  std::string_view text = Text(n);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

void TXDRec::Store(int16_t n, std::string_view text) {
  const Slot& slot = SlotAt(n);
  char* at = line_.data() + slot.offset;
  if (!text.empty()) std::memcpy(at, text.data(), text.size());
  std::memset(at + text.size(), ' ', slot.length - text.size());
  // A value stored over a blob that waits for the blob file replaces it.
  if (!waiting_.empty())
    std::erase_if(waiting_, [n](const Waiting& w) { return w.field == n; });
}

void TXDRec::Clear() {
  std::memset(line_.data(), ' ', dataLength_);
  waiting_.clear();
}

void TXDRec::StoreBlobId(int16_t n, int32_t id) {
  char text[kBlobIdWidth + 8];
  if (id > 0)
    std::snprintf(text, sizeof text, "%-*d", kBlobIdWidth, static_cast<int>(id));
  else
    std::snprintf(text, sizeof text, "%-*s", kBlobIdWidth, "");
  std::memcpy(line_.data() + SlotAt(n).offset, text, kBlobIdWidth);
}

void TXDRec::GiveBlobsTo(ZdBlobFile& blobs, uint64_t commit, std::vector<int32_t>& given) {
  Traced("GiveBlobsTo()", kRecordClass, [&] {
    // An id a commit of this blob file kept names the record's blob only while the file reads that commit:
    // another commit since may have freed the blob and given its id to another.
    const bool ownIdsHold = &blobs == GetBlobFile() && (!commit_ || *commit_ == commit);
    ZdGiveWaitingBlobs(*this, blobFields_, waiting_, blobs, ownIdsHold, given, [&](int16_t n, int32_t id) {
      if (id > kLargestBlobId)
        ZdGenerateException("Blob id %d does not fit the %d characters of a blob field", kRecordClass,
                            static_cast<int>(id), static_cast<int>(kBlobIdWidth));
      StoreBlobId(n, id);
    });
  });
}

void TXDRec::TakeBlobsBack(const std::vector<int32_t>& given) noexcept {
  ZdTakeWaitingBlobsBack(waiting_, given, [&](int16_t n, int32_t id) { StoreBlobId(n, id); });
}

int16_t TXDRec::GetAllFields(char** values, int16_t count, int16_t start, uint32_t length) {
  return ZdTraced("GetAllFields()", kRecordClass, [&]() -> int16_t {
    const int32_t end = count != 0 ? static_cast<int32_t>(count) + start : GetNumFields();
    if (end > GetNumFields()) ZdGenerateException("Attempt to GetFields past end of record", kRecordClass);
    for (int32_t k = start; k < end; ++k) GetAlpha(static_cast<int16_t>(k), values[k], length, true);
    return static_cast<int16_t>(end);
  });
}

int16_t TXDRec::PutAllFields(const char* const* values, int16_t count, int16_t start) {
  return ZdTraced("PutAllFields()", kRecordClass, [&]() -> int16_t {
    const int32_t end = count != 0 ? static_cast<int32_t>(count) + start : GetNumFields();
    if (end > GetNumFields()) ZdGenerateException("Attempt to PutFields past end of record", kRecordClass);
    for (int32_t k = start; k < end; ++k) PutAlpha(static_cast<int16_t>(k), values[k]);
    return static_cast<int16_t>(end);
  });
}

void TXDRec::GetAlpha(int16_t n, char* buffer, uint32_t size, bool deblank) const {
  ZdTraced("GetAlpha()", kRecordClass, [&] {
    const std::string_view text = deblank ? TrimmedText(n) : Text(n);
    const uint32_t length = SlotAt(n).length;
    if (!buffer || size < length + 1u)
      ZdGenerateException("Buffer %d too small in GetAlpha() of TXDRec; need buffer length of %d", kRecordClass,
                          static_cast<int>(size), static_cast<int>(length + 1u));
    if (!text.empty()) std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
  });
}

bool TXDRec::GetBoolean(int16_t n) const {
  return ZdTraced("GetBoolean()", kRecordClass, [&] {
    const std::string_view text = Text(n);
    if (text.size() != 1)
      ZdGenerateException("Buffer %d too small in GetAlpha() of TXDRec; need buffer length of %d", kRecordClass, 2,
                          static_cast<int>(text.size() + 1));
    return text[0] != '0' && text[0] != ' ';
  });
}

void TXDRec::GetDate(int16_t n, ZdDate& out) const {
  ZdTraced("GetDate()", kRecordClass, [&] {
    const std::string_view text = TrimmedText(n);
    if (text.empty())
      out.Clear();
    else
      out.SetDigits(text);
  });
}

void TXDRec::GetTime(int16_t n, ZdTime& out) const {
  ZdTraced("GetTime()", kRecordClass, [&] {
    const std::string_view text = TrimmedText(n);
    if (text.empty())
      out = ZdTime();
    else
      out.SetDigits(text);
  });
}

void TXDRec::GetTimestamp(int16_t n, ZdTimestamp& out) const {
  ZdTraced("GetTimestamp()", kRecordClass, [&] {
    const std::string_view text = TrimmedText(n);
    if (text.empty()) {
      out = ZdTimestamp();
      return;
    }
    if (text.size() != 17) {
      const std::string copy(text);
      ZdGenerateException("\"%s\" is not 17 digits", kRecordClass, copy.c_str());
    }
    ZdTimestamp value;
    value.GetDate().SetDigits(text.substr(0, 8));
    value.GetTime().SetDigits(text.substr(8));
    out = value;
  });
}

bool TXDRec::GetIsBlank(int16_t n) const {
  return ZdTraced("GetIsBlank()", kRecordClass,
                  [&] { return TrimmedText(n).empty() && (waiting_.empty() || !WaitingBlob(n)); });
}

int64_t TXDRec::ReadInteger(int16_t n, int64_t minimum, int64_t maximum, const char* rangeMessage, char letter) const {
  const std::string_view text = TrimmedText(n);
  int64_t value = 0;
  if (!LeadingInteger(text, value) || value < minimum || value > maximum) {
    const std::string copy(text);
    ZdGenerateMalformedDataException(rangeMessage, letter, copy.c_str(), kRecordClass, copy.c_str());
  }
  return value;
}

int32_t TXDRec::GetLong(int16_t n) const {
  return ZdTraced("GetLong()", kRecordClass, [&]() -> int32_t {
    if (TrimmedText(n).empty()) return INT32_MIN;
    return static_cast<int32_t>(ReadInteger(n, INT32_MIN, INT32_MAX, "\"%s\" does not fit in a long", 'I'));
  });
}

int16_t TXDRec::GetShort(int16_t n) const {
  return ZdTraced("GetShort()", kRecordClass, [&]() -> int16_t {
    if (TrimmedText(n).empty()) return INT16_MIN;
    return static_cast<int16_t>(ReadInteger(n, INT16_MIN, INT16_MAX, "\"%s\" does not fit in a short", 'S'));
  });
}

uint16_t TXDRec::GetUnsignedShort(int16_t n) const {
  return ZdTraced("GetUnsignedShort()", kRecordClass, [&]() -> uint16_t {
    if (TrimmedText(n).empty()) return 0;
    return static_cast<uint16_t>(ReadInteger(n, 0, UINT16_MAX, "\"%s\" does not fit in an unsigned short", 'U'));
  });
}

uint32_t TXDRec::GetUnsignedLong(int16_t n) const {
  return ZdTraced("GetUnsignedLong()", kRecordClass, [&]() -> uint32_t {
    if (TrimmedText(n).empty()) return 0;
    const int64_t value = ReadInteger(n, INT32_MIN, UINT32_MAX, "\"%s\" does not fit in an unsigned long", 'W');
    return static_cast<uint32_t>(value);
  });
}

double TXDRec::GetNumber(int16_t n) const {
  return ZdTraced("GetNumber()", kRecordClass, [&]() -> double {
    const std::string_view text = TrimmedText(n);
    if (text.empty()) return -1e30;
    const std::string copy(text);
    return ZdStrictStrtod(copy.c_str(), nullptr);
  });
}

int32_t TXDRec::GetBLOBIndex(int16_t n) const {
  return ZdTraced("GetBLOBIndex()", kRecordClass, [&]() -> int32_t {
    const std::string_view text = TrimmedText(n);
    if (text.empty()) return 0;
    // An id given in a change that was given up names no blob of the record's: its blob waits again.
    if (!waiting_.empty() && HoldsVoidId(n)) return 0;
    int64_t value = 0;
    const std::string_view id = text.substr(0, kBlobIdWidth);
    if (!LeadingInteger(id, value) || value < INT32_MIN || value > INT32_MAX) {
      const std::string copy(id);
      ZdGenerateMalformedDataException("\"%s\" does not fit in a long", 'B', copy.c_str(), kRecordClass, copy.c_str());
    }
    return static_cast<int32_t>(value);
  });
}

void TXDRec::RefuseBlob(int16_t) const { ZdGenerateException("No BLOB file pointer available.", kRecordClass); }

void TXDRec::GetBLOB(int16_t n, ZdBlob& out) const {
  ZdTraced("GetBLOB()", kRecordClass, [&] {
    // A record whose file object closed its blob file still reads the bytes it holds, and no id.
    ZdBlobFile* blobFile = GetBlobFile();
    if (!blobFile && !GetBlobFileGone()) RefuseBlob(n);
    if (const ZdBlob* waiting = waiting_.empty() ? nullptr : WaitingBlob(n)) {
      out.SetBlob(waiting->GetBuffer(), static_cast<int32_t>(waiting->GetBufferSize()));
      return;
    }
    const int32_t id = GetBLOBIndex(n);
    if (id >= 1) {
      if (!blobFile) RefuseBlobOfGoneFile(n, kRecordClass);
      blobFile->GetBlob(id, out, commit_);
      return;
    }
    const std::string_view text = TrimmedText(n);
    if (text.size() <= static_cast<size_t>(kBlobIdWidth)) {
      out.SetBlob(nullptr, 0);
      return;
    }
    // The text kept in the field, with the NUL that ended it when it was stored.
    const std::string_view kept = text.substr(kBlobIdWidth);
    std::string value(kept);
    value.push_back('\0');
    out.SetBlob(value.data(), static_cast<int32_t>(value.size()));
  });
}

void TXDRec::PutAlpha(int16_t n, const char* text) {
  ZdTraced("PutAlpha()", kRecordClass, [&] {
    const char* value = text ? text : "";
    const size_t size = std::strlen(value);
    if (std::memchr(value, kCR, size) || std::memchr(value, kLF, size))
      ZdGenerateException("TXD files do not support embedded returns in ALPHA fields", kRecordClass);
    const uint16_t length = SlotAt(n).length;
    if (size > length)
      ZdGenerateException("String \"%s\" of length %d too large in PutAlpha() of TXDRec; max length %d", kRecordClass,
                          value, static_cast<int>(size), static_cast<int>(length));
    Store(n, std::string_view(value, size));
  });
}

void TXDRec::PutBlank(int16_t n) {
  ZdTraced("PutBlank()", kRecordClass, [&] { Store(n, {}); });
}

void TXDRec::PutBoolean(int16_t n, bool value) {
  ZdTraced("PutBoolean()", kRecordClass, [&] { PutAlpha(n, value ? "1" : "0"); });
}

void TXDRec::PutDate(int16_t n, const char* yyyymmdd) {
  ZdTraced("PutDate()", kRecordClass, [&] {
    if (!yyyymmdd || !ZdIsValidDate(yyyymmdd))
      ZdGenerateException("\"%s\" is not a valid date.", kRecordClass, yyyymmdd ? yyyymmdd : "");
    PutAlpha(n, yyyymmdd);
  });
}

void TXDRec::PutLong(int16_t n, int32_t value) {
  ZdTraced("PutLong()", kRecordClass, [&] { PutAlpha(n, DecimalText(static_cast<int>(value)).text); });
}

void TXDRec::PutShort(int16_t n, int16_t value) {
  ZdTraced("PutShort()", kRecordClass, [&] { PutAlpha(n, DecimalText(static_cast<int>(value)).text); });
}

void TXDRec::PutUnsignedShort(int16_t n, uint16_t value) {
  ZdTraced("PutUnsignedShort()", kRecordClass, [&] { PutAlpha(n, DecimalText(static_cast<int>(value)).text); });
}

void TXDRec::PutUnsignedLong(int16_t n, uint32_t value) {
  ZdTraced("PutUnsignedLong()", kRecordClass,
           [&] { PutAlpha(n, DecimalText(static_cast<unsigned>(value)).text); });
}

void TXDRec::PutNumber(int16_t n, double value) {
  Traced("PutNumber()", kRecordClass, [&] {
    const Slot& slot = SlotAt(n);
    if (!std::isfinite(value))
      ZdGenerateException("%f is not a number a TXD field can hold", kRecordClass, value);
    const ZdField& field = GetFieldInfo(n);
    const int precision = std::max<int>(field.GetPrecision(), 0);
    const int width = static_cast<int>(slot.length) - precision;
    char small[64];
    int size = std::snprintf(small, sizeof small, "%-*.*f", width, precision, value);
    std::string large;
    const char* text = small;
    if (size >= static_cast<int>(sizeof small)) {
      large.resize(static_cast<size_t>(size) + 1);
      size = std::snprintf(large.data(), large.size(), "%-*.*f", width, precision, value);
      text = large.c_str();
    }
    std::string trimmed(text, static_cast<size_t>(size));
    while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
    PutAlpha(n, trimmed.c_str());
  });
}

void TXDRec::PutTime(int16_t n, const ZdTime& value) {
  ZdTraced("PutTime()", kRecordClass, [&] {
    if (SlotAt(n).length < 9)
      ZdGenerateException("Field %d of length %d cannot hold the 9 digits of a time", kRecordClass,
                          static_cast<int>(n), static_cast<int>(SlotAt(n).length));
    Store(n, std::string_view(value.GetString(), 9));
  });
}

void TXDRec::PutTimestamp(int16_t n, const ZdTimestamp& value) {
  ZdTraced("PutTimestamp()", kRecordClass, [&] {
    if (SlotAt(n).length < 17)
      ZdGenerateException("Field %d of length %d cannot hold the 17 digits of a timestamp", kRecordClass,
                          static_cast<int>(n), static_cast<int>(SlotAt(n).length));
    char digits[18];
    value.CopyToString(digits);
    Store(n, std::string_view(digits, 17));
  });
}

void TXDRec::PutBLOB(int16_t n, std::unique_ptr<ZdBlob> blob) {
  Traced("PutBLOB()", kRecordClass, [&] {
    // A blob put into a record whose file object closed its blob file waits in it all the same, for a store
    // by another file object.
    if (!GetBlobFile() && !GetBlobFileGone()) RefuseBlob(n);
    const int32_t length = SlotAt(n).length;
    if (!blob || blob->GetLength() == 0) {
      PutBlank(n);
      return;
    }
    if (length < kBlobIdWidth)
      ZdGenerateException("Field %d of length %d cannot hold the %d characters of a blob id", kRecordClass,
                          static_cast<int>(n), static_cast<int>(length), static_cast<int>(kBlobIdWidth));
    const size_t room = static_cast<size_t>(length - kBlobIdWidth);
    const std::string_view bytes(blob->GetBuffer(), static_cast<size_t>(blob->GetLength()));

    // Kept in the field only when the field's text gives the same bytes back: text without NUL, CR, LF or a
    // trailing blank, followed by one NUL.
    const std::string_view text = bytes.substr(0, bytes.size() - 1);
    const bool inline_ = bytes.size() < room && bytes.size() >= 2 && bytes.back() == '\0' &&
                         text.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos &&
                         text.back() != ' ';
    char id[kBlobIdWidth + 8];
    if (inline_) {
      std::snprintf(id, sizeof id, "%-*d", kBlobIdWidth, 0);
      std::string value(id);
      value.append(text);
      Store(n, value);
      return;
    }

    // The field shows the start of the blob's text: up to its first NUL, line ends as blanks.
    std::string shown(bytes.substr(0, std::min(room, bytes.size())));
    shown.resize(std::min(shown.size(), std::strlen(shown.c_str())));
    std::replace(shown.begin(), shown.end(), kCR, ' ');
    std::replace(shown.begin(), shown.end(), kLF, ' ');
    // The blob waits in the record, its field without an id, until the file stores the record: an id given
    // now would come from the blob table as this file last read it, which another holder's commit since may
    // have given to a blob of its own.
    std::string value(static_cast<size_t>(kBlobIdWidth), ' ');
    value.append(shown);
    std::shared_ptr<const ZdBlob> held(std::move(blob));
    waiting_.reserve(waiting_.size() + 1);
    Store(n, value);
    waiting_.push_back({n, std::move(held), nullptr, 0});
  });
}

void TXDRec::ReadFromBuffer(const void* raw) {
  ZdTraced("ReadFromBuffer()", kRecordClass, [&] {
    if (!raw) ZdGenerateException("Invalid (null) parameter", kRecordClass);
    std::memcpy(line_.data(), raw, line_.size());
    waiting_.clear();
    commit_.reset();
  });
}

void TXDRec::WriteToBuffer(void* raw) const {
  ZdTraced("WriteToBuffer()", kRecordClass, [&] {
    if (!raw) ZdGenerateException("Invalid (null) parameter", kRecordClass);
    std::memcpy(raw, line_.data(), line_.size());
    if (!waiting_.empty()) BlankVoidIds(static_cast<char*>(raw));
  });
}

void TXDRec::BlankVoidIds(char* line) const {
  for (const Waiting& w : waiting_)
    if (w.Void()) std::memset(line + SlotAt(w.field).offset, ' ', kBlobIdWidth);
}

void TXDRec::ReadRecord(ZdInputStreamInterface& input, const char* password) {
  ZdTraced("ReadRecord()", kRecordClass, [&] {
    commit_.reset();
    waiting_.clear();
    input.Read(line_.data(), static_cast<int32_t>(line_.size()), true);
    if (password && *password) Decrypt(line_.data(), dataLength_, password);
  });
}

void TXDRec::WriteRecord(ZdOutputStreamInterface& output, const char* password) const {
  Traced("WriteRecord()", kRecordClass, [&] {
    const bool voidIds =
        !waiting_.empty() && std::any_of(waiting_.begin(), waiting_.end(), [](const Waiting& w) { return w.Void(); });
    if ((!password || !*password) && !voidIds) {
      output.Write(line_.data(), static_cast<int32_t>(line_.size()));
      return;
    }
    scratch_ = line_;
    if (voidIds) BlankVoidIds(scratch_.data());
    if (!password || !*password) {
      output.Write(scratch_.data(), static_cast<int32_t>(scratch_.size()));
      return;
    }
    Encrypt(scratch_.data(), dataLength_, password);
    output.Write(scratch_.data(), static_cast<int32_t>(scratch_.size()));
  });
}

// ===========================================================================================================
// TXDFile

TXDFile::TXDFile(const char* fileName, int32_t openFlags, const char* password, const char* alternateStructure) {
  if (password && *password) SetPassword("", password);
  if (fileName) ZdOpenOrClose(*this, [&] { Open(fileName, openFlags, password, alternateStructure, nullptr); });
}

TXDFile::~TXDFile() {
  CloseForDestruction();
  data_.SetBeforeWriteBack(nullptr);
  ZdTransactionUndo::Unguard(data_);
}

void TXDFile::StoreTableBeforeLines() {
  ZdBlobFile* blobs = GetBlobFile();
  if (!unstoredBlobLines_ || !blobs || !blobs->IsOpen()) return;
  blobs->Commit();
  unstoredBlobLines_ = false;
}

ZdFileType* TXDFile::GetFileType() const { return &TXDFileType::Instance(); }

int32_t TXDFile::CalculateRecordLength(const ZdArray& fields) {
  return ZdTraced("CalculateRecordLength()", kFileClass, [&] {
    int32_t end = 0;
    for (int32_t i = 0; i < fields.GetNumElements(); ++i)
      if (const ZdField* field = ZdFieldAt(fields, i))
        end = std::max<int32_t>(end, static_cast<int32_t>(field->GetByteOffset()) + field->GetLength());
    return end;
  });
}

int16_t TXDFile::RecordLength() const {
  return static_cast<int16_t>(lineLength_ - ZdLineEndLength(lineEndType_));
}

void TXDFile::Read(ZdInputStreamInterface&) {
  ZdTraced("Read()", kFileClass, [&] { ZdGenerateNotImplementedError("TXDFile is not streamable", kFileClass); });
}

void TXDFile::Write(ZdOutputStreamInterface&) {
  ZdTraced("Write()", kFileClass, [&] { ZdGenerateNotImplementedError("TXDFile is not streamable", kFileClass); });
}

void TXDFile::Flush() {
  ZdTraced("Flush()", kFileClass, [&] {
    data_.Flush();
  });
}

ZdFileRecord* TXDFile::GetNewRecord() {
  return Traced("GetNewRecord()", kFileClass, [&]() -> ZdFileRecord* {
    return new TXDRec(GetFieldArray(), GetBlobFile(), lineLength_, lineEndType_);
  });
}

void TXDFile::PackFields(ZdArray& fields) {
  ZdTraced("PackFields()", kFileClass, [&] { ZdPackFieldsInOrder(fields, 1, kMaxRecordLength, kFileClass); });
}

// ------------------------------------------------------------------------------------------- structure

void TXDFile::ReadStructure(ZdIniFile* structure) {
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
          ZdReadRecordLength(info, CalculateRecordLength(fields), kMaxRecordLength, kFileClass, fileName);

      const char* useCR = info.GetString("Use CR", "Y");
      const char* useLF = info.GetString("Use LF", "Y");
      int16_t type =
          static_cast<int16_t>((useCR[0] == 'Y' ? TXD_LINE_END_CR : 0) | (useLF[0] == 'Y' ? TXD_LINE_END_LF : 0));
      // A structure that names no line end at all gives new lines the library's own, CR LF.
      if (type == 0) type = TXD_LINE_END_CRLF;

      if (GetFieldOffsetsGiven()) ZdApplyStartingColumn(info, fields, kFileClass, fileName);
      ZdCheckFieldLayout(fields, recordLength, ZdTextFieldBits, kFileClass, fileName);

      numberOfFields_ = static_cast<int16_t>(numberOfFields);
      lineEndType_ = type;
      lineLength_ = static_cast<int16_t>(recordLength + ZdLineEndLength(type));
    });
  });
}

void TXDFile::WriteStructure(ZdIniFile* structure) {
  ZdTraced("WriteStructure", kFileClass, [&] {
    WriteStructureWith(structure, [&](ZdIniFile&, ZdIniSection& info) {
      info.SetInt("NumberOfFields", numberOfFields_);
      info.SetInt("RecordLength", RecordLength());
      info.SetInt("StartingCol", 0);
      info.SetString("Use CR", "Y");
      info.SetString("Use LF", "Y");
    });
  });
}

// ----------------------------------------------------------------------------------------- open and close

void TXDFile::Open(const char* name, int32_t openFlags, const char* password, const char* alternateStructure,
                   ZdIniFile* structure) {
  ZdTraced("Open()", kFileClass, [&] {
    repairReport_.clear();
    const int32_t flags = openFlags & ~ZDIO_OPEN_TEXT;
    // A scrambling that stopped after its journal is finished before anything of the table is read.
    if (name && *name) SettleScrambleJournal(name, &repairReport_);
    // The structure and the data are read as one commit: the structure first, then, under the records'
    // lock (a writer's, when opened for writing, so that a repair is written under it), the blob table,
    // the lines and their blob ids. A table whose files were replaced meanwhile (scrambled anew) is read
    // again from its structure.
    const bool ownStructure = structure || (alternateStructure && *alternateStructure);
    // The data file as the lines were read (the commit the open read).
    ZdFileStamp read;
    for (int attempt = 1;; ++attempt) {
      const ZdFileStamp structureBefore =
          ownStructure || !name ? ZdFileStamp{} : ZdStampOf(ZdWithExtension(name, ".zds").c_str());
      const ZdFileStamp dataBefore = name ? ZdStampOf(name) : ZdFileStamp{};
      // Given at every attempt: a structure without a password drops it (ZdFile::ReadStructure), and the
      // structure read again may hold one.
      SetPasswordGiven(password);
      OpenSetup(name, flags, alternateStructure, structure);
      repairReport_ += GetReplacementReport();

      const ZdArray& fields = GetFieldArray();
      bool blobs = false;
      for (int32_t i = 0; i < fields.GetNumElements() && !blobs; ++i) blobs = ZdFieldAt(fields, i)->GetType() == 'B';

      data_.Close();
      data_.SetBufferSize(kDataBufferSize);
      // A line naming a new blob waits in the buffer until the blob table that holds the blob is stored:
      // whatever sends the buffer to the file (a read or write elsewhere, a full buffer, the commit) stores
      // the table first, so a writer stopped at any point leaves no line naming a blob the table lacks.
      unstoredBlobLines_ = false;
      data_.SetBeforeWriteBack(blobs ? std::function<void()>([this] { StoreTableBeforeLines(); }) : nullptr);
      // Every change of a transaction reaches the data file through the undo journal.
      undo_.Guard(data_, [this] { return GetWriteLockCount() > 0; });
      // An open that empties the table cuts its lines under the writer's lock of the records, after what a
      // stopped writer left is settled: a reader under its lock reads the old lines or none.
      data_.Open(GetFileName(), flags & ~ZDIO_OPEN_TRUNCATE);
      // A change that moved the rest of the file and stopped midway is undone first.
      ZdRestoreFromJournalAtOpen(data_, kFileClass, &repairReport_);
      if ((flags & ZDIO_OPEN_WRITE) && (flags & ZDIO_OPEN_TRUNCATE))
        ZdUnderRecordsLock(data_, ZdIOLock::WRITE, [&] { data_.Truncate(0); });
      // Read under a shared lock of the records; a repair takes the writer's lock and reads again.
      bool replaced = false, repair = false;
      auto readCommit = [&](bool mayRepair) {
        if (blobs) OpenBlobFile(GetFileName(), flags);
        ReadLineEnds();
        storedRecord_.reset(new TXDRec(fields, GetBlobFile(), lineLength_, lineEndType_));
        blobMap_.RebindMap(fields);
        oldBlobMap_.RebindMap(fields);
        if (blobs) repair = !CheckBlobReferences(mayRepair);
        // The first record, which the open loads once it has let go of the lock, is read now.
        ZdHoldBytesAt(data_, 0, lineLength_);
      };
      ZdUnderRecordsLock(data_, ZdIOLock::READ, [&] {
        auto same = [](const ZdFileStamp& a, const ZdFileStamp& b) {
          return a.device == b.device && a.inode == b.inode && a.size == b.size && a.modified == b.modified;
        };
        const ZdFileStamp dataNow = ZdTableStampOf(GetFileName());
        // (A data file made by this open was not there to compare.) A writer stopped again after the
        // journal was settled leaves another: read again once it is settled.
        replaced = (dataBefore.size >= 0 && (dataNow.device != dataBefore.device || dataNow.inode != dataBefore.inode)) ||
                   (!ownStructure && !same(structureBefore, ZdStampOf(ZdWithExtension(GetFileName(), ".zds").c_str()))) ||
                   ZdIOInterface::Exists(ZdShiftJournalName(GetFileName()).c_str());
        if (!replaced) readCommit(false);
        read = dataNow;
      });
      if (!replaced && repair) {
        ZdUnderRecordsLock(data_, ZdIOLock::WRITE, [&] {
          data_.DropBuffer(true);
          ZdRestoreFromJournal(data_, kFileClass, &repairReport_);
          readCommit(true);
          // The repair is this open's own change, written by now.
          read = ZdTableStampOf(GetFileName());
        });
      }
      if (!replaced) break;
      if (attempt == kOpenAttempts)
        ZdGenerateFileException("\"%s\" is being rewritten by another process (its files were replaced while it "
                                "was being opened)",
                                kFileClass, GetFileName(), GetFileName());
      std::this_thread::sleep_for(std::chrono::milliseconds(attempt));
    }
    OpenFinish(read);
    // Blobs of records kept across commits are read as the commit their record was read at.
    if (ZdBlobFile* blobFile = GetBlobFile()) blobFile->SetCommitGuard(this);
  });
}

bool TXDFile::CheckBlobReferences(bool mayRepair) {
  return ZdTraced("CheckBlobReferences()", kFileClass, [&] {
    ZdBlobFile* blobs = GetBlobFile();
    if (!blobs || blobMap_.GetNumBlobFields() == 0) return true;
    // What a writer that stopped may have left. Counts above the lines that hold a blob (stopped between
    // storing a commit's table and writing its lines, or between those and lowering the counts they let
    // go) cost nothing but space: they are read as they stand. Lines holding a blob the table never got,
    // or more lines holding a blob than it counts, are lines of a transaction whose writer stopped before
    // its commit: an open for writing clears such a line's blob field and raises the counts to the lines,
    // once the whole file is read (nothing is written when the reading fails); a reader cannot put that
    // right and says so.
    const bool writable = (data_.GetOpenFlags() & ZDIO_OPEN_WRITE) != 0;
    const char* name = GetFileName();
    const int32_t table = blobs->GetNumDescriptors();
    auto inTable = [&](int32_t id) { return id <= table && blobs->GetDescriptor(id).GetIsInUse(); };
    std::vector<int64_t> held(static_cast<size_t>(table) + 1, 0);
    std::vector<int32_t> unfinished;  // lines holding a blob the table does not hold
    for (int32_t n = 1; n <= recordCount_; ++n) {
      GotoRecord(n, storedRecord_.get());
      oldBlobMap_.SetBlobIDs(*storedRecord_);
      for (int32_t i = 0; i < oldBlobMap_.GetNumBlobFields(); ++i) {
        const int32_t id = oldBlobMap_.GetBlobID(i);
        if (id <= 0) continue;
        if (inTable(id)) {
          ++held[static_cast<size_t>(id)];
          continue;
        }
        if (!writable)
          ZdGenerateFileException("Record %d of %s holds BLOB %d, which its blob file does not hold: a writer stopped "
                                  "inside a transaction; open the file for writing once to repair it",
                                  kFileClass, name, static_cast<int>(n), name, static_cast<int>(id));
        if (unfinished.empty() || unfinished.back() != n) unfinished.push_back(n);
      }
    }
    std::vector<int32_t> short_;  // blobs counted below the lines that hold them
    for (int32_t id = 1; id <= table; ++id) {
      const ZdBlobDescriptor& d = blobs->GetDescriptor(id);
      const int64_t count = held[static_cast<size_t>(id)];
      if (!d.GetIsInUse() || d.GetReferenceCount() >= count) continue;
      if (!writable || count > INT32_MAX)
        ZdGenerateFileException("BLOB %d of %s counts %d references, but %lld records hold it: a writer stopped "
                                "inside a transaction; open the file for writing once to repair it",
                                kFileClass, name, static_cast<int>(id), name, static_cast<int>(d.GetReferenceCount()),
                                static_cast<long long>(count));
      short_.push_back(id);
    }
    if (!unfinished.empty() || !short_.empty()) {
      // Written only under the writer's lock, which the open takes to read the commit again.
      if (!mayRepair) return false;
      for (int32_t n : unfinished) {
        GotoRecord(n, storedRecord_.get());
        oldBlobMap_.SetBlobIDs(*storedRecord_);
        for (int32_t i = 0; i < oldBlobMap_.GetNumBlobFields(); ++i) {
          const int32_t id = oldBlobMap_.GetBlobID(i);
          if (id <= 0 || inTable(id)) continue;
          const int16_t field = static_cast<int16_t>(oldBlobMap_.GetFieldNumber(i));
          char line[600];
          std::snprintf(line, sizeof line,
                        "Record %d held BLOB %d in field \"%s\", which never reached the blob file; the field is now "
                        "blank\n",
                        static_cast<int>(n), static_cast<int>(id), storedRecord_->GetField(field));
          repairReport_ += line;
          storedRecord_->PutBlank(field);
        }
        data_.Seek(LineOffset(n), 0);
        storedRecord_->WriteRecord(data_, GetPassword());
      }
      // Raised, never lowered: no blob is freed here, so the table keeps its length.
      for (int32_t id : short_) blobs->SetReferenceCount(id, static_cast<int32_t>(held[static_cast<size_t>(id)]));
      blobs->Commit();
      data_.Flush();
      // The repair is this open's own change, no other holder's commit.
      NoteTableLeft();
    }
    return true;
  });
}

int32_t TXDFile::CountRecords(int64_t length) const {
  return ZdCountLines(length, lineLength_, kFileClass, GetFileName());
}

void TXDFile::ReadLineEnds() {
  ZdTraced("ReadLineEnds()", kFileClass, [&] {
    recordCount_ = 0;
    wholeLength_ = 0;
    const int64_t length = data_.GetLength();
    if (length == 0) return;

    // The first three lines as the structure lays them out, or what the file holds of them.
    const int32_t recordLength = RecordLength();
    const int64_t sampleSize = std::min<int64_t>(3 * static_cast<int64_t>(recordLength + 2), length);
    std::vector<char> sample(static_cast<size_t>(3 * (recordLength + 2)), '\0');
    data_.Seek(0, 0);
    data_.Read(sample.data(), static_cast<int32_t>(sampleSize), true);

    // The line end follows the record's bytes. Its bytes are never scrambled, and no record written
    // through the library holds CR or LF, so the bytes after the first record tell it; only a CR followed
    // by LF is open to doubt (a CR line end and a next record starting with a scrambled LF), which the
    // second line and the file's length decide.
    const char* password = GetPassword();
    const bool scrambled = password && *password;
    const char first = sampleSize > recordLength ? sample[static_cast<size_t>(recordLength)] : '\0';
    const char second = sampleSize > recordLength + 1 ? sample[static_cast<size_t>(recordLength) + 1] : '\0';
    int16_t candidates[2] = {0, 0};
    if (first == kLF) {
      candidates[0] = TXD_LINE_END_LF;
    } else if (first == kCR && second == kLF) {
      candidates[0] = TXD_LINE_END_CRLF;
      // A plain record never starts with LF.
      if (scrambled) candidates[1] = TXD_LINE_END_CR;
    } else if (first == kCR) {
      candidates[0] = TXD_LINE_END_CR;
    } else {
      ZdGenerateFileException("Line termination character not found in first record of %s with record length %d.",
                              kFileClass, GetFileName(), GetFileName(), static_cast<int>(recordLength));
    }

    std::exception_ptr firstFailure;
    int16_t chosen = 0;
    int16_t uncounted = 0;  // the first line end whose lines the file's length does not hold whole
    for (const int16_t type : candidates) {
      if (type == 0) break;
      const int32_t line = recordLength + ZdLineEndLength(type);
      try {
        if (sampleSize >= 2 * line) {
          if (!ZdEndsWithLineEnd(sample.data() + 2 * line, type))
            ZdGenerateFileException(
                "Line termination character not found in second record of %s with record length %d.", kFileClass,
                GetFileName(), GetFileName(), static_cast<int>(recordLength));
        }
        lineLength_ = static_cast<int16_t>(line);
        try {
          CountRecords(length);
        } catch (ZdException&) {
          if (!uncounted) uncounted = type;
          throw;
        }
        chosen = type;
        break;
      } catch (ZdException&) {
        if (!firstFailure) firstFailure = std::current_exception();
      }
    }
    if (!chosen && uncounted) {
      // Lines that do not come out whole: the first record that does not end as the ones before it, or the
      // last one, is named.
      lineEndType_ = uncounted;
      lineLength_ = static_cast<int16_t>(recordLength + ZdLineEndLength(uncounted));
      RefuseBrokenLines(length);
    }
    if (!chosen) std::rethrow_exception(firstFailure);
    lineEndType_ = chosen;
    lineLength_ = static_cast<int16_t>(recordLength + ZdLineEndLength(chosen));

    // A line end inside the first record.
    if (scrambled) ZdFileRecord::Decrypt(sample.data(), static_cast<uint16_t>(recordLength), password);
    if (std::memchr(sample.data(), kCR, static_cast<size_t>(recordLength)) ||
        std::memchr(sample.data(), kLF, static_cast<size_t>(recordLength)))
      ZdGenerateLRECLException("CR or LF found embedded in record.", kFileClass, GetFileName(), lineLength_);

    recordCount_ = CountRecords(length);
    try {
      CheckLastLine(length);
    } catch (ZdException&) {
      // A last line cut short, or lines that changed their line end or length on the way.
      RefuseBrokenLines(length);
      throw;
    }
    wholeLength_ = length;
  });
}

void TXDFile::CheckLastLine(int64_t length) {
  // Bytes after the last whole line: an empty line (line-end bytes only) is no record, anything else is a
  // record cut short, which would otherwise be dropped without a word.
  const int64_t whole = static_cast<int64_t>(recordCount_) * lineLength_;
  const int32_t rest = static_cast<int32_t>(length - whole);
  if (rest <= 0) return;
  std::vector<char> tail(static_cast<size_t>(rest));
  data_.Seek(whole, 0);
  data_.Read(tail.data(), rest, true);
  ZdCheckLastLine(tail.data(), tail.size(), recordCount_, lineLength_, kFileClass, GetFileName());
}

void TXDFile::RefuseBrokenLines(int64_t length) {
  data_.Seek(0, 0);
  const char* password = GetPassword();
  ZdRefuseBrokenLines(
      [&](char* buffer, size_t count) {
        return static_cast<size_t>(data_.Read(buffer, static_cast<int32_t>(count), false));
      },
      length, lineLength_, lineEndType_, !(password && *password), kFileClass, GetFileName());
}

void TXDFile::SettleBlobReleases() noexcept {
  ZdBlobFile* blobs = GetBlobFile();
  if (!blobs || !blobs->GetHasReleases()) return;
  try {
    data_.Sync();
    blobs->SettleReleases();
  } catch (...) {
    // The released blobs stay counted: kept longer, never lost. The table this object holds may have lowered
    // counts and freed blobs that never reached the file: it is read again as the commit stored it, so that no
    // later change gives ids from it and no close writes it (another holder may commit a table of its own next).
    blobs->DropReleases();
    try {
      blobs->ReloadTable();
    } catch (...) {
      // Left without a table, and not modified: the next lock reads it again.
    }
  }
}

void TXDFile::Close() {
  ZdTraced("Close()", kFileClass, [&] {
    if (ForgetIfInherited()) return;
    // Every change stores the blob table with its commit, under the writer's lock (a blob put into a record
    // takes its id only when a change stores the record); an open transaction is committed by the common close.
    // Outside a transaction the blob file holds nothing of its own to write: a table changed there belongs to
    // no commit, and written now, without the lock, it could overwrite another holder's commit. It is let go.
    ZdBlobFile* blobs = GetBlobFile();
    if (!GetTransaction() && blobs && blobs->IsOpen() && (blobs->GetIsModified() || blobs->GetHasReleases())) {
      blobs->DropReleases();
      blobs->Abandon();
    }
    std::exception_ptr failure = ZdCloseFileAndData(*this, [&] {
      undo_.Close(data_);
      data_.Close();
    });
    recordCount_ = 0;
    numberOfFields_ = 0;
    lineLength_ = 0;
    lineEndType_ = TXD_LINE_END_CRLF;
    storedRecord_.reset();
    if (failure) std::rethrow_exception(failure);
  });
}

void TXDFile::Refresh() {
  ZdTraced("Refresh()", kFileClass, [&] {
    auto refresh = [&] {
      if (data_.IsOpen()) {
        Flush();
        recordCount_ = CountRecords(data_.GetLength());
      }
      ZdFile::Refresh();
    };
    // The table as its last commit left it: a file that holds no lock reads it under a shared lock taken for
    // the refresh (which reads afresh what another holder wrote since).
    if (!data_.IsOpen() || GetWriteLockCount() > 0 || GetSharedLockCount() > 0) {
      refresh();
      return;
    }
    Lock(ZdIOLock::READ);
    try {
      refresh();
    } catch (...) {
      try {
        Unlock(ZdIOLock::READ);
      } catch (...) {
        // The failure to refresh is the one to report.
      }
      throw;
    }
    Unlock(ZdIOLock::READ);
  });
}

void TXDFile::Empty() {
  Changing("Empty()", kFileClass, [&] {
    const bool inTransaction = GetWriteLockCount() > 0;
    if (ZdBlobFile* blobFile = GetBlobFile()) {
      if (inTransaction) {
        // Inside a transaction emptying is a deletion of every record: the records' blobs are let go when
        // the transaction commits, as a deletion's are.
        for (int32_t n = 1; n <= recordCount_; ++n) {
          data_.Seek(LineOffset(n), 0);
          storedRecord_->ReadRecord(data_, GetPassword());
          blobMap_.SetBlobIDs(*storedRecord_);
          blobFile->ReleaseReferenceCountsLater(blobMap_);
        }
      } else {
        blobFile->Empty();
      }
    }
    undo_.Cut(data_, 0, inTransaction);
    wholeLength_ = 0;
    recordCount_ = 0;
    SetCurrentRecord(0);
    ClearIndexes(true);
    VerifyIndex(true, nullptr, kIndexVersion);
    // The selection and the system set follow the empty file.
    ZdFile::Refresh();
  });
}

// -------------------------------------------------------------------------------------------- records

TXDRec& TXDFile::RecordToRead(ZdFileRecord* record) {
  ZdFileRecord* target = record ? record : GetCurrentRecord();
  auto* line = ZdRecordAs<TXDRec>(target);
  if (!line || line->GetLineLength() != lineLength_)
    ZdGenerateException("The record is not a record of the TXD file \"%s\"", kFileClass, GetFileName());
  CheckRecordStructure(*line, kFileClass);
  return *line;
}

TXDRec& TXDFile::RecordToWrite(ZdFileRecord* record) { return RecordToRead(record); }

void TXDFile::CheckRecordNumber(int32_t n, int32_t last) const {
  if (n < 1 || n > last)
    ZdGenerateException("Record %d is outside 1 to %d of \"%s\"", kFileClass, static_cast<int>(n),
                        static_cast<int>(last), GetFileName());
}

void TXDFile::GotoRecord(int32_t n, ZdFileRecord* record) {
  ZdTraced("GotoRecord()", kFileClass, [&] {
    TXDRec& target = RecordToRead(record);
    if (n < 1) ZdGenerateException("Record %d is outside 1 to %d of \"%s\"", kFileClass, static_cast<int>(n),
                                   static_cast<int>(recordCount_), GetFileName());
    // The line end before the record as well as its own: a line that lost or gained a byte shifts the
    // records after it, and the last of them ends where a line ends but starts late or early.
    const int32_t endLength = ZdLineEndLength(lineEndType_);
    char before[2] = {0, 0};
    auto read = [&] {
      if (n > 1) {
        data_.Seek(LineOffset(n) - endLength, 0);
        data_.Read(before, endLength, true);
      } else {
        data_.Seek(LineOffset(n), 0);
      }
      target.ReadRecord(data_, GetPassword());
    };
    // Bytes the buffer does not hold are read from the file as a commit left them.
    const int64_t from = n > 1 ? LineOffset(n) - endLength : LineOffset(n);
    if (data_.HoldsAt(from, LineOffset(n) + lineLength_ - from))
      read();
    else
      ZdReadCommitted(*this, data_, kFileClass, [&](const ZdFileStamp& seen) { ReadAfresh(seen); }, read);
    ZdCheckRecordLineEnds(n, ZdEndsWithLineEnd(target.GetLine() + target.GetLineLength(), lineEndType_),
                          n == 1 || ZdEndsWithLineEnd(before + endLength, lineEndType_), kFileClass, *this);
    // Two short lines whose lengths add up to one line end where a line ends.
    ZdCheckNoLineEndInside(n, target.GetLine(), target.GetDataLength(), kFileClass, *this);
    if (GetBlobFile()) target.SetCommit(GetTableCommit());
    SetCurrentRecord(n);
  });
}

int32_t TXDFile::DataAppend(ZdFileRecord* record) {
  return Changing("DataAppend()", kFileClass, [&] {
    TXDRec& source = RecordToWrite(record);
    if (recordCount_ == INT32_MAX)
      ZdGenerateFileException("File \"%s\" has more than %ld records", kFileClass, GetFileName(), GetFileName(),
                              static_cast<long>(INT32_MAX));
    // The new line goes where the last one ends, not after empty lines that follow it (which the file's
    // length as last known shows, without a look at the file for every record appended).
    if (GetWriteLockCount() > 0) undo_.Cover(data_, LineOffset(recordCount_ + 1), -1);
    if (wholeLength_ > LineOffset(recordCount_ + 1))
      wholeLength_ = DropEmptyLinesAfterRecords(data_, LineOffset(recordCount_ + 1), recordCount_, lineLength_,
                                                GetFileName());
    WriteCountingBlobs(data_, GetBlobFile(), blobMap_, source, LineOffset(recordCount_ + 1), GetPassword(), *this,
                       unstoredBlobLines_, [] {});
    ++recordCount_;
    SetCurrentRecord(recordCount_);
    return recordCount_;
  });
}

int32_t TXDFile::DataInsert(int32_t n, ZdFileRecord* record) {
  return Changing("DataInsert()", kFileClass, [&] {
    TXDRec& source = RecordToWrite(record);
    if (n < 1 || n > recordCount_ + 1 || recordCount_ == INT32_MAX)
      ZdGenerateException("Record %d cannot be inserted into \"%s\", which has %d records", kFileClass,
                          static_cast<int>(n), GetFileName(), static_cast<int>(recordCount_));
    // The records after n get other numbers: the loaded indexes follow (KeepIndexesForAdd), the index files
    // no longer describe the records.
    InvalidateIndexFiles();
    if (GetWriteLockCount() > 0) undo_.Cover(data_, LineOffset(n), -1);
    wholeLength_ =
        DropEmptyLinesAfterRecords(data_, LineOffset(recordCount_ + 1), recordCount_, lineLength_, GetFileName());
    const int64_t moved = static_cast<int64_t>(recordCount_ - n + 1) * lineLength_;
    if (moved > 0) {
      // The lines that move are kept in a journal until the insert is in the file, with the line written
      // (the line goes in with the lines moved; writing it again after them changes no byte). The line is
      // taken once its blobs have their ids.
      WriteCountingBlobs(data_, GetBlobFile(), blobMap_, source, LineOffset(n), GetPassword(), *this,
                         unstoredBlobLines_, [&] {
                           ZdBytesWritten line;
                           source.WriteRecord(line, GetPassword());
                           ZdRunJournalled(data_, LineOffset(n), lineLength_, line.GetBytes());
                         });
      wholeLength_ = data_.GetLength();
    } else {
      WriteCountingBlobs(data_, GetBlobFile(), blobMap_, source, LineOffset(n), GetPassword(), *this,
                         unstoredBlobLines_, [] {});
    }
    ++recordCount_;
    SetCurrentRecord(n);
    KeepIndexesForAdd(n, record);
    return n;
  });
}

int32_t TXDFile::DataModify(int32_t n, ZdFileRecord* record) {
  return Changing("DataModify()", kFileClass, [&] {
    TXDRec& source = RecordToWrite(record);
    CheckRecordNumber(n, recordCount_);
    CheckOwnRecordCurrent(n, record);
    if (GetWriteLockCount() > 0) undo_.Cover(data_, LineOffset(n), LineOffset(n + 1));
    ZdBlobFile* blobFile = GetBlobFile();
    if (blobFile) {
      // The blob ids the stored line holds, read from the file itself, so that any record can be
      // rewritten. The new ids are counted before the old ones are released: a blob the record keeps
      // must not be freed on the way.
      data_.Seek(LineOffset(n), 0);
      storedRecord_->ReadRecord(data_, GetPassword());
      oldBlobMap_.SetBlobIDs(*storedRecord_);
    }
    WriteCountingBlobs(data_, blobFile, blobMap_, source, LineOffset(n), GetPassword(), *this,
                       unstoredBlobLines_, [] {});
    // The old line's blobs stay counted until the new line is in the file (see Unlock).
    if (blobFile) blobFile->ReleaseReferenceCountsLater(oldBlobMap_);
    return n;
  });
}

void TXDFile::DataDelete(int32_t n, ZdFileRecord* buffer) {
  Changing("DataDelete()", kFileClass, [&] {
    TXDRec& target = RecordToRead(buffer);
    CheckRecordNumber(n, recordCount_);
    if (GetWriteLockCount() > 0) undo_.Cover(data_, LineOffset(n), -1);
    // The lines moved and the line cut are records' lines: the last line to go is the last record's.
    wholeLength_ =
        DropEmptyLinesAfterRecords(data_, LineOffset(recordCount_ + 1), recordCount_, lineLength_, GetFileName());
    data_.Seek(LineOffset(n), 0);
    target.ReadRecord(data_, GetPassword());
    const int64_t moved = static_cast<int64_t>(recordCount_ - n) * lineLength_;
    if (moved > 0) {
      // The lines that move are kept in a journal until the deletion is in the file.
      ZdRunJournalled(data_, LineOffset(n), -static_cast<int64_t>(lineLength_), {});
      wholeLength_ = data_.GetLength();
    } else {
      undo_.Cut(data_, LineOffset(n), GetWriteLockCount() > 0);
      wholeLength_ = LineOffset(recordCount_);
    }
    if (ZdBlobFile* blobFile = GetBlobFile()) {
      blobMap_.SetBlobIDs(target);
      blobFile->ReleaseReferenceCountsLater(blobMap_);
    }
    --recordCount_;
  });
}

// ---------------------------------------------------------------------------------------------- locks

void TXDFile::Lock(int32_t flags) {
  ZdTraced("Lock()", kFileClass, [&] {
    ZdLockAndReadAfresh(*this, data_, flags, [&](const ZdFileStamp& seen) { ReadAfresh(seen); });
  });
}

bool TXDFile::TryLock(int32_t flags) {
  return ZdTraced("TryLock()", kFileClass,
                  [&] {
                    return ZdTryLockAndReadAfresh(*this, data_, flags,
                                                  [&](const ZdFileStamp& seen) { ReadAfresh(seen); });
                  });
}

void TXDFile::ReadAfresh(const ZdFileStamp& seen) {
  // Another process may have written since this file last held a lock: the stream's bytes are read again
  // (its own unwritten ones written first), a change another writer left midway is undone, the blob table
  // is read again (unless changes of this file's own wait in it) and the records counted again.
  const int64_t length = std::max<int64_t>(undo_.SettleAtLock(data_, kFileClass, &repairReport_, seen).size, 0);
  ZdBlobFile* blobs = GetBlobFile();
  if (blobs && !blobs->GetIsModified() && !blobs->GetHasReleases() && blobs->IsOpen()) {
    const std::string name = blobs->GetFileName();
    blobs->Open(name.c_str(), data_.GetOpenFlags());
  }
  const int32_t count = CountRecords(length);
  wholeLength_ = length;
  if (count != recordCount_) {
    recordCount_ = count;
    ZdFile::Refresh();
  }
}

void TXDFile::ReadBlobOfCommit(ZdBlobFile& blobs, int32_t id, ZdBlob& into, const std::optional<uint64_t>& commit) {
  ZdTraced("ReadBlobOfCommit()", kFileClass, [&] {
    if (commit && GetWriteLockCount() == 0 && GetSharedLockCount() == 0) NoteTableUnlocked();
    CheckKeptCommit(commit);
    blobs.GetBlob(id, into);
  });
}

bool TXDFile::Unlock(int32_t flags) {
  return ZdTraced("Unlock()", kFileClass, [&] {
    // What was written under the lock reaches the file before another holder can read it; a failed write
    // fails the commit.
    ZdBlobFile* blobs = GetBlobFile();
    const bool last = (flags & ZdIOLock::WRITE) && GetWriteLockCount() == 1;
    const bool commit = blobs && last;
    return ZdCommitAndUnlock(
        *this, data_, flags, wholeLength_, kFileClass,
        [&] {
          // The transaction is undone whole: the file is its last commit.
          if (last) undo_.Undo(data_, kFileClass);
          recordCount_ = CountRecords(data_.GetLength());
          if (commit) {
            // The lines that let those references go were not written, and the blobs the transaction gave
            // ids to are in no commit: the blob table is read again as the file holds it, so the next change
            // gives ids from the table of the last commit (another holder's commit in between included),
            // never over a blob that commit stored.
            blobs->DropReleases();
            const std::string name = blobs->GetFileName();
            blobs->Abandon();
            blobs->Open(name.c_str(), data_.GetOpenFlags());
          }
        },
        [&] {
          // The blob table the committed lines rely on is stored at every commit, before the lines.
          if (commit) blobs->Commit();
        },
        [&](ZdFileStamp& left) {
          if (last) undo_.Commit(data_, left);
          if (commit) {
            // The lines are committed: the blob ids given for them are the blobs' for good.
            blobs->KeepGivenIds();
            SettleBlobReleases();
          }
        });
  });
}

// ------------------------------------------------------------------------------------------ file level

void TXDFile::Create(const char* name, ZdArray& fields, int16_t primaryKeyFields, bool buildIndexes) {
  ZdTraced("Create()", kFileClass, [&] {
    // Both names are checked before anything is written, so a refused Create leaves no file behind.
    const ZdNewTableNames names = ZdCheckNewTableNames(name, ".txd", kFileClass);
    const int32_t recordLength = CalculateRecordLength(fields);
    ZdCheckNewRecordLength(recordLength, kMaxRecordLength, kFileClass);
    SaveNewStructure(names.data.c_str(), fields, primaryKeyFields, buildIndexes, recordLength, [](ZdIniSection& info) {
      info.SetInt("StartingCol", 0);
      info.SetString("Use CR", "Y");
      info.SetString("Use LF", "Y");
    });
    ZdCreateEmptyDataFile(names);
  });
}

void TXDFile::ZdEncrypt(const char* password) {
  ZdTraced("ZdEncrypt()", kFileClass, [&] { Rescramble(password ? password : "", "encrypt"); });
}

void TXDFile::ZdDecrypt(const char* password) {
  ZdTraced("ZdDecrypt()", kFileClass, [&] {
    const std::string given = password ? password : "";
    if (given != GetPassword()) ZdGenerateException("Invalid password modification attempted.", "ZdFile");
    Rescramble("", "decrypt");
  });
}

namespace {

constexpr const char* kScrambleHeading = "ZdScramble 1";

// The records' lock of a data file taken exclusively through a descriptor of its own, which keeps it when
// the file is renamed; released when the object goes.
class HeldRecords {
public:
  explicit HeldRecords(const std::string& path) {
    fd_ = ZdPlatform::OpenFile(path.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd_ == -1) ZdGenerateOSException("Could not open \"%s\" -- ", false, kFileClass, path.c_str());
    ZdPlatform::LockResult locked;
    try {
      locked = ZdPlatform::LockRange(fd_, true, 0, ZdFile::kRecordsLockLength, true);
    } catch (...) {
      ZdPlatform::CloseFile(fd_);
      throw;
    }
    if (locked == ZdPlatform::LockResult::Failed) {
      const int error = errno;
      ZdPlatform::CloseFile(fd_);
      errno = error;
      ZdGenerateOSException("Could not lock \"%s\" -- ", false, kFileClass, path.c_str());
    }
  }
  HeldRecords(const HeldRecords&) = delete;
  HeldRecords& operator=(const HeldRecords&) = delete;
  ~HeldRecords() { ZdPlatform::CloseFile(fd_); }

private:
  int fd_ = -1;
};

// A new file takes the permissions of the file it replaces (when that is there).
void KeepPermissionsOf(const std::string& from, const std::string& to) {
  std::error_code error;
  const auto status = std::filesystem::status(from, error);
  if (!error && std::filesystem::exists(status)) std::filesystem::permissions(to, status.permissions(), error);
}

// Whether from is a name that the safe replacement of target makes beside the file the replacement writes
// (ZdPlatform::IsTempNameOf), or that the version before made (".<name>." and six letters or digits) in a
// journal it left, so that a journal renames nothing else over the table's files.
bool IsReplacementOf(const std::string& from, const std::string& target) {
  const std::string written = ZdPlatform::ReplacementTarget(target);
  const size_t slash = written.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : written.substr(0, slash + 1);
  if (from.size() <= folder.size() || from.compare(0, folder.size(), folder) != 0) return false;
  const std::string entry = from.substr(folder.size());
  const std::string base = written.substr(folder.size());
  if (entry.find('/') != std::string::npos) return false;
  if (ZdPlatform::IsTempNameOf(entry, base)) return true;
  const std::string before = "." + base + ".";
  return entry.size() == before.size() + 6 && entry.compare(0, before.size(), before) == 0;
}

}  // namespace

std::string TXDFile::ScrambleJournalName(const char* dataPath) { return std::string(dataPath) + ".zde"; }

void TXDFile::SettleScrambleJournal(const char* dataName, std::string* report) {
  ZdTraced("SettleScrambleJournal()", kFileClass, [&] {
    const std::string dataPath = ZdFileName(dataName).GetFullPath();
    const std::string journal = ScrambleJournalName(dataPath.c_str());
    if (!ZdIOInterface::Exists(journal.c_str())) return;
    const std::string structurePath = ZdWithExtension(dataPath.c_str(), ".zds");
    std::string text;
    {
      const int fd = ZdPlatform::OpenFile(journal.c_str(), O_RDONLY | O_CLOEXEC, 0);
      if (fd == -1) {
        if (errno == ENOENT) return;  // finished meanwhile
        ZdGenerateOSException("Could not read \"%s\" -- ", false, kFileClass, journal.c_str());
      }
      char buffer[4096];
      int64_t got;
      while ((got = ZdPlatform::ReadAt(fd, buffer, sizeof buffer, static_cast<int64_t>(text.size()))) > 0 &&
             text.size() < 65536)
        text.append(buffer, static_cast<size_t>(got));
      ZdPlatform::CloseFile(fd);
    }
    // The heading, a rename of the new data file and one of the new structure file (each with the check of
    // the new file), and "end"; anything else is a damaged journal, never acted on.
    struct Step {
      std::string from, to, check;
    };
    std::vector<Step> steps;
    bool whole = false;
    size_t at = 0;
    for (int line = 0; at < text.size(); ++line) {
      const size_t end = text.find('\n', at);
      if (end == std::string::npos) break;
      const std::string row = text.substr(at, end - at);
      at = end + 1;
      if (line == 0) {
        if (row != kScrambleHeading) break;
        continue;
      }
      if (line == 3) {
        whole = row == "end" && at == text.size();
        break;
      }
      Step step;
      const size_t a = row.find('\t'), b = row.find('\t', a + 1), c = row.find('\t', b + 1);
      if (a == std::string::npos || b == std::string::npos || c == std::string::npos ||
          row.find('\t', c + 1) != std::string::npos || row.compare(0, a, "rename") != 0)
        break;
      step.from = row.substr(a + 1, b - a - 1);
      step.to = row.substr(b + 1, c - b - 1);
      step.check = row.substr(c + 1);
      if (step.to != (line == 1 ? dataPath : structurePath) || !IsReplacementOf(step.from, step.to)) break;
      steps.push_back(step);
    }
    if (!whole)
      ZdGenerateFileException("\"%s\" was being scrambled anew, but the journal \"%s\" that finishes it is damaged; "
                              "the table's data and structure files may not belong together",
                              kFileClass, dataPath.c_str(), dataPath.c_str(), journal.c_str());
    // A new file still to be put in place must be the one the journal was written for.
    for (const Step& step : steps) {
      if (!ZdIOInterface::Exists(step.from.c_str()) || ZdFileCheck(step.from.c_str()) == step.check) continue;
      const std::string aside = ZdSetAsideJournalName(journal);
      if (ZdPlatform::RenameFile(journal, aside) != 0 && errno != ENOENT)
        ZdGenerateOSException("Could not set aside \"%s\" -- ", false, kFileClass, journal.c_str());
      if (report)
        *report += "The journal \"" + journal + "\" of a scrambling that a writer stopped in was not written for \"" +
                   step.from + "\" as it stands; the table keeps its files, and the journal is set aside as \"" +
                   aside + "\"\n";
      return;
    }
    for (const Step& step : steps) {
      try {
        if (ZdIOInterface::Exists(step.from.c_str())) ZdIOInterface::ReplaceFile(step.from.c_str(), step.to.c_str());
      } catch (ZdException&) {
        // Another process finishing the journal may have made the rename meanwhile.
        if (ZdIOInterface::Exists(step.from.c_str())) throw;
      }
    }
    // The renames are on the disk before the journal that would redo them goes.
    ZdPlatform::SyncFolderOf(dataPath);
    if (ZdPlatform::RemoveFile(journal) != 0 && errno != ENOENT)
      ZdGenerateOSException("Could not remove \"%s\" -- ", false, kFileClass, journal.c_str());
    ZdPlatform::SyncFolderOf(dataPath);
  });
}

void TXDFile::Rescramble(const char* newPassword, const char* operation) {
  const std::string current = GetPassword();
  const std::string next = newPassword;
  const std::string dataPath = GetFileName();
  const std::string structurePath = ZdWithExtension(dataPath.c_str(), ".zds");
  if (GetWriteLockCount() > 0 || GetSharedLockCount() > 0)
    ZdGenerateFileException("Cannot %s \"%s\" while this file holds a lock of it", kFileClass, dataPath.c_str(),
                            operation, dataPath.c_str());
  if (dataPath.find_first_of("\t\n") != std::string::npos)
    ZdGenerateFileException("Cannot %s \"%s\": its name holds a tab or a line end", kFileClass, dataPath.c_str(),
                            operation, dataPath.c_str());
  Flush();
  const int32_t lineLength = lineLength_;
  const uint16_t recordLength = static_cast<uint16_t>(RecordLength());

  // The structure with the new password, built in memory.
  ZdIniFile structure;
  SetPasswordGiven(next.c_str());
  try {
    WriteStructure(&structure);
  } catch (...) {
    SetPasswordGiven(current.c_str());
    throw;
  }
  SetPasswordGiven(current.c_str());
  // The file lets go of the table (its own writer's hold would keep the table's lock from it).
  Close();

  // Whether the new files were put in place, or are certain to be (their journal is on the disk): the
  // file opens again with the new password then.
  bool replaced = false;
  try {
    // The table's lock, as for a copy that replaces it: refused while another file object has the table open
    // for writing, and no writer opens it until the new files are in place; what a stopped writer left
    // half done is settled first; then its records' lock keeps readers out of the old data file and the new
    // one until both new files are in place, so that no reader reads a data file with the other structure.
    const TableHold hold = HoldTable(dataPath.c_str(), TableUse::kRemoving, operation);
    SettleJournals(dataPath.c_str());
    const HeldRecords oldRecords(dataPath);

    // The new files are built under the names of a replacement of the table's files and put in place as
    // one set by its journal (see ZdTableReplacement.h), as a copy onto the table is: a scrambling stopped
    // at any point leaves the old table or the new one, and what it made is removed by the next open or
    // operation of the table.
    const ZdFileName table(dataPath.c_str());
    const std::string extension = table.GetExtension();
    ZdTableReplacement replacement(table.GetFullPath(), &ZdFile::DeleteLeftoverIndexFiles);
    const std::string newData = replacement.New(extension.c_str());
    const std::string newStructure = replacement.New(".zds");
    try {
      // Every line, plain as read with the current password, is written with the new one.
      {
        ZdIO input(dataPath.c_str(), ZDIO_OPEN_READ);
        input.SetBufferSize(kDataBufferSize);
        const int32_t count = ZdCountLines(input.GetLength(), lineLength, kFileClass, dataPath.c_str());
        ZdIO output(newData.c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE | ZDIO_OPEN_CREATE | ZDIO_OPEN_TRUNCATE);
        output.SetBufferSize(kDataBufferSize);
        std::vector<char> line(static_cast<size_t>(lineLength));
        for (int32_t n = 1; n <= count; ++n) {
          input.Read(line.data(), lineLength, true);
          if (!current.empty()) ZdFileRecord::Decrypt(line.data(), recordLength, current.c_str());
          if (!next.empty()) ZdFileRecord::Encrypt(line.data(), recordLength, next.c_str());
          output.Write(line.data(), lineLength);
        }
        input.Close();
        output.Sync();
        output.Close();
      }
      {
        ZdIO output(newStructure.c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE | ZDIO_OPEN_CREATE | ZDIO_OPEN_TRUNCATE);
        for (int32_t i = 0; i < structure.GetNumSections(); ++i) structure.GetSection(i)->Write(output);
        output.Sync();
        output.Close();
      }
      KeepPermissionsOf(dataPath, newData);
      KeepPermissionsOf(structurePath, newStructure);
      const HeldRecords newRecords(newData);

      // The data file first, the structure last; the table's journals were settled above and describe the
      // old bytes (applied to the new ones they would change them), so any found then goes.
      for (const std::string& journal : GetJournalNames(dataPath.c_str()))
        replacement.Remove(journal.substr(journal.rfind('/') + 1));
      replacement.Rename(extension.c_str(), replacement.Base());
      replacement.Rename(".zds", replacement.Own(".zds"));
      replacement.WriteJournal();
      replaced = true;
      replacement.CarryOut();
    } catch (...) {
      replaced = replacement.GetIsJournaled();
      throw;
    }
  } catch (...) {
    try {
      Open(dataPath.c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE, (replaced ? next : current).c_str(), nullptr, nullptr);
    } catch (...) {
      // The failed scrambling is the one to report; the file stays closed.
    }
    throw;
  }
  Open(dataPath.c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE, next.c_str(), nullptr, nullptr);
}

// ------------------------------------------------------------------------------------------- journals

void TXDFile::SettleJournals(const char* dataPath) {
  ZdTraced("SettleJournals()", kFileClass, [&] {
    SettleScrambleJournal(dataPath, &repairReport_);
    ZdSettleShiftJournal(dataPath, kFileClass, &repairReport_);
  });
}

std::vector<std::string> TXDFile::GetJournalNames(const char* dataPath) const {
  return {ZdShiftJournalName(dataPath), ZdUndoJournalName(dataPath), ScrambleJournalName(dataPath),
          ZdCommitMarkName(dataPath)};
}
