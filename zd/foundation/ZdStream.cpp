/*
 * Implements the typed readers and writers of the two stream interfaces on top of the one virtual
 * Read or Write that each implementation supplies. Every fixed-width value is encoded as
 * little-endian bytes through the ZdLoadLE and ZdStoreLE helpers, so the encoding does not depend
 * on the host's byte order. Each method runs its work inside ZdTraced, passing its own name and
 * one of the class-name constants below. The writers and readers come in mirrored pairs: the
 * output of WriteCString, WriteZdHeader and WriteLine is what ReadCString, ReadZdHeader and
 * ReadLine accept.
 */
#include "ZdStream.h"

#include <cstring>

#include "ZdAlloc.h"
#include "ZdException.h"
#include "ZdString.h"

namespace {

constexpr const char* kInputClass = "ZdInputStreamInterface";
constexpr const char* kOutputClass = "ZdOutputStreamInterface";
// ReadLine(ZdString&) has always reported under this spelling; call paths keep it.
constexpr const char* kLineStringClass = "ZDInputStreamInterface";
// Size of the stack buffer that ReadLine(ZdString&) reads through, so each piece holds at most
// 1023 bytes plus the NUL.
constexpr uint32_t kLineWorkBuffer = 1024;

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Readers

bool ZdInputStreamInterface::ReadBool() {
  // Any nonzero byte counts as true, while WriteBool only ever writes 0 or 1.
  return ZdTraced("ReadBool()", kInputClass, [&] {
    unsigned char byte = 0;
    Read(&byte, 1, true);
    return byte != 0;
  });
}

int16_t ZdInputStreamInterface::ReadShort() {
  return ZdTraced("ReadShort()", kInputClass, [&] {
    unsigned char bytes[2];
    Read(bytes, sizeof bytes, true);
    return static_cast<int16_t>(ZdLoadLE16(bytes));
  });
}

// Uses the same 4-byte little-endian encoding as ReadLong, so data written by either WriteInt or
// WriteLong reads back through either reader.
int32_t ZdInputStreamInterface::ReadInt() {
  return ZdTraced("ReadInt()", kInputClass, [&] { return ReadLong(); });
}

int32_t ZdInputStreamInterface::ReadLong() {
  return ZdTraced("ReadLong()", kInputClass, [&] {
    unsigned char bytes[4];
    Read(bytes, sizeof bytes, true);
    return static_cast<int32_t>(ZdLoadLE32(bytes));
  });
}

double ZdInputStreamInterface::ReadDouble() {
  // The eight bytes are the double's bit pattern as WriteDouble stored it. They are copied with
  // memcpy rather than cast, so no alignment or aliasing rule is broken.
  return ZdTraced("ReadDouble()", kInputClass, [&] {
    unsigned char bytes[8];
    Read(bytes, sizeof bytes, true);
    const uint64_t bits = ZdLoadLE64(bytes);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  });
}

char* ZdInputStreamInterface::ReadCString(char*& text) {
  return ZdTraced("ReadCString()", kInputClass, [&] {
    // The stored length counts the NUL: "abc" arrives as 4 followed by 4 bytes, and gets a 5-byte
    // buffer. Refusing INT32_MAX keeps length + 1 within int32_t.
    const int32_t length = ReadLong();
    // The length comes from a file: refuse one that cannot be right before allocating for it (a huge
    // allocation would appear to succeed under overcommit and fail late).
    const int64_t remaining = GetRemainingBytes();
    if (length < 0 || length == INT32_MAX || (remaining >= 0 && length > remaining))
      ZdGenerateException("Invalid text length %ld found in stream", kInputClass, static_cast<long>(length));
    // The old text is freed and cleared before allocating, so if the allocation raises, the caller
    // holds null rather than a dangling pointer.
    ZdFree(text);
    text = nullptr;
    char* fresh = static_cast<char*>(ZdAlloc(length + 1));
    // Terminated even when the stored bytes lack their NUL.
    fresh[length] = '\0';
    // text is set before the payload is read, so if that read raises, the caller already owns the
    // new block and can free it.
    text = fresh;
    if (length > 0) Read(fresh, length, true);
    return fresh;
  });
}

int16_t ZdInputStreamInterface::ReadZdHeader(char type) {
  return ZdTraced("ReadZdHeader()", kInputClass, [&] {
    // For example, WriteZdHeader with type -1 writes 0xFFFFFFFF. The low byte 0xFF, taken as
    // signed char, matches -1, and the upper three bytes are never checked.
    const uint32_t code = static_cast<uint32_t>(ReadInt());
    // Only the low byte carries the type code.
    if (static_cast<signed char>(static_cast<unsigned char>(code & 0xFFu)) != static_cast<signed char>(type))
      ZdGenerateException("Invalid header found", kInputClass);
    return ReadShort();
  });
}

int32_t ZdInputStreamInterface::ReadLinePiece(char* buffer, uint32_t size, bool& lineEnded) {
  lineEnded = false;
  if (size == 0) return 0;
  uint32_t filled = 0;
  int32_t consumed = 0;
  // One byte is kept for the NUL. With size 4 and input "abcdef\n", the loop stores "abc", returns
  // 3 and leaves "def\n" in the stream with lineEnded false.
  while (filled < size - 1) {
    char byte;
    // Bytes are read one at a time with mustRead off, so a stream that ends mid-line returns what
    // was gathered without raising.
    if (Read(&byte, 1, false) != 1) break;  // the end of the stream ends the line
    ++consumed;
    if (byte == '\n') {
      lineEnded = true;
      break;
    }
    // A CR not followed by LF raises. After a CR LF pair, consumed counts both bytes.
    if (byte == '\r') {
      char next;
      if (Read(&next, 1, false) != 1 || next != '\n')
        ZdGenerateException("Return character not followed by newline; unknown end of line type", kInputClass);
      ++consumed;
      lineEnded = true;
      break;
    }
    buffer[filled++] = byte;
  }
  buffer[filled] = '\0';
  return consumed;
}

int32_t ZdInputStreamInterface::ReadLine(char* buffer, uint32_t size) {
  return ZdTraced("ReadLine()", kInputClass, [&] {
    bool lineEnded;
    return ReadLinePiece(buffer, size, lineEnded);
  });
}

int32_t ZdInputStreamInterface::ReadLine(ZdString& line) {
  return ZdTraced("ReadLine()", kLineStringClass, [&] {
    line.Clear();
    char work[kLineWorkBuffer];
    int32_t total = 0;
    int32_t piece = 0;
    bool lineEnded = false;
    // A piece that filled the work buffer without a line end continues on the next one. Whether the
    // line ended is taken from the read itself, so a NUL in the data cannot split a line.
    do {
      piece = ZdTraced("ReadLine()", kInputClass, [&] { return ReadLinePiece(work, kLineWorkBuffer, lineEnded); });
      total += piece;
      line.Append(work);
    } while (!lineEnded && piece == static_cast<int32_t>(kLineWorkBuffer - 1));
    return total;
  });
}

// ---------------------------------------------------------------------------------------------------------
// Writers

void ZdOutputStreamInterface::WriteBool(bool value) {
  ZdTraced("WriteBool()", kOutputClass, [&] {
    const unsigned char byte = value ? 1 : 0;
    Write(&byte, 1);
  });
}

void ZdOutputStreamInterface::WriteShort(int16_t value) {
  ZdTraced("WriteShort()", kOutputClass, [&] {
    unsigned char bytes[2];
    ZdStoreLE16(bytes, static_cast<uint16_t>(value));
    Write(bytes, sizeof bytes);
  });
}

void ZdOutputStreamInterface::WriteUnsignedShort(uint16_t value) {
  ZdTraced("WriteUnsignedShort()", kOutputClass, [&] {
    unsigned char bytes[2];
    ZdStoreLE16(bytes, value);
    Write(bytes, sizeof bytes);
  });
}

void ZdOutputStreamInterface::WriteInt(int32_t value) {
  ZdTraced("WriteInt()", kOutputClass, [&] { WriteLong(value); });
}

void ZdOutputStreamInterface::WriteLong(int32_t value) {
  ZdTraced("WriteLong()", kOutputClass, [&] {
    unsigned char bytes[4];
    ZdStoreLE32(bytes, static_cast<uint32_t>(value));
    Write(bytes, sizeof bytes);
  });
}

void ZdOutputStreamInterface::WriteUnsignedLong(uint32_t value) {
  ZdTraced("WriteUnsignedLong()", kOutputClass, [&] {
    unsigned char bytes[4];
    ZdStoreLE32(bytes, value);
    Write(bytes, sizeof bytes);
  });
}

void ZdOutputStreamInterface::WriteDouble(double value) {
  ZdTraced("WriteDouble()", kOutputClass, [&] {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    unsigned char bytes[8];
    ZdStoreLE64(bytes, bits);
    Write(bytes, sizeof bytes);
  });
}

void ZdOutputStreamInterface::WriteCString(const char* text) {
  ZdTraced("WriteCString()", kOutputClass, [&] {
    // A null text writes only the length 0, and ReadCString reads that back as an allocated empty
    // text.
    if (!text) {
      WriteInt(0);
      return;
    }
    const size_t length = std::strlen(text) + 1;
    // Refusing INT32_MAX and above matches ReadCString, which rejects a stored length of
    // INT32_MAX.
    if (length >= static_cast<size_t>(INT32_MAX))
      ZdGenerateException("Text of %zu bytes is too long for a stream", kOutputClass, length);
    WriteInt(static_cast<int32_t>(length));
    Write(text, static_cast<int32_t>(length));
  });
}

void ZdOutputStreamInterface::WriteZdHeader(char type, int16_t version) {
  ZdTraced("WriteZdHeader()", kOutputClass, [&] {
    // The type code is widened with its sign, so -1 becomes 0xFFFFFFFF. ReadZdHeader compares only
    // the low byte.
    WriteInt(static_cast<int32_t>(static_cast<signed char>(type)));
    WriteShort(version);
  });
}

void ZdOutputStreamInterface::WriteLine(const char* text) {
  ZdTraced("WriteLine()", kOutputClass, [&] {
    if (!text) ZdGenerateException("Null pointer passed to WriteLine", kOutputClass);
    const size_t length = std::strlen(text);
    if (length > static_cast<size_t>(INT32_MAX))
      ZdGenerateException("Text of %zu bytes is too long for a stream", kOutputClass, length);
    if (length) Write(text, static_cast<int32_t>(length));
    // CR LF is always written, even for an empty text, and ReadLine strips it as a line end.
    Write("\r\n", 2);
  });
}

void ZdOutputStreamInterface::WriteString(const char* text, bool withNul) {
  ZdTraced("WriteString()", kOutputClass, [&] {
    if (!text) ZdGenerateException("Null pointer passed to WriteString", kOutputClass);
    // There is no length prefix, so ReadCString cannot read this back; the reader must know where
    // the text ends on its own.
    const size_t length = std::strlen(text) + (withNul ? 1 : 0);
    if (length > static_cast<size_t>(INT32_MAX))
      ZdGenerateException("Text of %zu bytes is too long for a stream", kOutputClass, length);
    if (length) Write(text, static_cast<int32_t>(length));
  });
}
