// A foods database text with blanks, tabs and quotes put around its names and values, as a hand or a
// spreadsheet leaves them, for the tests of the readers that read the database by one rule.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// Splits one line of a well-formed CSV text at its commas outside quotes, quotes kept.
inline std::vector<std::string> SplitCsvLine(const std::string& line) {
  std::vector<std::string> values(1);
  bool quoted = false;
  for (char c : line) {
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) {
      values.emplace_back();
    } else {
      values.back() += c;
    }
  }
  return values;
}

// Rewrites a CSV text line by line: change gets each line's values (quotes kept) and returns the new line's
// text; the line ends stay as they were.
template <class Change>
std::string RewriteCsvLines(const std::string& text, Change&& change) {
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    const bool cr = !line.empty() && line.back() == '\r';
    if (cr) line.pop_back();
    out += change(SplitCsvLine(line));
    if (end < text.size()) out += cr ? "\r\n" : "\n";
    start = end + 1;
  }
  return out;
}

// The database with blanks, tabs and quotes put around its header names and values, in turns, as a hand
// or a spreadsheet leaves them: " Energy ", "\"Protein \"", "5\t", "\" 5 \"" and so on; names of foods keep
// their quotes (they may hold a comma) with blanks outside them.
inline std::string Padded(const std::string& database) {
  static const char* const kAround[][2] = {{" ", " "}, {"\"", " \""}, {"\t", ""}, {" \" ", "\t\" "},
                                           {"", " "},  {"\" ", "\""}, {"", "\t"}, {"", ""}};
  // From the third form on, so that the header's Energy and Protein read " Energy " and "\"Protein \"".
  size_t turn = 2;
  return RewriteCsvLines(database, [&](const std::vector<std::string>& values) {
    std::string out;
    for (size_t i = 0; i < values.size(); ++i) {
      if (i > 0) out += ',';
      const auto& around = kAround[turn++ % (sizeof kAround / sizeof kAround[0])];
      if (!values[i].empty() && values[i].front() == '"') {
        out += "  " + values[i] + " \t";
      } else {
        out += around[0] + values[i] + around[1];
      }
    }
    return out;
  });
}

}  // namespace testsupport
