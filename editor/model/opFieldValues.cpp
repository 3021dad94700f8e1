/*
 * Turns the dialogs' digit fields into numbers and shows the boxes their checks raise through the
 * window services. The column parser builds on the integer parser. opFieldFits writes its own
 * refusal text and shows it through opRefuse.
 */
#include "opFieldValues.h"

#include <climits>
#include <cstring>
#include <string>

#include "orvWindowServices.h"

int32_t opFieldInt(const char* text) {
  if (!text)
    return 0;
  // Blanks at both ends are skipped by moving the start forward and shortening the length, so "
  // 42 " reads as 42 without copying the text.
  while (*text == ' ')
    ++text;
  size_t length = std::strlen(text);
  while (length > 0 && text[length - 1] == ' ')
    --length;
  // More than ten digits cannot fit 32 bits, so they give 0 at once; ten digits can still
  // overflow, which the 64-bit sum catches: "4294967295" ends past INT32_MAX and gives 0.
  if (length == 0 || length > 10)
    return 0;
  int64_t value = 0;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9')
      return 0;
    value = value * 10 + (text[i] - '0');
  }
  return value > INT32_MAX ? 0 : static_cast<int32_t>(value);
}

int16_t opFieldColumn(const char* text) {
  const int32_t value = opFieldInt(text);
  // Clamping stops a large number from wrapping in the 16-bit cast: 40000 gives 32767 rather than
  // a negative column.
  return static_cast<int16_t>(value > INT16_MAX ? INT16_MAX : value);
}

bool opFieldFits(int64_t column, int64_t length) {
  // A length of 0 or less counts as one column. Column 32760 with length 10 ends at 32769 and is
  // refused.
  const int64_t end = column + (length > 0 ? length : 1) - 1;
  if (end <= INT16_MAX)
    return true;
  const std::string text = "A record has at most " + std::to_string(INT16_MAX) + " columns: a field of " +
                           std::to_string(length) + " column" + (length == 1 ? "" : "s") + " from column " +
                           std::to_string(column) + " would end at column " + std::to_string(end) +
                           ".  Please enter a smaller column or length.";
  opRefuse(text.c_str(), "Error:  Field is beyond the last column of a record");
  return false;
}

void opRefuse(const char* text, const char* caption) {
  orvGetWindowServices().MessageBox(text, caption, orvButtons::OK, orvIcon::Error);
}

void opNotice(const char* text, const char* caption) {
  orvGetWindowServices().MessageBox(text, caption, orvButtons::OK, orvIcon::Information);
}
