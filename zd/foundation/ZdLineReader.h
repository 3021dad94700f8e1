// A fast line reader over any input stream: the same lines, counts and errors as the stream's own
// ReadLine(ZdString&), taken from the stream in large blocks instead of byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ZdInputStreamInterface;
class ZdString;

// A line ends at LF or CR LF, or at the end of the stream; a CR followed by anything else is refused; the
// count returned includes the line end (0 only at the end of the stream); the text stops at a NUL within
// each piece of 1023 bytes, as the stream's own reading does. The reader owns the stream's position from
// its first read on: read the stream through it only.
class ZdLineReader {
public:
  // The longest line the count can report, its line end included.
  static constexpr int64_t kLongestLine = INT32_MAX;

  explicit ZdLineReader(ZdInputStreamInterface& input);

  // A line longer than kLongestLine is refused with a ZdLRECLException (its record length is
  // kLongestLine) as soon as it passes that length; the stream then stands somewhere inside it.
  int32_t ReadLine(ZdString& line);

private:
  static constexpr size_t kBlockSize = size_t{1} << 16;
  static constexpr size_t kPiece = 1023;

  bool Fill();
  int32_t ReadRaw(ZdString& line);
  // Takes count bytes of the line's text: what the NUL rule keeps goes to text_.
  void Take(const char* bytes, size_t count);
  [[noreturn]] void ThrowTooLong() const;

  ZdInputStreamInterface& input_;
  std::vector<char> block_;
  size_t position_ = 0;
  size_t end_ = 0;
  bool ended_ = false;
  std::string text_;
  // The line's text bytes taken so far, and whether the current 1023-byte piece met a NUL (the rest of
  // that piece is then dropped).
  int64_t taken_ = 0;
  bool pieceCut_ = false;
};
