// ZdStringTokenizer.
#include "ZdStringTokenizer.h"

#include <cstring>

namespace {

// Raised by ParseStringIntoTokens when a group begin has no group end after it; it is thrown
// directly as a ZdStringTokenizerException, not through ZdGenerateException.
const char kNoEndMessage[] = "A group token has no end delimeter.\nCannot retrieve token as specified.\nPlease correct.\n\n";

}  // namespace

// The checks run before any member is set. source_ and the delimiters must be assigned before
// ParseStringIntoTokens, which reads them. The whole source is cut here, so an unclosed group
// raises from the constructor.
ZdStringTokenizer::ZdStringTokenizer(const char* source, const char* delimiter, const char* groupBegin,
                                     bool keepGroupDelimiters, const char* groupEnd, bool noSpaceSkipping)
    : keepGroupDelimiters_(keepGroupDelimiters), noSpaceSkipping_(noSpaceSkipping) {
  ZdTraced("Constructor", "ZdStringTokenizer", [&] {
    if (groupEnd && !groupBegin)
      ZdGenerateException("Group end delimeter specified without a group begin delimeter.", "ZdStringTokenizer");
    // An empty delimiter would be found everywhere and never let the scan advance.
    if (!delimiter || !*delimiter)
      ZdGenerateException("Change of delimeter to nothing.", "ZdStringTokenizer");
    source_ = source;
    delimiter_ = delimiter;
    groupBegin_ = groupBegin;
    // A single group delimiter, such as a double quote, both opens and closes a group.
    groupEnd_ = groupEnd ? groupEnd : groupBegin;
    ParseStringIntoTokens(0);
  });
}

ZdStringTokenizer::~ZdStringTokenizer() = default;

// The bound is checked in 64 bits so that position plus length cannot overflow. For example, in
// the 3-byte a,b the delimiter , occurs at 1 (1 + 1 <= 3) but not at 3.
bool ZdStringTokenizer::Occurs(const ZdString& what, int32_t position) const noexcept {
  // An empty delimiter (no groups) occurs nowhere.
  const uint32_t n = what.GetLength();
  if (n == 0 || position < 0 || static_cast<int64_t>(position) + n > sourceLength_)
    return false;
  return std::memcmp(source_.GetCString() + position, what.GetCString(), n) == 0;
}

// tokens_ is left alone so that its strings are reused by the next parse; only the count, the
// recorded starts and the cursor go back to zero.
void ZdStringTokenizer::ClearTokens() noexcept {
  tokenCount_ = 0;
  tokenStarts_.clear();
  nextToken_ = 0;
}

// Each pass takes one token and sets position_ to the delimiter after it, or to -1 when none is
// left, which ends the loop. For a, "b,c" ,d with delimiter , and a quote group that is not kept,
// this yields a, then b,c, then d; the space after the closing quote is dropped. An empty source
// still yields one empty token.
void ZdStringTokenizer::ParseStringIntoTokens(int32_t start) {
  ZdTraced("ParseStringIntoTokens", "ZdStringTokenizer", [&] {
    sourceLength_ = static_cast<int32_t>(source_.GetLength());
    const char* text = source_.GetCString();
    const int32_t groupBeginLength = static_cast<int32_t>(groupBegin_.GetLength());
    const int32_t groupEndLength = static_cast<int32_t>(groupEnd_.GetLength());
    const int32_t delimiterLength = static_cast<int32_t>(delimiter_.GetLength());
    position_ = start;
    while (position_ >= 0) {
      if (!noSpaceSkipping_)
        while (position_ < sourceLength_ && text[position_] == ' ')
          ++position_;
      int32_t tokenStart = position_;
      int32_t tokenEnd;
      if (groupBeginLength == 0 || !IsGroupBeginAt(position_)) {
        const int32_t found = source_.Find(delimiter_, static_cast<uint32_t>(position_));
        tokenEnd = found >= 0 ? found : sourceLength_;
        position_ = found;
      } else {
        const int32_t groupEnd = source_.Find(groupEnd_, static_cast<uint32_t>(position_ + groupBeginLength));
        if (groupEnd < 0)
          throw ZdStringTokenizerException(kNoEndMessage, "ZdStringTokenizer");
        int32_t searchFrom;
        // When kept, the token runs from the group begin through the group end, so it is "b,c"
        // with its quotes.
        if (keepGroupDelimiters_) {
          tokenEnd = groupEnd + groupEndLength;
          searchFrom = groupEnd;
        } else {
          tokenStart = position_ + groupBeginLength;
          tokenEnd = groupEnd;
          searchFrom = groupEnd + groupEndLength;
        }
        // Text between the group end and the next delimiter belongs to no token.
        position_ = source_.Find(delimiter_, static_cast<uint32_t>(searchFrom));
      }
      // tokens_ only grows; an entry left over from an earlier parse is overwritten rather than
      // allocated again.
      if (static_cast<size_t>(tokenCount_) == tokens_.size())
        tokens_.push_back(std::make_unique<ZdString>());
      tokens_[static_cast<size_t>(tokenCount_)]->Assign(text + tokenStart, static_cast<uint32_t>(tokenEnd - tokenStart));
      // Each token's start is recorded so that Retokenize can cut again from the first token not
      // yet handed out.
      tokenStarts_.push_back(tokenStart);
      ++tokenCount_;
      if (position_ >= 0) {
        if (IsDelimiterAt(position_))
          position_ += delimiterLength;
        else if (IsGroupEndAt(position_))
          position_ += groupEndLength;
      }
    }
  });
}

// Advances the cursor that HasMoreTokens and GetRemainingTokenCount read; GetToken does not move
// it.
ZdString* ZdStringTokenizer::GetNextToken() {
  return ZdTraced("GetNextToken()", "ZdStringTokenizer", [&] {
    if (nextToken_ < 0 || nextToken_ >= GetTokenCount())
      ZdGenerateException("Index %d out of range; array is from %d to %d", "ZdVector", static_cast<int>(nextToken_), 0,
                          static_cast<int>(GetTokenCount() - 1));
    return tokens_[static_cast<size_t>(nextToken_++)].get();
  });
}

ZdString* ZdStringTokenizer::GetToken(int32_t n) {
  return ZdTraced("GetToken()", "ZdStringTokenizer", [&] {
    if (n < 0 || n >= GetTokenCount())
      ZdGenerateException("No token %d in \"%s\" with delimiter \"%s\"", "ZdStringTokenizer", static_cast<int>(n),
                          source_.GetCString(), delimiter_.GetCString());
    return tokens_[static_cast<size_t>(n)].get();
  });
}

// A null text is refused before source_ changes, so the old tokens stay valid. Otherwise the
// cursor goes back to the first token.
void ZdStringTokenizer::SetString(const char* text) {
  ZdTraced("SetString()", "ZdStringTokenizer", [&] {
    if (!text)
      ZdGenerateException("Cannot tokenize null string.", "ZdStringTokenizer");
    source_ = text;
    ClearTokens();
    ParseStringIntoTokens(0);
  });
}

// source_ is unchanged, so the recorded start still points into it. After the call, token 0 is the
// former next token and the cursor is back at 0.
void ZdStringTokenizer::Retokenize() {
  // Tokens already handed out are gone; when every token has been handed out nothing is left to cut.
  const int32_t restart = nextToken_ < GetTokenCount() ? tokenStarts_[static_cast<size_t>(nextToken_)] : -1;
  ClearTokens();
  if (restart >= 0)
    ParseStringIntoTokens(restart);
}

// The delimiter must be stored before Retokenize, which cuts with the members as they stand.
void ZdStringTokenizer::SetStringDelimiter(const char* delimiter) {
  ZdTraced("SetStringDelimiter()", "ZdStringTokenizer", [&] {
    if (!delimiter || !*delimiter)
      ZdGenerateException("Change of delimeter to nothing.", "ZdStringTokenizer");
    delimiter_ = delimiter;
    Retokenize();
  });
}

// As in SetStringDelimiter, all three group settings change before the re-cut.
void ZdStringTokenizer::SetGroupDelimiter(const char* groupBegin, bool keepGroupDelimiters, const char* groupEnd) {
  ZdTraced("SetGroupDelimiter()", "ZdStringTokenizer", [&] {
    if (groupEnd && !groupBegin)
      ZdGenerateException("Group end delimeter specified without a group begin delimeter.", "ZdStringTokenizer");
    groupBegin_ = groupBegin;
    groupEnd_ = groupEnd ? groupEnd : groupBegin;
    keepGroupDelimiters_ = keepGroupDelimiters;
    Retokenize();
  });
}
