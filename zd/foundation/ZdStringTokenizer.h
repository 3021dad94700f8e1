// ZdStringTokenizer: splits a text at a delimiter string into tokens, keeping a group (a quoted value)
// together as one token even when it holds the delimiter. The whole text is cut at once.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ZdString.h"

class ZdStringTokenizer {
public:
  // groupEnd defaults to groupBegin; a groupEnd without groupBegin raises. Unless noSpaceSkipping is set,
  // spaces (' ' only) before a token are skipped. An empty delimiter is refused.
  ZdStringTokenizer(const char* source, const char* delimiter, const char* groupBegin = nullptr,
                    bool keepGroupDelimiters = false, const char* groupEnd = nullptr, bool noSpaceSkipping = false);
  ZdStringTokenizer(const ZdStringTokenizer&) = delete;
  ZdStringTokenizer& operator=(const ZdStringTokenizer&) = delete;
  ~ZdStringTokenizer();

  // The next token (owned by the tokenizer); past the last one raises the vector's range message.
  ZdString* GetNextToken();
  bool HasMoreTokens() const noexcept { return nextToken_ < tokenCount_; }
  int32_t GetRemainingTokenCount() const noexcept { return tokenCount_ - nextToken_; }
  int32_t GetTokenCount() const noexcept { return tokenCount_; }
  // Token n, counted from 0 (owned by the tokenizer).
  ZdString* GetToken(int32_t n);

  // A new text, cut from its start.
  void SetString(const char* text);
  // A new delimiter; the tokens not yet handed out are cut again with it, from the next token's start.
  void SetStringDelimiter(const char* delimiter);
  // New group delimiters (groupEnd defaults to groupBegin; a null groupBegin means no groups); re-cuts
  // like SetStringDelimiter.
  void SetGroupDelimiter(const char* groupBegin, bool keepGroupDelimiters, const char* groupEnd = nullptr);

  const ZdString* GetStringDelimiter() const noexcept { return &delimiter_; }
  const ZdString* GetGroupBeginDelimiter() const noexcept { return &groupBegin_; }

  bool IsDelimiterAt(int32_t position) const noexcept { return Occurs(delimiter_, position); }
  bool IsGroupBeginAt(int32_t position) const noexcept { return Occurs(groupBegin_, position); }
  bool IsGroupEndAt(int32_t position) const noexcept { return Occurs(groupEnd_, position); }

private:
  bool Occurs(const ZdString& what, int32_t position) const noexcept;
  void ParseStringIntoTokens(int32_t start);
  void ClearTokens() noexcept;
  void Retokenize();

  ZdString source_;
  ZdString delimiter_;
  ZdString groupBegin_;
  ZdString groupEnd_;
  bool keepGroupDelimiters_;
  bool noSpaceSkipping_;
  int32_t position_ = 0;
  // The first tokenCount_ entries are the tokens; further entries are kept for reuse, so cutting one line
  // after another (SetString) does not allocate a string per token each time.
  std::vector<std::unique_ptr<ZdString>> tokens_;
  int32_t tokenCount_ = 0;
  std::vector<int32_t> tokenStarts_;
  int32_t nextToken_ = 0;
  int32_t sourceLength_ = 0;
};
