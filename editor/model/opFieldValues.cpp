#include "opFieldValues.h"

#include <climits>
#include <cstring>

#include "orvWindowServices.h"

int32_t opFieldInt(const char* text) {
  if (!text)
    return 0;
  while (*text == ' ')
    ++text;
  size_t length = std::strlen(text);
  while (length > 0 && text[length - 1] == ' ')
    --length;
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
  return static_cast<int16_t>(value > INT16_MAX ? INT16_MAX : value);
}

void opRefuse(const char* text, const char* caption) {
  orvGetWindowServices().MessageBox(text, caption, orvButtons::OK, orvIcon::Error);
}

void opNotice(const char* text, const char* caption) {
  orvGetWindowServices().MessageBox(text, caption, orvButtons::OK, orvIcon::Information);
}
