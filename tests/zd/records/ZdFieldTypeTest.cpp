// Field-type descriptors, blank values, flag types and the flag-type list.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <string>
#include <vector>

#include "ZdFieldType.h"

namespace {

// Each row is checked against the descriptor for its letter. A second lookup must return the same
// pointer, so each letter has one shared descriptor. The letters, joined in row order, must equal
// ZdFieldTypeLetters exactly, so adding or reordering a descriptor means changing this table and
// that string together.
TEST(ZdFieldTypeTest, TheTwelveDescriptorsHoldTheirTable) {
  struct Row {
    char letter;
    const char* name;
    bool numeric;
    double minimum, maximum;
    // Holds what GetSecondFlag answers; in the table only 'L' has it false.
    bool second;
  } rows[] = {
      {'A', "Alpha", false, 0, 255, true},
      {'Y', "Binary", false, 0, 255, true},
      {'I', "Long", true, -2147483648.0, 2147483647.0, true},
      {'S', "Short", true, -32768, 32767, true},
      {'U', "Unsigned Short", true, 0, 65535, true},
      {'W', "Unsigned Long", true, 0, 4294967295.0, true},
      {'N', "Number", true, DBL_MIN, DBL_MAX, true},
      {'D', "Date", false, 8, 8, true},
      {'T', "Time", false, 9, 9, true},
      {'@', "Timestamp", false, 17, 17, true},
      {'L', "Boolean", true, 0, 1, false},
      {'B', "Blob", false, 0, 4294967295.0, true},
  };
  std::string letters;
  for (const Row& row : rows) {
    const ZdFieldType* type = ZdGetFieldType(row.letter);
    ASSERT_NE(type, nullptr) << row.letter;
    EXPECT_EQ(type->GetType(), row.letter);
    EXPECT_STREQ(type->GetName(), row.name);
    EXPECT_EQ(type->GetIsNumeric(), row.numeric) << row.letter;
    // Ranges compare exactly as doubles, so a row's bound must be the very constant the descriptor
    // uses, e.g. DBL_MIN and DBL_MAX for 'N'; for 'D', 'T' and '@' minimum and maximum are equal.
    EXPECT_EQ(type->GetMinimum(), row.minimum) << row.letter;
    EXPECT_EQ(type->GetMaximum(), row.maximum) << row.letter;
    EXPECT_EQ(type->GetSecondFlag(), row.second) << row.letter;
    EXPECT_EQ(ZdGetFieldType(row.letter), type) << "one descriptor per letter";
    letters += row.letter;
  }
  EXPECT_EQ(letters, ZdFieldTypeLetters);
  // '$' is read as 'N' but has no descriptor of its own.
  for (char other : {'$', 'a', 'X', '\0'}) EXPECT_EQ(ZdGetFieldType(other), nullptr) << other;
}

TEST(ZdFieldTypeTest, BlankValues) {
  // Written as -2147483647 - 1 because the literal 2147483648 does not fit an int, so negating it
  // would not give an int-typed minimum.
  EXPECT_EQ(ZdBlankLong, -2147483647 - 1);
  EXPECT_EQ(ZdBlankShort, -32768);
  EXPECT_EQ(ZdBlankUnsignedShort, 0u);
  EXPECT_EQ(ZdBlankUnsignedLong, 0u);
  EXPECT_EQ(ZdBlankNumber, -1e30);
  EXPECT_FALSE(ZdBlankBoolean);
  EXPECT_STREQ(ZdBlankText, "");
  EXPECT_STREQ(ZdBlankTime, "000000000");
  // Built from std::string(17, '0') so the expected blank timestamp is exactly seventeen '0'
  // characters, as long as the '@' range above.
  EXPECT_EQ(std::string(ZdBlankTimestamp), std::string(17, '0'));
}

// Shift is the position of the lowest set bit and bit count the number of bits in the mask: 0x70
// has its lowest bit at 4 and three bits set, giving shift 4 and 3 bits. A zero mask gives 0 and 0
// and is not single-bit; only one-bit masks, up to 0x80000000, are.
TEST(ZdFlagTypeTest, MaskShiftAndValues) {
  struct Case {
    uint32_t mask;
    int16_t shift, bits;
    bool singleBit;
  } cases[] = {
      {0x00, 0, 0, false}, {0x01, 0, 1, true},  {0x02, 1, 1, true},
      {0x30, 4, 2, false}, {0x70, 4, 3, false}, {0x80000000u, 31, 1, true},
  };
  for (const Case& c : cases) {
    const ZdFlagType type("F", "d", c.mask, false);
    EXPECT_EQ(type.GetShift(), c.shift) << c.mask;
    EXPECT_EQ(type.GetBitCount(), c.bits) << c.mask;
    EXPECT_EQ(type.GetIsSingleBit(), c.singleBit) << c.mask;
  }
  const ZdFlagType wide("Wide", "two bits", 0x30, false);
  // ValueToBits shifts the value left by the shift: 3 << 4 = 0x30.
  EXPECT_EQ(wide.ValueToBits(3), 0x30u);
  // BitsToValue masks first, then shifts right: 0xFF & 0x30 = 0x30, and 0x30 >> 4 = 3.
  EXPECT_EQ(wide.BitsToValue(0xFF), 3u);
  const ZdFlagType none("None", "", 0, false);
  // With mask 0 every input masks to 0, so the value is 0 whatever the bits.
  EXPECT_EQ(none.BitsToValue(0xFFFFFFFFu), 0u);
  const ZdFlagType one("One", "", 2, false);
  // 5 << 1 = 0b1010 = 10; bit 3 lies outside mask 2 and still comes through.
  EXPECT_EQ(one.ValueToBits(5), 10u);  // bits outside the mask are not cleared
  EXPECT_STREQ(one.GetDescription(), "");
  EXPECT_FALSE(one.GetIsBuiltIn());
}

// Names compare byte by byte with case kept: 'H' (0x48) sorts before 'h' (0x68). Equality with the
// built-in Hidden holds even though the descriptions and built-in flags differ, so == looks at the
// name.
TEST(ZdFlagTypeTest, NamesCompareByteWise) {
  const ZdFlagType upper("Hidden", "", 1, false);
  const ZdFlagType lower("hidden", "", 1, false);
  EXPECT_FALSE(upper == lower);
  EXPECT_TRUE(upper < lower);
  EXPECT_FALSE(lower < upper);
  EXPECT_TRUE(upper == ZdHiddenFlagType());
  // Bytes compare as unsigned values: a name with an accented letter sorts after every ASCII name.
  EXPECT_TRUE(ZdFlagType("Z", "", 1, false) < ZdFlagType("\xC3\x89t", "", 1, false));
}

TEST(ZdFlagTypeTest, BuiltInsAndTheList) {
  struct Row {
    // A reference to the object the accessor returns, so the loop checks the built-ins themselves
    // rather than copies.
    const ZdFlagType& type;
    const char* name;
    uint32_t mask;
    const char* description;
  } rows[] = {
      {ZdHiddenFlagType(), "Hidden", 1, "Field is invisible"},
      {ZdRequiredFlagType(), "Required", 2, "Field must have a value"},
      {ZdSystemFlagType(), "System", 4, "Field is not used for user data"},
      {ZdReadOnlyFlagType(), "ReadOnly", 8, "Field can not be updated"},
  };
  for (const Row& row : rows) {
    EXPECT_STREQ(row.type.GetName(), row.name);
    EXPECT_EQ(row.type.GetMask(), row.mask);
    EXPECT_STREQ(row.type.GetDescription(), row.description);
    EXPECT_TRUE(row.type.GetIsBuiltIn());
    EXPECT_TRUE(row.type.GetIsSingleBit());
  }

  // Clearing first makes the list start absent, whatever earlier tests left behind.
  ZdClearFlagTypeList();
  EXPECT_EQ(ZdGetFlagTypeList(), nullptr);
  ZdInstallFlagTypeList();
  ZdInstallFlagTypeList();  // a second start-up replaces the list
  ZdFlagTypeList* list = ZdGetFlagTypeList();
  ASSERT_NE(list, nullptr);
  std::vector<std::string> names;
  for (const ZdFlagType* type : *list) names.push_back(type->GetName());
  // The list yields names in byte order (Hidden, ReadOnly, Required, System), not in mask order 1,
  // 8, 2, 4.
  EXPECT_EQ(names, (std::vector<std::string>{"Hidden", "ReadOnly", "Required", "System"}));
  // Lookup returns the built-in object itself, matches case-sensitively, and answers nullptr for
  // an unknown name and for a null name.
  EXPECT_EQ(ZdFindFlagType(*list, "Required"), &ZdRequiredFlagType());
  EXPECT_EQ(ZdFindFlagType(*list, "required"), nullptr);
  EXPECT_EQ(ZdFindFlagType(*list, "Zzz"), nullptr);
  EXPECT_EQ(ZdFindFlagType(*list, nullptr), nullptr);
  ZdClearFlagTypeList();
  EXPECT_EQ(ZdGetFlagTypeList(), nullptr);
  EXPECT_STREQ(ZdHiddenFlagType().GetName(), "Hidden");  // the list never owned them
}

}  // namespace
