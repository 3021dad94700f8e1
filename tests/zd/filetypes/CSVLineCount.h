// The record count a CSV file's text should give, read the plain way: its line ends (LF) outside quotes,
// and one more for a last line without its end.
#pragma once

#include <cstdint>
#include <string>

inline int32_t CountCsvLines(const std::string& content) {
  int32_t count = 0;
  bool inQuotes = false;
  size_t lineStart = 0;
  for (size_t i = 0; i < content.size(); ++i) {
    if (content[i] == '"') inQuotes = !inQuotes;
    if (content[i] == '\n' && !inQuotes) {
      ++count;
      lineStart = i + 1;
    }
  }
  if (content.size() > lineStart) ++count;
  return count;
}
