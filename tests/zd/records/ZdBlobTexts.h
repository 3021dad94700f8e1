// Blob texts for the tests of blob indexes: seeded texts whose windows repeat, the index that listing each
// window of each text in turn gives, and what a search must answer, found by scanning the texts.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "../foundation/MemoryTestStream.h"
#include "ZdIndex.h"
#include "ZdString.h"

namespace blobtexts {

// count texts of a small alphabet, so that windows repeat within and across records and the common ones
// outgrow a list; first a text that repeats a rare window, an empty one, one shorter than a window, one
// that ends at a zero byte, and one of exactly one window. Every third text after them is at most
// shortLength long (a value a record may keep inline).
inline std::vector<std::string> Make(uint32_t seed, int32_t count, size_t shortLength = 40) {
  std::mt19937 random(seed);
  std::vector<std::string> texts = {"qqqzzz qqqzzz, more text here.", "", "ab", std::string("abc\0dcba", 8), "Abc"};
  while (static_cast<int32_t>(texts.size()) < count) {
    const size_t length = texts.size() % 3 == 0 ? random() % (shortLength + 1) : random() % 40;
    std::string text(length, ' ');
    for (char& c : text) c = "abcdAB ."[random() % 8];
    texts.push_back(text);
  }
  texts.resize(static_cast<size_t>(count));
  return texts;
}

// A text as its windows see it: up to the first zero byte, ASCII letters upper-cased.
inline std::string UpperWindowText(const std::string& text) {
  std::string upper(text.c_str());
  for (char& c : upper) c = ZdAsciiUpper(c);
  return upper;
}

// Lists record k + 1 under every window of texts[k], one SetRecord call a window, in record order.
inline void ListWindowsOneByOne(ZdIndex& index, const std::vector<std::string>& texts) {
  for (size_t k = 0; k < texts.size(); ++k) {
    const std::string upper = UpperWindowText(texts[k]);
    for (size_t start = 0; start + 3 <= upper.size(); ++start)
      index.SetRecord(static_cast<int32_t>(k) + 1, upper.substr(start, 3).c_str());
  }
}

// What a blob index search must answer, from the texts themselves: the records whose text holds every window
// of the query that some record's text holds (a window no record holds narrows nothing).
inline std::vector<int32_t> Scan(const std::vector<std::string>& texts, const std::string& query) {
  std::vector<std::string> uppers;
  for (const std::string& text : texts) uppers.push_back(UpperWindowText(text));
  const std::string q = UpperWindowText(query);
  std::vector<int32_t> found;
  for (size_t r = 0; r < uppers.size(); ++r) {
    bool all = true;
    for (size_t start = 0; start + 3 <= q.size() && all; ++start) {
      const std::string window = q.substr(start, 3);
      const bool known = std::any_of(uppers.begin(), uppers.end(),
                                     [&](const std::string& u) { return u.find(window) != std::string::npos; });
      all = !known || uppers[r].find(window) != std::string::npos;
    }
    if (all) found.push_back(static_cast<int32_t>(r) + 1);
  }
  return found;
}

// Queries for the texts: fixed ones (a rare repeated window, texts shorter than a window, windows no text
// holds) and a random piece of 3 to 6 characters of every text long enough.
inline std::vector<std::string> Queries(const std::vector<std::string>& texts, std::mt19937& random) {
  std::vector<std::string> queries = {"qqqzzz", "zzz qqq", "ab", "abc", "xyz", "b.a", "!!!", "ABCD", "dcba"};
  for (const std::string& text : texts)
    if (text.size() >= 6) queries.push_back(text.substr(random() % (text.size() - 5), 3 + random() % 4));
  return queries;
}

// The index stream of version 510.
inline std::string Written(ZdIndex& index) {
  MemoryTestStream stream;
  index.Write(stream, 510);
  return stream.Bytes();
}

// Where two written indexes first differ (npos: nowhere), as the bytes are too many to show.
inline size_t FirstDifference(const std::string& a, const std::string& b) {
  const auto at = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  return at.first == a.end() && at.second == b.end() ? std::string::npos : static_cast<size_t>(at.first - a.begin());
}

}  // namespace blobtexts
