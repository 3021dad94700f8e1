// The block line reader gives exactly what the stream's own byte-by-byte ReadLine gives: the same texts,
// the same counts, the same error.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "ZdBlob.h"
#include "ZdException.h"
#include "ZdIO.h"
#include "ZdLineReader.h"
#include "ZdRaised.h"
#include "ZdString.h"

namespace {

struct Lines {
  std::vector<std::string> texts;
  std::vector<int32_t> counts;
  std::string error;
};

template <class Read>
Lines Collect(Read&& read) {
  Lines lines;
  ZdString text;
  lines.error = RaisedBy([&] {
    for (;;) {
      const int32_t count = read(text);
      lines.texts.emplace_back(text.GetCString());
      lines.counts.push_back(count);
      if (count == 0) break;
    }
  }).message;
  return lines;
}

TEST(ZdLineReaderTest, ReadsAsTheStreamsOwnReadLineDoes) {
  const std::string longLine(70000, 'x');  // longer than one block
  // NULs in many pieces, one of them in a piece that a block boundary (65536) cuts in two.
  std::string longWithNuls(140000, 'n');
  for (size_t at = 500; at < longWithNuls.size(); at += 2777) longWithNuls[at] = '\0';
  longWithNuls[65530] = '\0';
  const std::string cases[] = {
      "",
      "ab\r\ncd\nef",
      "ab\r\ncd\n",
      "\n\n\r\n",
      longLine + "\r\n" + "tail",
      std::string("a\0b", 3) + "\n" + std::string(1500, 'y') + std::string(1, '\0') + "z\n",
      longWithNuls + "\n" + longWithNuls,
      "ab\rcd",   // a CR without LF is refused
      "ab\r",     // also as the last byte
  };
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(testing::PrintToString(bytes.substr(0, 20)));
    ZdBlob byByte(bytes.data(), static_cast<int32_t>(bytes.size()));
    ZdBlob byBlock(bytes.data(), static_cast<int32_t>(bytes.size()));
    ZdLineReader reader(byBlock);
    const Lines expected = Collect([&](ZdString& text) { return byByte.ReadLine(text); });
    const Lines got = Collect([&](ZdString& text) { return reader.ReadLine(text); });
    EXPECT_EQ(got.texts, expected.texts);
    EXPECT_EQ(got.counts, expected.counts);
    EXPECT_EQ(got.error, expected.error);
  }
  // The reference itself, for one case: texts without their line ends, counts with them.
  ZdBlob blob("ab\r\ncd\nef", 9);
  ZdLineReader reader(blob);
  const Lines lines = Collect([&](ZdString& text) { return reader.ReadLine(text); });
  EXPECT_EQ(lines.texts, (std::vector<std::string>{"ab", "cd", "ef", ""}));
  EXPECT_EQ(lines.counts, (std::vector<int32_t>{4, 3, 2, 0}));
}

// A line whose count, line end included, would pass 2147483647 cannot be returned: it is refused as too
// long rather than read as the end of the stream, and the line just below the limit reads as before.
// The lines are holes of a sparse file (NUL bytes), so that nothing of them is kept in memory.
TEST(ZdLineReaderTest, ALineLongerThanItsCountCanSayIsRefused) {
  testsupport::TempDir dir(testsupport::MemoryFolder());
  const std::string path = dir.file("long.dat");
  auto appendLine = [&](int64_t length) {
    std::filesystem::resize_file(path, std::filesystem::file_size(path) + static_cast<uintmax_t>(length));
    std::ofstream(path, std::ios::binary | std::ios::app) << "\n";
  };
  testsupport::WriteFile(path, "first\n");
  appendLine(ZdLineReader::kLongestLine - 1);  // with its LF exactly the longest line
  appendLine(ZdLineReader::kLongestLine);      // one byte too long

  ZdIO input(path.c_str(), ZDIO_OPEN_READ);
  ZdLineReader reader(input);
  ZdString line;
  EXPECT_EQ(reader.ReadLine(line), 6);
  EXPECT_STREQ(line.GetCString(), "first");
  EXPECT_EQ(reader.ReadLine(line), ZdLineReader::kLongestLine);
  EXPECT_STREQ(line.GetCString(), "");
  int32_t recordLength = 0;
  const ZdRaised r = RaisedBy<ZdLRECLException>([&] { reader.ReadLine(line); },
                                                [&](const ZdLRECLException& e) { recordLength = e.GetRecordLength(); });
  ASSERT_TRUE(r.raised);
  EXPECT_EQ(r.message, "A line of \"" + path + "\" is longer than 2147483647 bytes and cannot be read.");
  EXPECT_EQ(recordLength, 2147483647);
}

}  // namespace
