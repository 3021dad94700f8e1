// The ZdException family and its raise functions.
#include "ZdException.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Formats into a std::string; on any failure the target keeps what it held.
void FormatInto(std::string& target, va_list args, const char* format) noexcept __attribute__((format(printf, 3, 0)));
// Measures with a copy of the list first, because vsnprintf uses up the arguments it reads. The
// text is then written into a string of exactly that length; the size passed adds one for the
// terminator that std::string keeps past its end. For example, "%d files" with 12 gives needed = 8
// and an 8-character string. A null format empties the target.
void FormatInto(std::string& target, va_list args, const char* format) noexcept {
  if (!format) {
    target.clear();
    return;
  }
  try {
    va_list measure;
    va_copy(measure, args);
    const int needed = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    // A negative count means vsnprintf could not format, and the target keeps its old text.
    if (needed < 0)
      return;
    std::string text(static_cast<size_t>(needed), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    // The target changes only here, after the whole text is built, so a failed allocation above
    // leaves it as it was.
    target.swap(text);
  } catch (...) {
    // The exception stays usable with its previous text.
  }
}

// Null text empties the target. If the copy cannot allocate, the target keeps what it held.
void AssignText(std::string& target, const char* text) noexcept {
  try {
    if (text)
      target.assign(text);
    else
      target.clear();
  } catch (...) {
  }
}

// strerror_r comes in two shapes; glibc gives one or the other depending on feature macros.
[[maybe_unused]] const char* PickErrorText(int result, const char* buffer) { return result == 0 ? buffer : nullptr; }
// Overload resolution picks the shape from strerror_r's return type. The int form fills buffer and
// returns 0 on success. The pointer form returns the text itself, which need not be in buffer.
[[maybe_unused]] const char* PickErrorText(const char* result, const char*) { return result; }

}  // namespace

// Null or empty text from the system falls back to "Unknown error N": code 9999 with no system
// text gives "Unknown error 9999".
std::string ZdSystemErrorText(int errorCode) {
  // The buffer is zeroed first: the system may leave it untouched when it has no text for the code.
  char buffer[4096] = {};
  const char* text = PickErrorText(strerror_r(errorCode, buffer, sizeof buffer), buffer);
  if (text && *text)
    return text;
  char fallback[64];
  std::snprintf(fallback, sizeof fallback, "Unknown error %d", errorCode);
  return fallback;
}

// The level is an int because va_start's last named parameter must not be a type that promotes, as
// char does. It is narrowed to char for storage.
ZdException::ZdException(const char* format, const char* className, int level, ...) {
  va_list args;
  va_start(args, level);
  Setup(args, format, className, static_cast<char>(level));
  va_end(args);
}

ZdException::ZdException(va_list args, const char* format, const char* className, char level) {
  Setup(args, format, className, level);
}

// Only the standard exception's text is taken; the level stays ZdErrorLevel. A null className or
// label leaves that part empty.
ZdException::ZdException(const std::exception& source, const char* label, const char* className) {
  SetMessageVerbatim(source.what());
  if (className)
    SetClassName(className);
  if (label)
    AddCallpath(label, className, nullptr);
}

// Builds the new path in a separate string, reserved to its full length (2 for CR LF, 4 for " of
// ", 3 for " (" and ")"), and swaps it in only when complete. Lines are separated by CR LF: a path
// "Open() of ZdFile" plus label "Read()", class "ZdIO" and no detail becomes "Open() of
// ZdFile\r\nRead() of ZdIO".
void ZdException::AddCallpath(const char* label, const char* className, const char* detail) noexcept {
  try {
    std::string path;
    path.reserve(callpath_.size() + 2 + (label ? std::strlen(label) : 0) +
                 (className ? std::strlen(className) + 4 : 0) + (detail ? std::strlen(detail) + 3 : 0));
    path = callpath_;
    if (!path.empty())
      path += "\r\n";
    if (label)
      path += label;
    if (className) {
      path += " of ";
      path += className;
    }
    if (detail) {
      path += " (";
      path += detail;
      path += ')';
    }
    callpath_.swap(path);
  } catch (...) {
    // Without memory the call path stays as it was.
  }
}

// Before means the text is inserted at position 0. Either way no separator is added, so callers
// supply their own line ends.
void ZdException::AddToErrorMessage(const char* text, bool before) noexcept {
  if (!text)
    return;
  try {
    if (before)
      message_.insert(0, text);
    else
      message_.append(text);
  } catch (...) {
  }
}

void ZdException::AddSystemErrorMessage(bool before) noexcept { AddSystemErrorMessage(errno, before); }

// The failure flag is set before anything that can fail, so it holds even when the text could not
// be added.
void ZdException::AddSystemErrorMessage(int errorCode, bool before) noexcept {
  systemFailure_ = true;
  try {
    std::string text = ZdSystemErrorText(errorCode);
    text += "\r\n";
    AddToErrorMessage(text.c_str(), before);
  } catch (...) {
  }
}

void ZdException::SetErrorMessage(const char* format, ...) noexcept {
  va_list args;
  va_start(args, format);
  FormatErrorMessage(args, format);
  va_end(args);
}

void ZdException::FormatErrorMessage(va_list args, const char* format) noexcept {
  FormatInto(message_, args, format);
}

void ZdException::SetMessageVerbatim(const char* text) noexcept { AssignText(message_, text); }

void ZdException::SetClassName(const char* text) noexcept { AssignText(className_, text); }

void ZdException::SetCallpath(const char* text) noexcept { AssignText(callpath_, text); }

// A null format or className keeps the current message or class name; the level is always set.
void ZdException::Setup(va_list args, const char* format, const char* className, char level) noexcept {
  if (format)
    FormatErrorMessage(args, format);
  if (className)
    SetClassName(className);
  SetLevel(level);
}

// Self-copy returns at once. Each text goes through AssignText, so a failed allocation leaves only
// that field with its old text while the rest are still copied.
void ZdException::Copy(const ZdException& other) noexcept {
  if (&other == this)
    return;
  AssignText(message_, other.message_.c_str());
  AssignText(className_, other.className_.c_str());
  AssignText(callpath_, other.callpath_.c_str());
  level_ = other.level_;
  systemFailure_ = other.systemFailure_;
}

ZdMemoryException::ZdMemoryException(const char* message) { SetMessageVerbatim(message); }

ZdFileException::ZdFileException(const char* message, const char* className, const char* fileName) {
  SetMessageVerbatim(message);
  SetClassName(className);
  SetFileName(fileName);
}

void ZdFileException::SetFileName(const char* text) noexcept { AssignText(fileName_, text); }

ZdLRECLException::ZdLRECLException(const char* message, const char* className, const char* fileName,
                                   int32_t recordLength)
    : ZdFileException(message, className, fileName), recordLength_(recordLength) {
  // The virtual ZdException part is built before ZdFileException's body runs, so the texts are set there.
}

ZdArrayBoundException::ZdArrayBoundException(const char* message) {
  SetMessageVerbatim(message);
  SetClassName("ZdArray");
}

// The argument-list constructors of the subclasses pass on a format that their raise function checked.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"

ZdNotImplementedError::ZdNotImplementedError(va_list args, const char* format, const char* name) {
  // The name argument becomes the class name; the level is fixed at notification.
  Setup(args, format, name, ZdNotificationLevel);
}

ZdCanceledException::ZdCanceledException(va_list args, const char* format, const char* className) {
  Setup(args, format, className, ZdNotificationLevel);
}

ZdFileCanceledException::ZdFileCanceledException(va_list args, const char* format, const char* className)
    : ZdCanceledException(args, format, className) {}

ZdIOCanceledException::ZdIOCanceledException(va_list args, const char* format, const char* className)
    : ZdCanceledException(args, format, className) {}

ZdSortCanceledException::ZdSortCanceledException(va_list args, const char* format, const char* className)
    : ZdCanceledException(args, format, className) {}

#pragma GCC diagnostic pop

ZdFileOpenFailedException::ZdFileOpenFailedException(const char* message) {
  SetMessageVerbatim(message);
  SetClassName("ZdIO");
}

ZdStringException::ZdStringException(const char* message, const char* className, uint8_t code) : code_(code) {
  SetMessageVerbatim(message);
  SetClassName(className);
}

ZdStringTokenizerException::ZdStringTokenizerException(const char* message, const char* className) {
  SetMessageVerbatim(message);
  SetClassName(className);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
// The offending text is kept apart from the formatted message; null text stores an empty string.
ZdMalformedDataException::ZdMalformedDataException(va_list args, const char* format, char fieldType,
                                                   const char* text, const char* className)
    : fieldType_(fieldType) {
  Setup(args, format, className, ZdErrorLevel);
  AssignText(text_, text);
}
#pragma GCC diagnostic pop

// The list is ended before the throw. The local exception is what gets thrown, so the list is no
// longer needed by then.
void ZdGenerateException(const char* format, const char* className, ...) {
  va_list args;
  va_start(args, className);
  ZdException e(args, format, className, ZdErrorLevel);
  va_end(args);
  throw e;
}

void ZdGenerateWarning(const char* format, const char* className, ...) {
  va_list args;
  va_start(args, className);
  ZdException e(args, format, className, ZdWarningLevel);
  va_end(args);
  throw e;
}

// errno is read before va_start and before the exception is built, since building it allocates and
// may change errno. The system text is added after formatting, before or after the message as the
// flag says.
void ZdGenerateOSException(const char* format, bool before, const char* className, ...) {
  const int errorCode = errno;
  va_list args;
  va_start(args, className);
  ZdException e(args, format, className, ZdErrorLevel);
  va_end(args);
  e.AddSystemErrorMessage(errorCode, before);
  throw e;
}

void ZdGenerateFileException(const char* format, const char* className, const char* fileName, ...) {
  // The file exception is built with an empty message and then formatted, because its constructor
  // takes no argument list.
  ZdFileException e("", className, fileName);
  va_list args;
  va_start(args, fileName);
  e.FormatErrorMessage(args, format);
  va_end(args);
  throw e;
}

void ZdGenerateLRECLException(const char* message, const char* className, const char* fileName,
                              int32_t recordLength) {
  throw ZdLRECLException(message, className, fileName, recordLength);
}

void ZdGenerateArrayBoundException(const char* format, ...) {
  // Same order as the file exception: an empty message first, then the format applied through
  // FormatErrorMessage. The class name is fixed to "ZdArray" by the constructor.
  ZdArrayBoundException e("");
  va_list args;
  va_start(args, format);
  e.FormatErrorMessage(args, format);
  va_end(args);
  throw e;
}

void ZdGenerateNotImplementedError(const char* format, const char* name, ...) {
  va_list args;
  va_start(args, name);
  ZdNotImplementedError e(args, format, name);
  va_end(args);
  throw e;
}

void ZdGenerateFileCanceledException(const char* format, const char* className, ...) {
  va_list args;
  va_start(args, className);
  ZdFileCanceledException e(args, format, className);
  va_end(args);
  throw e;
}

void ZdGenerateIOCanceledException(const char* format, const char* className, ...) {
  va_list args;
  va_start(args, className);
  ZdIOCanceledException e(args, format, className);
  va_end(args);
  throw e;
}

void ZdGenerateSortCanceledException(const char* format, const char* className, ...) {
  va_list args;
  va_start(args, className);
  ZdSortCanceledException e(args, format, className);
  va_end(args);
  throw e;
}

// The format's arguments follow className, so va_start names className, the last parameter.
void ZdGenerateMalformedDataException(const char* format, char fieldType, const char* text,
                                      const char* className, ...) {
  va_list args;
  va_start(args, className);
  ZdMalformedDataException e(args, format, fieldType, text, className);
  va_end(args);
  throw e;
}
