// The library's CRC-32: the same values as zlib's crc32 on every way of summing, whatever the length, the
// alignment of the bytes, or how a run is split over calls.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ZdCrc32.h"

namespace {

using zd_crc32::Path;

// Each case runs on one way of summing, put back after it.
class ZdCrc32Test : public ::testing::TestWithParam<Path> {
protected:
  void SetUp() override {
    if (GetParam() == Path::kFolding && !zd_crc32::FoldingAvailable())
      GTEST_SKIP() << "this processor cannot fold: only the portable way is taken here";
    if (GetParam() == Path::kWideFolding && !zd_crc32::WideFoldingAvailable())
      GTEST_SKIP() << "this processor cannot fold 64 bytes an instruction";
    before_ = zd_crc32::SetPath(GetParam());
    ASSERT_EQ(zd_crc32::SetPath(GetParam()), GetParam());
  }
  void TearDown() override {
    if (!IsSkipped()) zd_crc32::SetPath(before_);
  }

  // Random bytes of a fixed seed, with room for a start up to 15 bytes in.
  static const std::vector<unsigned char>& Bytes() {
    static const std::vector<unsigned char> bytes = [] {
      std::mt19937 random(20261216);
      std::vector<unsigned char> made(256 * 1024 + 64);
      for (auto& byte : made) byte = static_cast<unsigned char>(random());
      return made;
    }();
    return bytes;
  }

  static uint32_t Zlib(uint32_t crc, const unsigned char* bytes, size_t length) {
    return static_cast<uint32_t>(::crc32(crc, bytes, static_cast<uInt>(length)));
  }

  Path before_ = Path::kPortable;
};

TEST_P(ZdCrc32Test, TheCheckValueOfTheStandard) {
  const char digits[] = "123456789";
  EXPECT_EQ(ZdCrc32(0, digits, 9), 0xCBF43926u);
  // Long enough to fold: 64 bytes of the digits again and again, against zlib.
  std::string longer;
  while (longer.size() < 200) longer += digits;
  EXPECT_EQ(ZdCrc32(0, longer.data(), longer.size()),
            Zlib(0, reinterpret_cast<const unsigned char*>(longer.data()), longer.size()));
}

TEST_P(ZdCrc32Test, AgreesWithZlibOverLengthsAndStarts) {
  std::vector<size_t> lengths;
  for (size_t length = 0; length <= 300; ++length) lengths.push_back(length);
  // Past 300: the wide folds' four registers (256 bytes) with every count of 64-byte and 16-byte pieces and
  // bytes left after them, and long runs.
  for (size_t length = 301; length <= 1100; length += 7) lengths.push_back(length);
  for (size_t length : {size_t{511}, size_t{512}, size_t{513}, size_t{4096}, size_t{62 * 1024 + 7}, size_t{256 * 1024}})
    lengths.push_back(length);
  const auto& bytes = Bytes();
  for (size_t start : {0, 1, 3, 7, 8, 13, 15}) {
    for (size_t length : lengths) {
      const unsigned char* at = bytes.data() + start;
      for (uint32_t crc : {0u, 0x12345678u, 0xFFFFFFFFu})
        ASSERT_EQ(ZdCrc32(crc, at, length), Zlib(crc, at, length))
            << "start " << start << ", length " << length << ", crc " << crc;
    }
  }
}

TEST_P(ZdCrc32Test, ChainedCallsSumTheRunWhole) {
  const auto& bytes = Bytes();
  struct Case {
    size_t first, second;
  };
  const Case cases[] = {{0, 0},   {0, 100},   {100, 0},  {1, 63},       {63, 1},       {64, 64},
                        {17, 300}, {300, 17}, {65, 4096}, {4096, 4097}, {62 * 1024 + 7, 62 * 1024 + 3}};
  for (const Case& c : cases) {
    const unsigned char* a = bytes.data() + 5;
    const uint32_t whole = Zlib(0, a, c.first + c.second);
    EXPECT_EQ(ZdCrc32(ZdCrc32(0, a, c.first), a + c.first, c.second), whole) << c.first << " + " << c.second;
  }
}

TEST_P(ZdCrc32Test, NullBytesAskForTheInitialValueAsWithZlib) {
  EXPECT_EQ(ZdCrc32(0x12345678u, nullptr, 0), Zlib(0x12345678u, Z_NULL, 0));
  const unsigned char none = 0;
  EXPECT_EQ(ZdCrc32(0x12345678u, &none, 0), 0x12345678u);
}

INSTANTIATE_TEST_SUITE_P(Ways, ZdCrc32Test, ::testing::Values(Path::kPortable, Path::kFolding, Path::kWideFolding),
                         [](const ::testing::TestParamInfo<Path>& info) {
                           return info.param == Path::kWideFolding ? "WideFolding"
                                  : info.param == Path::kFolding   ? "Folding"
                                                                   : "Portable";
                         });

}  // namespace
