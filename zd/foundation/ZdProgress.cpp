/*
 * Formats text and shortens paths for progress lines, then hands them to a ZdProgressInterface.
 * The printf helpers format into a stack buffer cut to the caller's limit. The path helpers shrink
 * one or two paths to a character budget. ZdProgressStep sets the position and then makes the
 * cancel check.
 */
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
  // The size passed is keep plus the terminator, so limit 40 gives at most 40 characters and limit
  // 0 gives the empty text.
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

std::string ZdProgressPathShown(std::string_view path, size_t room) {
  if (path.size() <= room) return std::string(path);
  constexpr std::string_view kCut = "...";
  // There is too little room for the cut mark, so only the path's last room characters are kept.
  if (room <= kCut.size()) return std::string(path.substr(path.size() - room));
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash);
  // The name (with the slash in front of it) and the cut mark take what they need; the folders' front the rest.
  if (name.size() + kCut.size() > room)
    return std::string(kCut).append(path.substr(path.size() - (room - kCut.size())));
  // For example, "/home/u/docs/report.txt" in room 18: the name "/report.txt" takes 11 and the cut
  // 3, leaving "/hom" in front.
  return std::string(path.substr(0, room - kCut.size() - name.size())).append(kCut).append(name);
}

void ZdProgressFitPaths(std::string& first, std::string& second, size_t room) {
  if (first.size() + second.size() <= room) return;
  // For example, room 40 with paths of 10 and 50 characters: the first fits in 20, so the second
  // is shown in 30.
  const size_t half = room / 2;
  if (first.size() <= half) {
    second = ZdProgressPathShown(second, room - first.size());
  } else if (second.size() <= half) {
    first = ZdProgressPathShown(first, room - second.size());
  } else {
    first = ZdProgressPathShown(first, half);
    second = ZdProgressPathShown(second, room - half);
  }
}

bool ZdProgressStep(ZdProgressInterface* progress, int32_t position) {
  progress->SetPosition(position);
  return progress->ShouldContinue();
}
