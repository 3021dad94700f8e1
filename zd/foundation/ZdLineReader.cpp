/*
 * Reads lines in 64 KiB blocks: block_, position_ and end_ persist between calls, so the bytes
 * after one line's end begin the next. ReadRaw hands the text before each line end to Take and
 * calls Fill when the block runs out. Take applies the length limit and the NUL cut, keeping text
 * in text_, while taken_ counts every text byte, kept or dropped.
 */
#include "ZdLineReader.h"

#include <algorithm>
#include <cstring>
#include <string>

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
  // Once a read has returned nothing, the stream is never read again and every later call reports
  // the end.
  if (ended_) return false;
  const int32_t n = input_.Read(block_.data(), static_cast<int32_t>(block_.size()), false);
  position_ = 0;
  end_ = n > 0 ? static_cast<size_t>(n) : 0;
  ended_ = end_ == 0;
  return !ended_;
}

void ZdLineReader::ThrowTooLong() const {
  ZdString name;
  input_.GetName(name);
  const std::string message = "A line of \"" + std::string(name.GetCString()) + "\" is longer than " +
                              std::to_string(kLongestLine) + " bytes and cannot be read.";
  ZdGenerateLRECLException(message.c_str(), "ZdLineReader", name.GetCString(), static_cast<int32_t>(kLongestLine));
}

void ZdLineReader::Take(const char* bytes, size_t count) {
  // Refused before it is held: a line that cannot be returned costs no memory for its bytes.
  if (taken_ + static_cast<int64_t>(count) > kLongestLine) ThrowTooLong();
  // Where the current 1023-byte piece stands: after 2000 bytes of a line this is 2000 - 1023 = 977
  // bytes into the second piece, leaving room 46.
  const size_t inPiece = static_cast<size_t>(taken_ % static_cast<int64_t>(kPiece));
  taken_ += static_cast<int64_t>(count);
  if (!pieceCut_ && !std::memchr(bytes, '\0', count)) {
    text_.append(bytes, count);
    // The pieces are counted from the line's start; a later piece starts uncut.
    return;
  }
  // Piece by piece: a NUL drops the rest of its piece.
  size_t done = 0;
  size_t room = kPiece - inPiece;
  while (done < count) {
    const size_t chunk = std::min(room, count - done);
    if (!pieceCut_) {
      const char* nul = static_cast<const char*>(std::memchr(bytes + done, '\0', chunk));
      text_.append(bytes + done, nul ? static_cast<size_t>(nul - (bytes + done)) : chunk);
      pieceCut_ = nul != nullptr;
    }
    done += chunk;
    room -= chunk;
    if (room == 0) {
      room = kPiece;
      pieceCut_ = false;
    }
  }
}

int32_t ZdLineReader::ReadRaw(ZdString& line) {
  text_.clear();
  taken_ = 0;
  pieceCut_ = false;
  int64_t ending = 0;
  for (;;) {
    if (position_ == end_ && !Fill()) break;
    const char* start = block_.data() + position_;
    const size_t available = end_ - position_;
    const char* newline = static_cast<const char*>(std::memchr(start, '\n', available));
    const size_t span = newline ? static_cast<size_t>(newline - start) : available;
    // A CR is looked for only before the LF, so a CR in a later line of the same block is left for
    // that line.
    if (const char* ret = static_cast<const char*>(std::memchr(start, '\r', span))) {
      const size_t before = static_cast<size_t>(ret - start);
      Take(start, before);
      position_ += before + 1;
      // A CR at the block's end needs the next block to see its LF; the stream ending right there
      // is refused.
      if (position_ == end_ && !Fill()) ThrowLoneReturn();
      if (block_[position_] != '\n') ThrowLoneReturn();
      ++position_;
      ending = 2;
      break;
    }
    Take(start, span);
    position_ += span;
    if (newline) {
      ++position_;
      ending = 1;
      break;
    }
  }
  // The text alone may fit while its line end does not: 2^31 - 2 text bytes plus CR LF exceed the
  // limit of 2^31 - 1.
  if (taken_ + ending > kLongestLine) ThrowTooLong();
  line.Assign(text_.data(), static_cast<uint32_t>(text_.size()));
  // This is 0 only when neither text nor a line end was met, that is at the end of the stream.
  return static_cast<int32_t>(taken_ + ending);
}
