// Respondent records for the engine's tests, in the default line format: codes 0 to 9, missing M,
// error E, marked 1, unmarked 0.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

#include "orvDataLine.h"

// The record text as it stands, for records of the given length.
inline TDataLine TestRecord(const std::string& text, int16_t length) {
  TLineFormat format;
  format.Set('E', 'M', length, '1', '0', '0');
  TDataLine line(format);
  line = text.c_str();
  return line;
}

// A record of blanks of the given length with the given characters at 1-based columns.
inline TDataLine TestRecord(int16_t length, std::initializer_list<std::pair<int, char>> answers) {
  std::string text(static_cast<size_t>(length), ' ');
  for (const auto& [column, c] : answers) text[static_cast<size_t>(column - 1)] = c;
  return TestRecord(text, length);
}
