// The library's failure channel: the ZdException family, the raise functions that build and throw its
// members, and ZdTraced, which adds a function's call-path line to an exception passing through it.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <exception>
#include <new>
#include <string>

// Levels of an exception: how the programs' outermost handlers present it.
enum : char {
  ZdErrorLevel = 0,
  ZdWarningLevel = 1,
  ZdNotificationLevel = 3,
};

class ZdException {
public:
  // Formatting constructor: the message is format applied to the arguments.
  ZdException(const char* format, const char* className, int level, ...)
      __attribute__((format(printf, 2, 5)));
  // The same from an argument list (raise functions and subclasses that take one).
  ZdException(va_list args, const char* format, const char* className, char level)
      __attribute__((format(printf, 3, 0)));
  // Conversion constructor: the standard exception's text verbatim; with a label, a first call-path line.
  ZdException(const std::exception& source, const char* label, const char* className);
  ZdException(const ZdException& other) = default;
  ZdException& operator=(const ZdException& other) = default;
  virtual ~ZdException() = default;

  virtual const char* GetMessageText() const { return message_.c_str(); }

  // Appends one line "label of className (detail)" to the call path; never throws.
  void AddCallpath(const char* label, const char* className, const char* detail) noexcept;
  // Puts text before (flag set) or after the message, without separator; null text changes nothing.
  void AddToErrorMessage(const char* text, bool before) noexcept;
  // Adds the system's text for the calling thread's last error (errno), ending with CR LF.
  void AddSystemErrorMessage(bool before) noexcept;
  // The same for an error code already taken from errno.
  void AddSystemErrorMessage(int errorCode, bool before) noexcept;

  void SetErrorMessage(const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));
  void FormatErrorMessage(va_list args, const char* format) noexcept __attribute__((format(printf, 3, 0)));
  void SetClassName(const char* text) noexcept;
  void SetCallpath(const char* text) noexcept;
  void SetLevel(char level) noexcept { level_ = level; }
  void Setup(va_list args, const char* format, const char* className, char level) noexcept
      __attribute__((format(printf, 3, 0)));
  void Copy(const ZdException& other) noexcept;

  const char* GetErrorMessage() const noexcept { return message_.c_str(); }
  const char* GetClassName() const noexcept { return className_.c_str(); }
  const char* GetCallpath() const noexcept { return callpath_.c_str(); }
  char GetLevel() const noexcept { return level_; }
  // Whether the system refused an operation (AddSystemErrorMessage added its reason): a full disk or an
  // I/O error, as against a failure the library raised on its own account.
  bool GetIsSystemFailure() const noexcept { return systemFailure_; }
  // Marks the failure as the system's refusal where the message already holds the system's reason.
  void NoteSystemFailure() noexcept { systemFailure_ = true; }

protected:
  // Empty message, class name and call path, level 0: the start of every subclass.
  ZdException() = default;
  // Stores a finished message verbatim (no formatting), so a '%' in a name stays as it is.
  void SetMessageVerbatim(const char* text) noexcept;

private:
  std::string message_;
  std::string className_;
  std::string callpath_;
  char level_ = ZdErrorLevel;
  bool systemFailure_ = false;
};

// Memory exhaustion. Also a std::bad_alloc, so standard handlers see it as one; its "what" is the standard
// library's own text, and the library's message lives in the ZdException part.
class ZdMemoryException : public std::bad_alloc, public virtual ZdException {
public:
  explicit ZdMemoryException(const char* message);
  ZdMemoryException(const ZdMemoryException& other) = default;
};

class ZdFileException : public virtual ZdException {
public:
  ZdFileException(const char* message, const char* className, const char* fileName = nullptr);
  ZdFileException(const ZdFileException& other) = default;

  void SetFileName(const char* text) noexcept;
  const char* GetFileName() const noexcept { return fileName_.c_str(); }

private:
  std::string fileName_;
};

// A record that does not fit the record length of its file.
class ZdLRECLException : public virtual ZdFileException, public virtual ZdException {
public:
  ZdLRECLException(const char* message, const char* className, const char* fileName, int32_t recordLength);
  ZdLRECLException(const ZdLRECLException& other) = default;

  int32_t GetRecordLength() const noexcept { return recordLength_; }

private:
  int32_t recordLength_;
};

class ZdArrayBoundException : public virtual ZdException {
public:
  explicit ZdArrayBoundException(const char* message);
  ZdArrayBoundException(const ZdArrayBoundException& other) = default;
};

// Subclass constructors that take an argument list are called by the raise functions, whose callers the
// compiler checks; the format attribute cannot name their parameters (virtual bases add a hidden one).

// An operation that a class refuses (level 3: shown as a plain notification).
class ZdNotImplementedError : public virtual ZdException {
public:
  ZdNotImplementedError(va_list args, const char* format, const char* name);
  ZdNotImplementedError(const ZdNotImplementedError& other) = default;
};

// A long operation that the user stopped (level 3). Only its subclasses are raised.
class ZdCanceledException : public virtual ZdException {
public:
  ZdCanceledException(va_list args, const char* format, const char* className);
  ZdCanceledException(const ZdCanceledException& other) = default;
};

class ZdFileCanceledException : public ZdCanceledException {
public:
  ZdFileCanceledException(va_list args, const char* format, const char* className);
  ZdFileCanceledException(const ZdFileCanceledException& other) = default;
};

class ZdIOCanceledException : public ZdCanceledException {
public:
  ZdIOCanceledException(va_list args, const char* format, const char* className);
  ZdIOCanceledException(const ZdIOCanceledException& other) = default;
};

class ZdSortCanceledException : public ZdCanceledException {
public:
  ZdSortCanceledException(va_list args, const char* format, const char* className);
  ZdSortCanceledException(const ZdSortCanceledException& other) = default;
};

// A stream that could not be opened; class name "ZdIO".
class ZdFileOpenFailedException : public virtual ZdException {
public:
  explicit ZdFileOpenFailedException(const char* message);
  ZdFileOpenFailedException(const ZdFileOpenFailedException& other) = default;
};

// Raised by the string display filter; the code tells which of its checks failed.
class ZdStringException : public virtual ZdException {
public:
  ZdStringException(const char* message, const char* className, uint8_t code);
  ZdStringException(const ZdStringException& other) = default;

  uint8_t GetCode() const noexcept { return code_; }

private:
  uint8_t code_;
};

class ZdStringTokenizerException : public virtual ZdException {
public:
  ZdStringTokenizerException(const char* message, const char* className);
  ZdStringTokenizerException(const ZdStringTokenizerException& other) = default;
};

// A text that does not convert to the value of a field type; keeps the type letter and the text.
class ZdMalformedDataException : public virtual ZdException {
public:
  ZdMalformedDataException(va_list args, const char* format, char fieldType, const char* text,
                           const char* className);
  ZdMalformedDataException(const ZdMalformedDataException& other) = default;

  char GetFieldType() const noexcept { return fieldType_; }
  const char* GetOffendingText() const noexcept { return text_.c_str(); }

private:
  char fieldType_;
  std::string text_;
};

// Raise functions: each builds its exception and throws it. The message is a printf format; text that
// comes from data must be passed as the argument of "%s", never as the format.
[[noreturn]] void ZdGenerateException(const char* format, const char* className, ...)
    __attribute__((format(printf, 1, 3)));
[[noreturn]] void ZdGenerateWarning(const char* format, const char* className, ...)
    __attribute__((format(printf, 1, 3)));
// Adds the text of errno (read first thing, so call it directly after the failing system call).
[[noreturn]] void ZdGenerateOSException(const char* format, bool before, const char* className, ...)
    __attribute__((format(printf, 1, 4)));
[[noreturn]] void ZdGenerateFileException(const char* format, const char* className, const char* fileName, ...)
    __attribute__((format(printf, 1, 4)));
[[noreturn]] void ZdGenerateLRECLException(const char* message, const char* className, const char* fileName,
                                           int32_t recordLength);
[[noreturn]] void ZdGenerateArrayBoundException(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void ZdGenerateNotImplementedError(const char* format, const char* name, ...)
    __attribute__((format(printf, 1, 3)));
[[noreturn]] void ZdGenerateFileCanceledException(const char* format, const char* className, ...)
    __attribute__((format(printf, 1, 3)));
[[noreturn]] void ZdGenerateIOCanceledException(const char* format, const char* className, ...)
    __attribute__((format(printf, 1, 3)));
[[noreturn]] void ZdGenerateSortCanceledException(const char* format, const char* className, ...)
    __attribute__((format(printf, 1, 3)));
[[noreturn]] void ZdGenerateMalformedDataException(const char* format, char fieldType, const char* text,
                                                   const char* className, ...)
    __attribute__((format(printf, 1, 5)));

// The system's text for an error code ("Unknown error %d" when it has none), without line end.
std::string ZdSystemErrorText(int errorCode);

// Runs body; a ZdException passing through gets the line "label of className" and goes on as the same object.
//   return ZdTraced("ReadStructure()", "ZdFile", [&] { ... });
template <class F>
auto ZdTraced(const char* label, const char* className, F&& body) -> decltype(body()) {
  try {
    return body();
  } catch (ZdException& e) {
    e.AddCallpath(label, className, nullptr);
    throw;
  }
}

// For bodies where a standard container can fail: a std::exception (a ZdMemoryException included, being
// a std::bad_alloc) becomes a new ZdException carrying the standard text and the line; a ZdException that
// is no std::exception gets the line as in ZdTraced.
template <class F>
auto ZdTracedStd(const char* label, const char* className, F&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const std::exception& e) {
    throw ZdException(e, label, className);
  } catch (ZdException& e) {
    e.AddCallpath(label, className, nullptr);
    throw;
  }
}
