// One respondent record of the questionnaire data file (TDataLine) with its line format (TLineFormat, the
// data dictionary's [Line Format]): record length and response codes, and the column operations through
// which every answer is read.
#pragma once

#include <cstdint>

#include "ZdString.h"

class ZdIniFile;

class TLineFormat {
public:
  // A blank in every code, record length 0.
  TLineFormat() = default;
  TLineFormat(const TLineFormat& other) = default;
  TLineFormat& operator=(const TLineFormat& other) = default;
  virtual ~TLineFormat() = default;

  // Reads the [Line Format] section ("Length" required; "Start Code" 0, "Missing Code" M, "Error Code" E,
  // "Marked Code" 1, "Unmarked Code" 0 by default) and stores it through Set.
  void LoadSection(ZdIniFile* qdd);
  // Checks the codes and stores all six (the start code in upper case); a failed check stores nothing.
  void Set(char errorCode, char missingCode, int16_t recordLength, char markedCode, char unmarkedCode,
           char startCode);

  char GetErrorCode() const noexcept { return errorCode_; }
  char GetMissingCode() const noexcept { return missingCode_; }
  char GetMarkedCode() const noexcept { return markedCode_; }
  char GetUnmarkedCode() const noexcept { return unmarkedCode_; }
  char GetStartCode() const noexcept { return startCode_; }
  int16_t GetRecordLength() const noexcept { return recordLength_; }

protected:
  // What each byte of a record means as one response, decided once per format (the missing and error
  // codes as written or in upper case, then the start code's alphabet): the response index,
  // kMissingResponse, kErrorResponse, or kInvalidResponse for a byte that is none of these.
  static constexpr int8_t kMissingResponse = -2;
  static constexpr int8_t kErrorResponse = -3;
  static constexpr int8_t kInvalidResponse = -4;
  int8_t ResponseOf(char c) const noexcept { return responses_[static_cast<unsigned char>(c)]; }

private:
  void BuildResponses() noexcept;

  int8_t responses_[256] = {};
  char errorCode_ = ' ';
  char missingCode_ = ' ';
  char markedCode_ = ' ';
  char unmarkedCode_ = ' ';
  char startCode_ = ' ';
  int16_t recordLength_ = 0;
};

// Columns count from 1; an end column is inclusive and 0 means the start column alone.
class TDataLine : public TLineFormat {
public:
  // Takes the format's six values through Set, so its rules are checked again.
  explicit TDataLine(const TLineFormat& format);
  TDataLine(const TDataLine& other) = default;
  TDataLine& operator=(const TDataLine& other) = default;
  ~TDataLine() override = default;

  // The record as read, without its line end (null: an empty record).
  TDataLine& operator=(const char* line);

  const ZdString& GetLine() const noexcept { return line_; }

  // The record's length, once it is checked against the record length: shorter fails, longer only when
  // everything past the record length is blank.
  int16_t GetLength() const {
    // A record that fits the record length (found so when it was assigned) is by far the usual case.
    if (IsWholeRecord()) return fittedLength_;
    return CheckedLength();
  }
  ZdString GetSubStr(int16_t start, int16_t end) const;
  // The number in count columns from start: -2 when a column holds the missing code, -3 the error code,
  // -1 anything else that is no digit (the first such column decides).
  int32_t GetLong(int16_t start, int16_t count) const;
  // The response index of one column: -2 missing, -3 error, else the code minus the start code.
  int16_t GetRespIndex(int16_t column) const {
    int16_t index;
    return TryRespIndex(column, index) ? index : CheckedRespIndex(column);
  }
  // The response index when the column is inside a whole record and holds a valid code or the missing
  // or error code; false, with index untouched, when GetRespIndex would have to look further (or fail).
  bool TryRespIndex(int16_t column, int16_t& index) const noexcept {
    if (column > 0 && column <= GetRecordLength() && IsWholeRecord()) {
      const int8_t response = ResponseOf(line_.GetCString()[column - 1]);
      if (response != kInvalidResponse) {
        index = response;
        return true;
      }
    }
    return false;
  }
  bool IsMissing(int16_t column, int16_t end = 0) const;
  bool IsError(int16_t column, int16_t end = 0) const;
  bool IsMissingOrError(int16_t column, int16_t end = 0) const {
    if (end == 0 && column > 0 && column <= GetRecordLength() && IsWholeRecord()) {
      const char c = line_.GetCString()[column - 1];
      return c == GetMissingCode() || c == GetErrorCode();
    }
    return CheckedMissingOrError(column, end);
  }
  bool IsDigit(int16_t column, int16_t end = 0) const;
  // Every character of the columns is one of the characters, the missing code or the error code.
  bool IsValid(const char* characters, int16_t column, int16_t end = 0) const;
  // A response code at or after the start code in its alphabet (digits, or letters in any case); with
  // codes, the missing and the error code count too.
  bool IsValidChar(char c, bool withCodes) const;
  bool IsMarked(int16_t column) const;
  bool IsUnMarked(int16_t column) const;

private:
  // The full forms of the inline reads above, with their checks, messages and call-path lines.
  int16_t CheckedLength() const;
  int16_t CheckedRespIndex(int16_t column) const;
  bool CheckedMissingOrError(int16_t column, int16_t end) const;
  // The first byte of the columns start..end, after GetSubStr's checks.
  const char* Columns(int16_t start, int16_t end) const;
  // The byte of one column for IsMarked / IsUnMarked.
  char MarkColumn(int16_t column) const;

  // The record fits the record length (exactly that long, or longer by blanks alone), so every column up to
  // it can be read directly.
  bool IsWholeRecord() const noexcept { return GetRecordLength() > 0 && fitsFor_ == GetRecordLength(); }

  ZdString line_;
  uint32_t lineLength_ = 0;
  // The record length the line was found to fit when it was assigned (-1: it does not fit), and the
  // length GetLength then gives; the format's record length can change after the assignment.
  int16_t fitsFor_ = -1;
  int16_t fittedLength_ = 0;
};
