// The progress sink that the library's long operations (copies, index builds, sorts) report to and ask
// whether they may go on; the programs' windows implement it, the library only calls it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class ZdProgressInterface {
public:
  virtual ~ZdProgressInterface() = default;

  // A progress object for a nested operation, handed to it as its own progress; ended by ReleaseChild.
  virtual ZdProgressInterface* CreateChild() = 0;
  // False once the user has asked to stop; the operation then raises its cancel exception.
  virtual bool ShouldContinue() = 0;
  virtual void ReleaseChild(ZdProgressInterface* child) = 0;
  // A one-line status of a phase; callers pass 0 as the flag.
  virtual void SetStatus(const char* text, int32_t flag) = 0;
  virtual void SetActionText(const char* text) = 0;
  virtual void SetMaximum(int32_t maximum) = 0;
  virtual void SetMinimum(int32_t minimum) = 0;
  // An empty text clears the detail.
  virtual void SetDetailText(const char* text) = 0;
  // 0 to 100, for operations that count in percent.
  virtual void SetPercent(int32_t percent) = 0;
  virtual void SetPosition(int32_t position) = 0;
};

// Format printf-style and pass at most min(limit, 1023) characters as the action or detail text.
// The progress object must not be null (callers test it first).
void ZdProgressActionPrintf(ZdProgressInterface* progress, int32_t limit, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void ZdProgressDetailPrintf(ZdProgressInterface* progress, int32_t limit, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// A file's path as a progress text shows it in at most room characters: whole when it fits, else with
// the middle of its folders given as "..." so that the file's own name stays whole (the name's end alone
// when even that is longer than room).
std::string ZdProgressPathShown(std::string_view path, size_t room);
// Two paths of one progress text (a copy's source and target) in at most room characters between them: a
// path that fits in half the room is shown whole and the other takes the rest.
void ZdProgressFitPaths(std::string& first, std::string& second, size_t room);

// The step most loops take at the end of each interval: set the position, then ask whether to go on.
bool ZdProgressStep(ZdProgressInterface* progress, int32_t position);
