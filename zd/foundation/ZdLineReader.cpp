#include "ZdLineReader.h"

#include <algorithm>
#include <cstring>

#include "ZdException.h"
#include "ZdStream.h"
#include "ZdString.h"

namespace {

[[noreturn]] void ThrowLoneReturn() {
  ZdGenerateException("Return character not followed by newline; unknown end of line type", "ZdInputStreamInterface");
}

}  // namespace

ZdLineReader::ZdLineReader(ZdInputStreamInterface& input) : input_(input), block_(kBlockSize) {}

int32_t ZdLineReader::ReadLine(ZdString& line) {
  // The call-path lines of the stream's own ReadLine, so that a failure reads the same.
  return ZdTraced("ReadLine()", "ZDInputStreamInterface", [&] {
    return ZdTraced("ReadLine()", "ZdInputStreamInterface", [&] { return ReadRaw(line); });
  });
}

bool ZdLineReader::Fill() {
  if (ended_) return false;
  const int32_t n = input_.Read(block_.data(), static_cast<int32_t>(block_.size()), false);
  position_ = 0;
  end_ = n > 0 ? static_cast<size_t>(n) : 0;
  ended_ = end_ == 0;
  return !ended_;
}

int32_t ZdLineReader::ReadRaw(ZdString& line) {
  text_.clear();
  int64_t consumed = 0;
  for (;;) {
    if (position_ == end_ && !Fill()) break;
    const char* start = block_.data() + position_;
    const size_t available = end_ - position_;
    const char* newline = static_cast<const char*>(std::memchr(start, '\n', available));
    const size_t span = newline ? static_cast<size_t>(newline - start) : available;
    if (const char* ret = static_cast<const char*>(std::memchr(start, '\r', span))) {
      const size_t before = static_cast<size_t>(ret - start);
      text_.append(start, before);
      consumed += static_cast<int64_t>(before) + 2;
      position_ += before + 1;
      if (position_ == end_ && !Fill()) ThrowLoneReturn();
      if (block_[position_] != '\n') ThrowLoneReturn();
      ++position_;
      break;
    }
    text_.append(start, span);
    consumed += static_cast<int64_t>(span);
    position_ += span;
    if (newline) {
      ++position_;
      ++consumed;
      break;
    }
  }
  if (!std::memchr(text_.data(), '\0', text_.size())) {
    line.Assign(text_.data(), static_cast<uint32_t>(text_.size()));
  } else {
    line.Clear();
    for (size_t at = 0; at < text_.size(); at += kPiece) {
      const size_t piece = std::min(kPiece, text_.size() - at);
      const size_t kept =
          static_cast<size_t>(std::find(text_.data() + at, text_.data() + at + piece, '\0') - (text_.data() + at));
      line.Append(std::string(text_.data() + at, kept).c_str());
    }
  }
  return static_cast<int32_t>(consumed);
}
