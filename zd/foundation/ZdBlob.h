// ZdBlob: a random-access stream over bytes in memory, the value of one blob field; being a full
// ZdIOInterface, the typed readers and writers and the stream copies work on it as on a file.
#pragma once

#include <cstdint>
#include <string>

#include "ZdAlloc.h"
#include "ZdIO.h"

// Positions and the length are 32-bit. Locks on a blob always succeed and only count.
class ZdBlob : public ZdIOInterface {
public:
  // length bytes copied from data, or zeros when data is null; position 0; name "BLOB()".
  explicit ZdBlob(const char* data = nullptr, int32_t length = 0);
  ZdBlob(const ZdBlob& other);
  ZdBlob& operator=(const ZdBlob&) = delete;
  ~ZdBlob() override = default;

  // The bytes become length bytes copied from data (zeros when data is null); position 0.
  void SetBlob(const char* data, int32_t length);
  // The bytes become exactly n bytes read from the stream (a short stream fails); position 0.
  void Read(ZdInputStreamInterface& from, int32_t n);
  char* GetBuffer() { return reinterpret_cast<char*>(bytes_.GetData()); }
  const char* GetBuffer() const { return reinterpret_cast<const char*>(bytes_.GetData()); }
  uint32_t GetBufferSize() const { return bytes_.GetSize(); }

  int32_t Read(void* buffer, int32_t count, bool mustRead) override;
  // Grows the blob as needed; a gap left by a seek past the end reads as zeros.
  void Write(const void* buffer, int32_t count) override;
  int64_t GetRemainingBytes() const override;

  ZdIOLock* CreateLock(int32_t type, uint64_t offset, uint64_t length) override;
  ZdIOInterface* Clone() const override { return new ZdBlob(*this); }
  // A new empty blob; name and flags are not used.
  ZdIOInterface* CreateNew(const char* fileName, int32_t flags) override;
  void Close() override {}
  void Flush() override {}
  const char* GetFileName() const override { return name_.c_str(); }
  int64_t GetLength() const override { return bytes_.GetSize(); }
  bool IsEOF() const override { return position_ >= bytes_.GetSize(); }
  bool IsOpen() const override { return true; }
  int32_t GetOpenFlags() const override { return ZDIO_OPEN_READ | ZDIO_OPEN_WRITE; }
  // Reads the whole file into the blob under a READ lock (whatever the flags); the name becomes
  // "BLOB(<file name>)"; the position stays.
  void Open(const char* fileName, int32_t flags) override;
  // Positions past the end are allowed.
  int64_t Seek(int64_t offset, int whence) override;
  int64_t GetPosition() const override { return position_; }
  // 0 empties the blob; otherwise removes its last bytes. Position 0.
  int64_t Truncate(int64_t bytes) override;

  // Read and write at an offset without moving the position.
  virtual int32_t ReadFrom(uint64_t offset, void* buffer, int32_t count, bool mustRead);
  virtual void WriteTo(uint64_t offset, const void* buffer, int32_t count);

private:
  void Grow(uint64_t size);

  ZdResizableChunk bytes_;
  uint32_t position_ = 0;
  std::string name_ = "BLOB()";
};
