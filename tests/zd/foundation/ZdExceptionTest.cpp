// The exception family: messages, class names, levels, call paths and the raise functions.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ZdException.h"
#include "ZdRaised.h"

namespace {

// Three nested functions, each following the catch-and-rethrow convention.
void Innermost() {
  // Innermost raises, and each ZdTraced adds its own line as the exception passes outward. The
  // innermost line therefore comes first, and lines are joined by CR LF.
  ZdTraced("ReadStructure()", "ZdFile", [] { ZdGenerateException("Bad structure in %s", "ZdFile", "a.zds"); });
}
void Middle() {
  ZdTraced("OpenSetup()", "ZdFile", [] { Innermost(); });
}
void Outer() {
  // A null class name gives a line without an " of ..." part.
  ZdTraced("FreeFunction()", nullptr, [] { Middle(); });
}

TEST(ZdExceptionTest, NestedHandlersBuildCallPathInnermostFirst) {
  const ZdRaised e = RaisedBy(Outer);
  ASSERT_TRUE(e.raised);
  EXPECT_EQ(e.message, "Bad structure in a.zds");
  EXPECT_EQ(e.className, "ZdFile");
  EXPECT_EQ(e.callpath, "ReadStructure() of ZdFile\r\nOpenSetup() of ZdFile\r\nFreeFunction()");
}

// AddCallpath puts the detail in parentheses. A null function leaves just " of ZdIO", and a null
// class drops the " of" part. SetCallpath(nullptr) empties the path.
TEST(ZdExceptionTest, AddCallpathPartsAndDetail) {
  ZdException e("x", nullptr, 0);
  EXPECT_STREQ(e.GetCallpath(), "");
  e.AddCallpath("Read()", "ZdIO", "detail");
  e.AddCallpath(nullptr, "ZdIO", nullptr);
  e.AddCallpath("Init()", nullptr, nullptr);
  EXPECT_STREQ(e.GetCallpath(), "Read() of ZdIO (detail)\r\n of ZdIO\r\nInit()");
  e.SetCallpath(nullptr);
  EXPECT_STREQ(e.GetCallpath(), "");
}

// ZdGenerateException formats its message, turning "%%" into "%". The copy keeps the finished text
// without formatting it again. The constructors below store their finished messages verbatim.
TEST(ZdExceptionTest, PercentHandlingFormattedAndVerbatim) {
  try {
    ZdGenerateException("Date filter format string cannot end with '%%'", "ZdDateFilter");
  } catch (ZdException& e) {
    EXPECT_STREQ(e.GetErrorMessage(), "Date filter format string cannot end with '%'");
    const ZdException copy(e);
    EXPECT_STREQ(copy.GetErrorMessage(), "Date filter format string cannot end with '%'");
    EXPECT_STREQ(copy.GetMessageText(), "Date filter format string cannot end with '%'");
  }
  // Finished messages are stored as given: a '%' in a file name stays.
  const ZdFileOpenFailedException open("Could not open 100%d.txt");
  EXPECT_STREQ(open.GetErrorMessage(), "Could not open 100%d.txt");
  EXPECT_STREQ(open.GetClassName(), "ZdIO");
  // The file name is kept apart from the message and returned by GetFileName.
  const ZdFileException file("Cannot read 50%s.csv", "ZdFile", "50%s.csv");
  EXPECT_STREQ(file.GetErrorMessage(), "Cannot read 50%s.csv");
  EXPECT_STREQ(file.GetFileName(), "50%s.csv");
  const ZdStringTokenizerException tokenizer("%d%%", "ZdStringTokenizer");
  EXPECT_STREQ(tokenizer.GetErrorMessage(), "%d%%");
  // Data passed as the argument of "%s" is never interpreted.
  const std::optional<ZdFileException> notFound = CaughtBy<ZdFileException>(
      [] { ZdGenerateFileException("File \"%s\" not found", "ZdFile", "r%n%s.txt", "r%n%s.txt"); });
  ASSERT_TRUE(notFound);
  EXPECT_STREQ(notFound->GetErrorMessage(), "File \"r%n%s.txt\" not found");
  EXPECT_STREQ(notFound->GetFileName(), "r%n%s.txt");
}

// Caught as ZdFileException, given a call-path line and rethrown, then caught as ZdException. The
// address check shows a single ZdException base. The message keeps "(50%)" verbatim, the traced
// line precedes the appended one, and the file name and record length 80 survive.
TEST(ZdExceptionTest, LRECLExceptionHoldsOneExceptionPart) {
  try {
    try {
      ZdTraced("WriteRecord()", "TXDFile", [] { ZdGenerateLRECLException("Record too long (50%)", "TXDFile", "a.txd", 80); });
    } catch (ZdFileException& e) {
      e.AddCallpath("Append()", "ZdFile", nullptr);
      throw;
    }
  } catch (ZdException& e) {
    auto* lrecl = dynamic_cast<ZdLRECLException*>(&e);
    ASSERT_NE(lrecl, nullptr);
    const ZdFileException& asFile = *lrecl;
    EXPECT_EQ(&static_cast<const ZdException&>(asFile), &e);
    EXPECT_STREQ(asFile.GetErrorMessage(), "Record too long (50%)");
    EXPECT_STREQ(e.GetClassName(), "TXDFile");
    EXPECT_STREQ(asFile.GetCallpath(), "WriteRecord() of TXDFile\r\nAppend() of ZdFile");
    EXPECT_STREQ(lrecl->GetFileName(), "a.txd");
    EXPECT_EQ(lrecl->GetRecordLength(), 80);
    EXPECT_EQ(e.GetLevel(), 0);
  }
}

// Every raise function: thrown type, message, class name and level.
struct RaiseCase {
  const char* name;
  std::function<void()> raise;
  // Either an exact typeid match or, for the cancel kinds and malformed data, a dynamic_cast that
  // also checks extra fields.
  std::function<bool(ZdException&)> isExpectedType;
  const char* message;
  const char* className;
  int level;
};

// Plain exceptions are level 0, warnings 1, and the not-implemented and cancel kinds 3. LRECL
// messages are stored unformatted ("l %d" stays). The not-implemented raise formats its third
// argument into the message and uses its second as the class name. Array-bound failures report the
// class "ZdArray".
TEST(ZdExceptionTest, RaiseFunctionsGiveTypeClassAndLevel) {
  const std::vector<RaiseCase> cases = {
      {"exception", [] { ZdGenerateException("e %d", "ZdA", 1); },
       [](ZdException& e) { return typeid(e) == typeid(ZdException); }, "e 1", "ZdA", 0},
      {"warning", [] { ZdGenerateWarning("w %d", "ZdIndex", 2); },
       [](ZdException& e) { return typeid(e) == typeid(ZdException); }, "w 2", "ZdIndex", 1},
      {"file", [] { ZdGenerateFileException("f %s", "ZdFile", "n.txt", "n.txt"); },
       [](ZdException& e) { return typeid(e) == typeid(ZdFileException); }, "f n.txt", "ZdFile", 0},
      {"lrecl", [] { ZdGenerateLRECLException("l %d", "TXDFile", "n.txd", 9); },
       [](ZdException& e) { return typeid(e) == typeid(ZdLRECLException); }, "l %d", "TXDFile", 0},
      {"array bound", [] { ZdGenerateArrayBoundException("Array index %d out of bounds", 0); },
       [](ZdException& e) { return typeid(e) == typeid(ZdArrayBoundException); }, "Array index 0 out of bounds",
       "ZdArray", 0},
      {"not implemented", [] { ZdGenerateNotImplementedError("%s is not streamable", "Read()", "CSVFile"); },
       [](ZdException& e) { return typeid(e) == typeid(ZdNotImplementedError); }, "CSVFile is not streamable",
       "Read()", 3},
      {"file canceled", [] { ZdGenerateFileCanceledException("stopped %d", "ZdFile", 3); },
       [](ZdException& e) { return dynamic_cast<ZdFileCanceledException*>(&e) != nullptr; }, "stopped 3", "ZdFile", 3},
      {"io canceled", [] { ZdGenerateIOCanceledException("copy stopped", "ZdIO"); },
       [](ZdException& e) { return dynamic_cast<ZdIOCanceledException*>(&e) != nullptr; }, "copy stopped", "ZdIO", 3},
      {"sort canceled", [] { ZdGenerateSortCanceledException("sort stopped", "ZdSort"); },
       [](ZdException& e) { return dynamic_cast<ZdSortCanceledException*>(&e) != nullptr; }, "sort stopped", "ZdSort",
       3},
      {"malformed", [] { ZdGenerateMalformedDataException("\"%s\" is not a valid long", 'I', "x1", "ZdConvertValue()", "x1"); },
       [](ZdException& e) {
         auto* m = dynamic_cast<ZdMalformedDataException*>(&e);
         return m && m->GetFieldType() == 'I' && std::strcmp(m->GetOffendingText(), "x1") == 0;
       },
       "\"x1\" is not a valid long", "ZdConvertValue()", 0},
  };
  for (const RaiseCase& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.raise();
      ADD_FAILURE() << "no exception";
    } catch (ZdException& e) {
      EXPECT_TRUE(c.isExpectedType(e));
      EXPECT_STREQ(e.GetErrorMessage(), c.message);
      EXPECT_STREQ(e.GetClassName(), c.className);
      EXPECT_EQ(e.GetLevel(), c.level);
      // No raise function adds a call-path line by itself.
      EXPECT_STREQ(e.GetCallpath(), "");
    }
  }
  // Canceled subclasses are caught as ZdCanceledException.
  EXPECT_THROW(ZdGenerateSortCanceledException("x", "ZdSort"), ZdCanceledException);
}

// ZdGenerateOSException takes errno's system text plus CR LF. It appends these after the message
// when the flag is false and puts them before it when the flag is true. errno is set again before
// the second call, since the first can change it.
TEST(ZdExceptionTest, OSExceptionAppendsSystemTextWithLineEnd) {
  const std::string systemText = ZdSystemErrorText(ENOENT);
  ASSERT_FALSE(systemText.empty());
  errno = ENOENT;
  const ZdRaised appended = RaisedBy([] { ZdGenerateOSException("Cannot open %s. ", false, "ZdIO", "a.txt"); });
  EXPECT_EQ(appended.message, "Cannot open a.txt. " + systemText + "\r\n");
  EXPECT_EQ(appended.className, "ZdIO");
  errno = ENOENT;
  EXPECT_EQ(ErrorOf([] { ZdGenerateOSException(" while reading", true, "ZdIO"); }), systemText + "\r\n while reading");
}

// A failure the system reported is told apart from one the library raised itself, through copies and
// call-path lines.
TEST(ZdExceptionTest, SystemFailuresAreToldApart) {
  // Failures raised from errno (EFBIG here) report GetIsSystemFailure, and Copy carries the flag.
  // Plain raises do not set it, and AddSystemErrorMessage sets it afterwards.
  errno = EFBIG;
  try {
    ZdTraced("Write()", "ZdIO", [] { ZdGenerateOSException("Cannot write -- ", false, "ZdIO"); });
    ADD_FAILURE() << "nothing raised";
  } catch (const ZdException& e) {
    EXPECT_TRUE(e.GetIsSystemFailure());
    ZdException copy("another", nullptr, 0);
    copy.Copy(e);
    EXPECT_TRUE(copy.GetIsSystemFailure());
  }
  try {
    ZdGenerateException("Key \"%s\" already exists in file", "PADClusteredProvider", "a");
  } catch (const ZdException& e) {
    EXPECT_FALSE(e.GetIsSystemFailure());
  }
  ZdException added("Failed: ", nullptr, 0);
  EXPECT_FALSE(added.GetIsSystemFailure());
  added.AddSystemErrorMessage(ENOSPC, false);
  EXPECT_TRUE(added.GetIsSystemFailure());
}

// An unknown code gives "Unknown error <code>", which is appended with CR LF.
TEST(ZdExceptionTest, SystemErrorTextForUnknownCode) {
  EXPECT_EQ(ZdSystemErrorText(987654), "Unknown error 987654");
  ZdException e("Failed: ", nullptr, 0);
  e.AddSystemErrorMessage(987654, false);
  EXPECT_STREQ(e.GetErrorMessage(), "Failed: Unknown error 987654\r\n");
}

// AddToErrorMessage prepends when its flag is true, appends when false, and ignores null.
// SetErrorMessage formats, so "%d%%" with 50 gives "50%", and null clears the message. A null
// class name reads back as empty. Copy takes the message, class, call path and level.
TEST(ZdExceptionTest, MessageSetters) {
  ZdException e("middle", "ZdX", 0);
  e.AddToErrorMessage(nullptr, true);
  EXPECT_STREQ(e.GetErrorMessage(), "middle");
  e.AddToErrorMessage("<", true);
  e.AddToErrorMessage(">", false);
  EXPECT_STREQ(e.GetErrorMessage(), "<middle>");
  e.SetErrorMessage("%d%%", 50);
  EXPECT_STREQ(e.GetErrorMessage(), "50%");
  e.SetErrorMessage(nullptr);
  EXPECT_STREQ(e.GetErrorMessage(), "");
  e.SetClassName(nullptr);
  EXPECT_STREQ(e.GetClassName(), "");
  e.SetLevel(3);
  EXPECT_EQ(e.GetLevel(), 3);

  ZdException other("other", "ZdY", 1);
  other.AddCallpath("f()", nullptr, nullptr);
  e.Copy(other);
  EXPECT_STREQ(e.GetErrorMessage(), "other");
  EXPECT_STREQ(e.GetClassName(), "ZdY");
  EXPECT_STREQ(e.GetCallpath(), "f()");
  EXPECT_EQ(e.GetLevel(), 1);
}

// A converted std::exception keeps what() verbatim, even "%d". The third argument becomes the
// class name, and both labels form the call-path line. Null labels leave both empty, and the level
// is 0.
TEST(ZdExceptionTest, ConversionFromStandardException) {
  const ZdException converted(std::runtime_error("vector too long %d"), "Copy()", "ZdPointerVector");
  EXPECT_STREQ(converted.GetErrorMessage(), "vector too long %d");
  EXPECT_STREQ(converted.GetClassName(), "ZdPointerVector");
  EXPECT_STREQ(converted.GetCallpath(), "Copy() of ZdPointerVector");
  EXPECT_EQ(converted.GetLevel(), 0);

  const ZdException unlabelled(std::runtime_error("x"), nullptr, nullptr);
  EXPECT_STREQ(unlabelled.GetCallpath(), "");
  EXPECT_STREQ(unlabelled.GetClassName(), "");

  // ZdTracedStd turns standard failures, ZdMemoryException included, into a ZdException with its line.
  try {
    // ZdTracedStd catches the memory exception as std::bad_alloc and raises a plain ZdException
    // whose message is bad_alloc's what() text, not the original message.
    ZdTracedStd("Copy()", "ZdPointerVector", [] { throw ZdMemoryException("Out of memory - tried to allocate 8 bytes."); });
  } catch (ZdException& e) {
    EXPECT_EQ(typeid(e), typeid(ZdException));
    EXPECT_STREQ(e.GetErrorMessage(), std::bad_alloc().what());
    EXPECT_STREQ(e.GetCallpath(), "Copy() of ZdPointerVector");
  }
  // A ZdException passing through ZdTracedStd keeps its message and only gains the call-path line.
  const ZdRaised plain =
      RaisedBy([] { ZdTracedStd("Sort()", "ZdSort", [] { ZdGenerateException("plain", "ZdSort"); }); });
  EXPECT_EQ(plain.message, "plain");
  EXPECT_EQ(plain.callpath, "Sort() of ZdSort");
  // ZdTraced leaves other exceptions alone.
  EXPECT_THROW(ZdTraced("f()", "C", [] { throw std::out_of_range("r"); }), std::out_of_range);
}

// ZdMemoryException is both a std::bad_alloc and a ZdException. what() gives bad_alloc's text,
// while GetErrorMessage keeps the given text verbatim, "100%" included.
TEST(ZdExceptionTest, MemoryExceptionIsAlsoBadAlloc) {
  try {
    throw ZdMemoryException("Out of memory - tried to allocate 100% bytes.");
  } catch (std::bad_alloc& e) {
    EXPECT_STREQ(e.what(), std::bad_alloc().what());
    auto* zd = dynamic_cast<ZdException*>(&e);
    ASSERT_NE(zd, nullptr);
    EXPECT_STREQ(zd->GetErrorMessage(), "Out of memory - tried to allocate 100% bytes.");
    EXPECT_STREQ(zd->GetClassName(), "");
    EXPECT_EQ(zd->GetLevel(), 0);
  }
}

// ZdTraced passes the body's result through, and a reference result refers to the same object.
TEST(ZdExceptionTest, TracedReturnsBodyResult) {
  EXPECT_EQ(ZdTraced("f()", "C", [] { return 42; }), 42);
  int value = 1;
  int& ref = ZdTraced("g()", "C", [&]() -> int& { return value; });
  EXPECT_EQ(&ref, &value);
}

}  // namespace
