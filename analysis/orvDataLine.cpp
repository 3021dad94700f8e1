/*
 * Holds a record layout's codes, including record length, start, missing, error, marked and
 * unmarked, and reads the columns of one record under them. TLineFormat::LoadSection reads [Line
 * Format], and Set validates the codes before BuildResponses precomputes a 256-entry table giving
 * each byte its response index or a missing, error or invalid marker. A TDataLine copies its codes
 * from a TLineFormat through the same Set. Assigning a record text decides once whether it fits
 * the record length, and the column queries that follow (substrings, numbers, response indexes,
 * missing, error and marked tests) use 1-based inclusive columns checked against the record.
 */
#include "orvDataLine.h"

#include <cstring>

#include "ZdConvert.h"
#include "ZdIniFile.h"
#include "orvFormats.h"
#include "orvUtil.h"

namespace {

// Class names passed as the source of traces and raised exceptions.
constexpr const char* kFormatClass = "TLineFormat";
constexpr const char* kLineClass = "TDataLine";
// The set IsDigit accepts, with missing and error codes also passing through IsValid.
constexpr const char* kDigits = "0123456789";

// The first character of a key's value, the default's when the key is missing, NUL when it is empty.
char ReadCode(const ZdIniSection& section, const char* key, const char* defaultCode) {
  // Only the first character counts: a value "MX" gives 'M'.
  return section.GetString(key, defaultCode)[0];
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// TLineFormat

void TLineFormat::LoadSection(ZdIniFile* qdd) {
  // Looks the section up by index so a missing section is detected before it is read. The errors
  // name the dictionary as their source.
  orvTracedSection("LoadSection", kFormatClass, "Line Format", [&] {
    if (!qdd) ZdGenerateException("Invalid call to LoadSection", kFormatClass);
    const int32_t index = qdd->GetSectionIndex("Line Format");
    const ZdIniSection* section = index >= 0 ? qdd->GetSection(index) : nullptr;
    if (!section || section->GetNumLines() == 0) ThrowINIException("Section not found in QDD file.", "TDictionary");

    // A length that does not fit the record length's 16 bits is as invalid as none at all.
    const int32_t length = GetQddShort(*section, "Length", 0);
    // A missing key reads 0 and is refused along with negative values.
    if (length <= 0 || length > INT16_MAX) {
      ThrowINIException("Error in QDD file - number of characters is not set or is invalid.", "TDictionary");
    }
    // Only the start code is upper-cased; the other codes are kept exactly as written.
    const char start = ZdAsciiUpper(ReadCode(*section, "Start Code", "0"));
    const char missing = ReadCode(*section, "Missing Code", "M");
    const char error = ReadCode(*section, "Error Code", "E");
    const char marked = ReadCode(*section, "Marked Code", "1");
    const char unmarked = ReadCode(*section, "Unmarked Code", "0");
    // The order of Set's arguments differs from the order they are read: error, missing, length,
    // marked, unmarked, start.
    Set(error, missing, static_cast<int16_t>(length), marked, unmarked, start);
  });
}

void TLineFormat::Set(char errorCode, char missingCode, int16_t recordLength, char markedCode, char unmarkedCode,
                      char startCode) {
  // Every check comes before any member is stored, so a failed Set leaves the codes and the table
  // unchanged.
  orvTraced("Set", kFormatClass, [&] {
    startCode = ZdAsciiUpper(startCode);
    if (markedCode == unmarkedCode) ThrowINIException("Error:  Same code for Marked and Unmarked.", kFormatClass);
    if (errorCode == missingCode) ThrowINIException("Error:  Same code for Error and Missing.", kFormatClass);
    if (ZdIsDigit(missingCode) || ZdIsDigit(errorCode)) {
      ThrowINIException("Error:  Missing and error codes can not be digits.", kFormatClass);
    }
    // With a letter start code, responses are letters, so a letter missing or error code could not
    // be told apart from a response; with a digit start code, digit codes are refused above for
    // the same reason.
    if (ZdIsAlpha(startCode) && (ZdIsAlpha(missingCode) || ZdIsAlpha(errorCode))) {
      ThrowINIException(
          "Error:  Start, missing, and error codes are letters.  If start code is a letter, missing and error "
          "codes must be symbols.",
          kFormatClass);
    }
    // Responses run up from the start code through the digits or the letters; any other start code
    // would make every response invalid.
    if (!ZdIsDigit(startCode) && !ZdIsAlpha(startCode)) {
      ThrowINIException("Error:  Start code must be a digit or a letter.", kFormatClass);
    }
    errorCode_ = errorCode;
    missingCode_ = missingCode;
    recordLength_ = recordLength;
    markedCode_ = markedCode;
    unmarkedCode_ = unmarkedCode;
    startCode_ = startCode;
    // Must follow the stores, since the table is built from the members.
    BuildResponses();
  });
}

// Example: start '1' and missing 'M' map '1' to 0, '9' to 8, '0' to invalid (below the start) and
// 'm' to missing through its upper case. Start 'A' maps 'c' to 2.
void TLineFormat::BuildResponses() noexcept {
  // The same order of tests as the checked read: the codes as written, then in upper case, then the
  // alphabet that the start code opens.
  const bool digits = ZdIsDigit(startCode_);
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const char upper = ZdAsciiUpper(c);
    int8_t response;
    if (c == missingCode_ || upper == missingCode_)
      response = c == errorCode_ ? kErrorResponse : kMissingResponse;
    else if (c == errorCode_ || upper == errorCode_)
      response = kErrorResponse;
    else if (c == '\0')
      response = kInvalidResponse;
    else if (digits ? (upper >= startCode_ && upper <= '9') : (upper >= startCode_ && upper <= 'Z'))
      response = static_cast<int8_t>(upper - startCode_);
    else
      response = kInvalidResponse;
    // Indexed by the unsigned byte value, not by the possibly negative char.
    responses_[b] = response;
  }
}

// ---------------------------------------------------------------------------------------------------
// TDataLine

TDataLine::TDataLine(const TLineFormat& format) {
  // Runs the same validation as TLineFormat and builds this object's own response table.
  ZdTraced("TDataLine(TLineFormat)", kLineClass, [&] {
    Set(format.GetErrorCode(), format.GetMissingCode(), format.GetRecordLength(), format.GetMarkedCode(),
        format.GetUnmarkedCode(), format.GetStartCode());
  });
}

TDataLine& TDataLine::operator=(const char* line) {
  ZdTraced("Assignment operator, char *", kLineClass, [&] {
    line_ = line;
    lineLength_ = line_.GetLength();
    // Whether the record fits its record length is decided once here, not at every column read: a record
    // longer only by blanks (as many exports write them) reads as fast as one of the exact length.
    fitsFor_ = -1;
    const int16_t m = GetRecordLength();
    // A record fits when it has at least m characters and everything past m is a blank or control
    // character. Example: m = 80 and 82 characters ending in two blanks fits, with fittedLength_
    // 82.
    if (m > 0 && lineLength_ >= static_cast<uint32_t>(m)) {
      const char* text = line_.GetCString();
      uint32_t i = static_cast<uint32_t>(m);
      while (i < lineLength_ && static_cast<unsigned char>(text[i]) <= ' ') ++i;
      if (i == lineLength_) {
        // Keeps the record length this judgement was made against.
        fitsFor_ = m;
        // Clamped so the length stays addressable by 16-bit columns.
        fittedLength_ = lineLength_ > static_cast<uint32_t>(INT16_MAX) ? INT16_MAX : static_cast<int16_t>(lineLength_);
      }
    }
  });
  return *this;
}

// Applies the same fit rule on every call and raises with the two lengths when it fails; for
// example, 78 characters against a record length of 80 raises.
int16_t TDataLine::CheckedLength() const {
  return orvTracedColumn("GetLength", kLineClass, 0, [&]() -> int16_t {
    const uint32_t n = lineLength_;
    // A negative record length is treated as 0.
    const uint32_t m = static_cast<uint32_t>(GetRecordLength() < 0 ? 0 : GetRecordLength());
    bool fits = n >= m;
    if (fits && n > m) {
      const char* text = line_.GetCString();
      for (uint32_t i = m; i < n && fits; ++i) fits = static_cast<unsigned char>(text[i]) <= ' ';
    }
    if (!fits) {
      ZdString message("Questionnaire Data and Data Dictionary are not compatible:\n\n");
      message << "Records in the questionnaire data file have " << n << " characters.  Quenda is expecting " << m
              << " characters. ";
      ThrowQuestException(message, kLineClass);
    }
    // Blanks past the record length may make a record longer than any column can address; such a record
    // reaches as far as columns go.
    return n > static_cast<uint32_t>(INT16_MAX) ? INT16_MAX : static_cast<int16_t>(n);
  });
}

// Columns are 1-based and inclusive: start 3 and end 5 point at offset 2 and span three
// characters.
const char* TDataLine::Columns(int16_t start, int16_t end) const {
  if (end < start || end > GetLength() || start <= 0) {
    ZdGenerateException("Invalid columns specified in request for substring.  Start = %d  End Column = %d",
                        kLineClass, static_cast<int>(start), static_cast<int>(end));
  }
  return line_.GetCString() + (start - 1);
}

ZdString TDataLine::GetSubStr(int16_t start, int16_t end) const {
  return ZdTraced("GetSubStr()", kLineClass, [&] {
    const char* text = Columns(start, end);
    ZdString columns;
    columns.Assign(text, static_cast<uint32_t>(end - start + 1));
    return columns;
  });
}

// Scans left to right and returns at the first missing code (-2), error code (-3) or other
// non-digit (-1). Example: "0042" gives 42. The sum is kept in 64 bits so an overflow is seen
// before narrowing.
int32_t TDataLine::GetLong(int16_t start, int16_t count) const {
  return orvTracedColumn("GetLong", kLineClass, start, [&]() -> int32_t {
    // Computed in 32 bits so start + count cannot wrap a short.
    const int32_t end = static_cast<int32_t>(start) + count - 1;
    if (start <= 0 || count <= 0 || end > GetLength()) ThrowQuestException("Invalid Column", kLineClass);
    const char* text = line_.GetCString() + (start - 1);
    int64_t value = 0;
    for (int16_t i = 0; i < count; ++i) {
      const char c = text[i];
      if (c == GetMissingCode()) return -2;
      if (c == GetErrorCode()) return -3;
      if (!ZdIsDigit(c)) return -1;
      value = value * 10 + (c - '0');
      // Ten or more columns can hold a number beyond 32 bits: refused, never wrapped.
      if (value > INT32_MAX) {
        const ZdString digits(line_.GetSubstring(static_cast<uint32_t>(start - 1), count));
        ZdString message("\"");
        message << digits << "\" does not fit in a long";
        ThrowQuestException(message, kLineClass);
      }
    }
    return static_cast<int32_t>(value);
  });
}

// Example: start code '1' and the character '3' give 2. A character that is no response and no
// code raises.
int16_t TDataLine::CheckedRespIndex(int16_t column) const {
  return orvTracedColumn("GetRespIndex", kLineClass, column, [&]() -> int16_t {
    if (column <= 0 || column > GetLength()) ThrowQuestException("Invalid Column", kLineClass);
    const char c = line_.GetCString()[column - 1];
    // The codes as written first, so that a lower-case missing or error code is found here exactly as
    // IsMissing and IsError find it; then in upper case, as response letters are read.
    if (c == GetMissingCode()) return -2;
    if (c == GetErrorCode()) return -3;
    const char upper = ZdAsciiUpper(c);
    if (upper == GetMissingCode()) return -2;
    if (upper == GetErrorCode()) return -3;
    // With withCodes false, only characters with a non-negative response pass.
    if (!IsValidChar(c, false)) ThrowQuestException("Data code in this column is not valid.", kLineClass);
    return static_cast<int16_t>(upper - GetStartCode());
  });
}

// True when any column in the span holds the missing code exactly, with no case folding; an end of
// 0 means the single column.
bool TDataLine::IsMissing(int16_t column, int16_t end) const {
  return ZdTraced("IsMissing()", kLineClass, [&] {
    if (end == 0) end = column;
    const char* text = Columns(column, end);
    return std::memchr(text, GetMissingCode(), static_cast<size_t>(end - column + 1)) != nullptr;
  });
}

bool TDataLine::IsError(int16_t column, int16_t end) const {
  return ZdTraced("IsError()", kLineClass, [&] {
    if (end == 0) end = column;
    const char* text = Columns(column, end);
    return std::memchr(text, GetErrorCode(), static_cast<size_t>(end - column + 1)) != nullptr;
  });
}

bool TDataLine::CheckedMissingOrError(int16_t column, int16_t end) const {
  // Missing is tested first; both tests check the same columns.
  return ZdTraced("IsMissingOrError()", kLineClass, [&] { return IsMissing(column, end) || IsError(column, end); });
}

bool TDataLine::IsDigit(int16_t column, int16_t end) const {
  return ZdTraced("IsDigit()", kLineClass, [&] { return IsValid(kDigits, column, end); });
}

// Missing and error codes always pass alongside the given characters, and an end of 0 means the
// single column.
bool TDataLine::IsValid(const char* characters, int16_t column, int16_t end) const {
  return ZdTraced("IsValid()", kLineClass, [&] {
    if (!characters) ZdGenerateException("Invalid call to IsValid", kLineClass);
    if (end == 0) end = column;
    const char* text = Columns(column, end);
    for (int32_t i = 0; i <= end - column; ++i) {
      const char c = text[i];
      if (c != GetMissingCode() && c != GetErrorCode() && !std::strchr(characters, c)) return false;
    }
    return true;
  });
}

// withCodes true also accepts the missing and error codes, false only proper responses.
bool TDataLine::IsValidChar(char c, bool withCodes) const {
  if (c == '\0') return false;
  const int8_t response = ResponseOf(c);
  return withCodes ? response != kInvalidResponse : response >= 0;
}

char TDataLine::MarkColumn(int16_t column) const {
  // Raises for columns outside 1..GetLength().
  if (column <= 0 || column > GetLength()) ZdGenerateException("Column out of bounds", kLineClass);
  return line_.GetCString()[column - 1];
}

bool TDataLine::IsMarked(int16_t column) const {
  // Exact comparison; a character that is neither code makes both IsMarked and IsUnMarked false.
  return ZdTraced("IsMarked()", kLineClass, [&] { return MarkColumn(column) == GetMarkedCode(); });
}

bool TDataLine::IsUnMarked(int16_t column) const {
  return ZdTraced("IsUnMarked()", kLineClass, [&] { return MarkColumn(column) == GetUnmarkedCode(); });
}
