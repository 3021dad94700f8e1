// A small in-memory stream for the foundation tests: its bytes live in a std::string with one position
// for reading and writing. It can also pretend not to know its length, as a pipe would.
#pragma once

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>

#include "ZdException.h"
#include "ZdStream.h"
#include "ZdString.h"

class MemoryTestStream : public ZdStreamInterface {
public:
  explicit MemoryTestStream(std::string bytes = {}, bool knowsLength = true)
      : bytes_(std::move(bytes)), knowsLength_(knowsLength) {}

  ZdString& GetName(ZdString& name) const override {
    name = "MemoryTestStream";
    return name;
  }

  int32_t Read(void* buffer, int32_t count, bool mustRead) override {
    const size_t available = bytes_.size() - position_;
    if (mustRead && static_cast<size_t>(count) > available)
      ZdGenerateException("Read of %d bytes past the end of the test stream", "MemoryTestStream",
                          static_cast<int>(count));
    const size_t n = std::min(available, static_cast<size_t>(count));
    if (n) std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    return static_cast<int32_t>(n);
  }

  void Write(const void* buffer, int32_t count) override {
    const size_t n = static_cast<size_t>(count);
    if (position_ + n > bytes_.size()) bytes_.resize(position_ + n);
    if (n) std::memcpy(bytes_.data() + position_, buffer, n);
    position_ += n;
  }

  int64_t GetRemainingBytes() const override {
    return knowsLength_ ? static_cast<int64_t>(bytes_.size() - position_) : -1;
  }

  const std::string& Bytes() const { return bytes_; }
  size_t Position() const { return position_; }
  void Rewind() { position_ = 0; }

private:
  std::string bytes_;
  size_t position_ = 0;
  bool knowsLength_;
};

// Builds a byte string from a list of byte values, for comparing stream contents.
inline std::string TestBytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int value : values) bytes.push_back(static_cast<char>(value));
  return bytes;
}
