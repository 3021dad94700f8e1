// The small text and number helpers of the food question wizard's units and of its proportion and list
// dialogs: fields trimmed, numbers shown and read back, and the bound on counts read from stored files.
#pragma once

#include <climits>
#include <cstdint>
#include <string>

#include "ZdString.h"
#include "opFieldValues.h"

namespace opFq {

// Counts and numbered keys read from stored files are bounded before they drive a loop.
constexpr int32_t kMaxNumbered = INT16_MAX;
inline int32_t Bounded(int32_t count) { return count < 0 ? 0 : count > kMaxNumbered ? kMaxNumbered : count; }

// The text without its blanks (bytes 0 to 32) at both ends.
inline std::string Trim(const std::string& text) { return std::string(ZdTrimmed(text)); }

inline std::string Text(int32_t value) { return std::to_string(value); }
// A number shown in a field: empty for 0.
inline std::string Shown(int32_t value) { return value == 0 ? std::string() : std::to_string(value); }
// A field's text as a record column: 0 when empty or not a number.
inline int16_t Col(const std::string& text) { return opFieldColumn(text.c_str()); }

// A choice's line "<n>. <text>" without its number, point and blank.
inline std::string ChoiceText(const std::string& line) {
  size_t i = 0;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9')
    ++i;
  if (i > 0 && line.compare(i, 2, ". ") == 0)
    return line.substr(i + 2);
  return line;
}

}  // namespace opFq
