// The block line reader gives exactly what the stream's own byte-by-byte ReadLine gives: the same texts,
// the same counts, the same error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZdBlob.h"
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
  const std::string cases[] = {
      "",
      "ab\r\ncd\nef",
      "ab\r\ncd\n",
      "\n\n\r\n",
      longLine + "\r\n" + "tail",
      std::string("a\0b", 3) + "\n" + std::string(1500, 'y') + std::string(1, '\0') + "z\n",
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

}  // namespace
