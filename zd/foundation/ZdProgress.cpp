#include "ZdProgress.h"

#include <cstdarg>
#include <cstdio>

namespace {

// The texts are cut to fit a progress line; a limit of 0 or less gives the empty text.
void FormatLimited(char (&text)[1024], int32_t limit, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));

void FormatLimited(char (&text)[1024], int32_t limit, const char* format, va_list args) {
  int32_t keep = limit < 1023 ? limit : 1023;
  if (keep < 0) keep = 0;
  std::vsnprintf(text, static_cast<size_t>(keep) + 1, format, args);
}

}  // namespace

void ZdProgressActionPrintf(ZdProgressInterface* progress, int32_t limit, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  FormatLimited(text, limit, format, args);
  va_end(args);
  progress->SetActionText(text);
}

void ZdProgressDetailPrintf(ZdProgressInterface* progress, int32_t limit, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  FormatLimited(text, limit, format, args);
  va_end(args);
  progress->SetDetailText(text);
}

bool ZdProgressStep(ZdProgressInterface* progress, int32_t position) {
  progress->SetPosition(position);
  return progress->ShouldContinue();
}
