// Byte-stream interfaces that every stream of the library implements, and the typed readers and
// writers whose little-endian encodings every binary format of the library is built from.
#pragma once

#include <cstdint>
#include <cstring>

class ZdString;

// Little-endian encoding of fixed-width values into byte buffers. Values are assembled byte by byte
// so the result never depends on the host's byte order or on the alignment of the buffer.
inline void ZdStoreLE16(unsigned char* bytes, uint16_t value) {
  bytes[0] = static_cast<unsigned char>(value);
  bytes[1] = static_cast<unsigned char>(value >> 8);
}
inline void ZdStoreLE32(unsigned char* bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}
inline void ZdStoreLE64(unsigned char* bytes, uint64_t value) {
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}
inline uint16_t ZdLoadLE16(const unsigned char* bytes) {
  return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}
inline uint32_t ZdLoadLE32(const unsigned char* bytes) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}
inline uint64_t ZdLoadLE64(const unsigned char* bytes) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

// Big-endian encoding, for the byte strings whose unsigned byte order must be the order of the values
// they hold (comparable keys) and for the compressed binary files.
inline void ZdStoreBE16(unsigned char* bytes, uint16_t value) {
  bytes[0] = static_cast<unsigned char>(value >> 8);
  bytes[1] = static_cast<unsigned char>(value);
}
inline void ZdStoreBE32(unsigned char* bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * (3 - i)));
}
inline void ZdStoreBE64(unsigned char* bytes, uint64_t value) {
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * (7 - i)));
}
inline uint16_t ZdLoadBE16(const unsigned char* bytes) { return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]); }
inline uint32_t ZdLoadBE32(const unsigned char* bytes) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = (value << 8) | bytes[i];
  return value;
}
inline uint64_t ZdLoadBE64(const unsigned char* bytes) {
  uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value = (value << 8) | bytes[i];
  return value;
}

// A value as the host keeps it in memory (its own byte order), read from bytes of any alignment: for raw
// field values and the bounds held in their form, never for anything stored in a file.
template <class T>
inline T ZdLoadRaw(const void* bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

// The reading side of a stream. Implementations provide GetName and Read; the typed readers are
// built on Read and are the same for every stream.
class ZdInputStreamInterface {
public:
  virtual ~ZdInputStreamInterface() = default;

  // The stream's file name (disk files) or its own name (in-memory streams), copied into name.
  virtual ZdString& GetName(ZdString& name) const = 0;

  // Copies up to count bytes from the current position into buffer, advances the position and
  // returns the number copied; a short count comes back only at the end of the stream. With
  // mustRead set, a stream that cannot deliver all count bytes raises instead.
  virtual int32_t Read(void* buffer, int32_t count, bool mustRead) = 0;

  // How many bytes the stream can still deliver from its current position, or -1 when it cannot
  // tell (a pipe, a compressed stream). Readers of stored counts use it to refuse a corrupt length
  // before they allocate for it; streams that know their length should override it.
  virtual int64_t GetRemainingBytes() const { return -1; }

  bool ReadBool();
  int16_t ReadShort();
  int32_t ReadInt();
  int32_t ReadLong();
  double ReadDouble();

  // Reads a counted text (32-bit length n including the NUL, then n bytes). Frees the caller's old
  // text (ZdFree; may be null), stores a new ZdAlloc block of n + 1 bytes in text and returns it.
  // A stored length of 0 (a written null pointer) comes back as an allocated empty text.
  char* ReadCString(char*& text);

  // Reads a ZdHeader, checks its type code against type and returns the stored version; the version
  // itself is the caller's to check.
  int16_t ReadZdHeader(char type);

  // Reads one line (ending in LF, CR LF or the end of the stream) into buffer, without its line end
  // and always NUL-terminated (when size > 0). Returns the number of bytes consumed, line end
  // included: 0 only at the end of the stream, size - 1 when the buffer filled before a line end
  // (the rest of the line stays in the stream).
  int32_t ReadLine(char* buffer, uint32_t size);

  // Reads one whole line of any length into line; returns the bytes consumed, line end included,
  // 0 at the end of the stream.
  int32_t ReadLine(ZdString& line);

private:
  int32_t ReadLinePiece(char* buffer, uint32_t size, bool& lineEnded);
};

// The writing side of a stream. Implementations provide GetName and Write; the typed writers are
// built on Write.
class ZdOutputStreamInterface {
public:
  virtual ~ZdOutputStreamInterface() = default;

  virtual ZdString& GetName(ZdString& name) const = 0;

  // Writes all count bytes at the current position (overwriting or extending) and advances it.
  virtual void Write(const void* buffer, int32_t count) = 0;

  void WriteBool(bool value);
  void WriteShort(int16_t value);
  void WriteUnsignedShort(uint16_t value);
  void WriteInt(int32_t value);
  void WriteLong(int32_t value);
  void WriteUnsignedLong(uint32_t value);
  void WriteDouble(double value);
  // 32-bit length n = strlen + 1 (0 for null), then the n bytes including the NUL.
  void WriteCString(const char* text);
  // The type code widened with its sign to 32 bits, then the 16-bit version.
  void WriteZdHeader(char type, int16_t version);
  // The text's bytes, then CR LF.
  void WriteLine(const char* text);
  // The text's bytes, plus its NUL when withNul is set; no length, no line end.
  void WriteString(const char* text, bool withNul);
};

// A stream that reads and writes through one object. The two sides are virtual bases so that a class
// reached through several paths holds exactly one of each.
class ZdStreamInterface : public virtual ZdInputStreamInterface, public virtual ZdOutputStreamInterface {
public:
  ~ZdStreamInterface() override = default;

  ZdString& GetName(ZdString& name) const override = 0;
  int32_t Read(void* buffer, int32_t count, bool mustRead) override = 0;
  void Write(const void* buffer, int32_t count) override = 0;
};
