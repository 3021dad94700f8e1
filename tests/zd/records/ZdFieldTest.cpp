// Fields: reading and writing a [FieldN] section (every key, filters through the factory, formats,
// flags through the flag-type list and a file's own flag types, mapped fields), copying, index counts
// and value formats.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "ZdField.h"
#include "ZdFieldType.h"
#include "ZdFilter.h"
#include "ZdFormat.h"
#include "ZdFormatLibrary.h"
#include "ZdIniFile.h"
#include "ZdNumberFilter.h"
#include "ZdRaised.h"

namespace {

using Lines = std::vector<std::string>;

// Lists a section as "key=value" strings in line order, so a test compares both the keys written
// and their order.
Lines LinesOf(const ZdIniSection& section) {
  Lines lines;
  for (int32_t i = 0; i < section.GetNumLines(); ++i)
    lines.push_back(std::string(section.GetLine(i)->GetKey()) + "=" + section.GetLine(i)->GetValue());
  return lines;
}

// Every section gets the same name; Read takes the field number as its own argument, apart from
// the section.
ZdIniSection SectionOf(const Lines& lines) {
  ZdIniSection section("[Field4]");
  for (const std::string& line : lines) section.AddLine(line.c_str());
  return section;
}

// Start-up builds the flag-type list and the format library; these tests do what start-up will.
class ZdFieldTest : public ::testing::Test {
protected:
  // TearDown clears both in reverse order, so no test sees a library or list left over from
  // another.
  void SetUp() override {
    ZdInstallFlagTypeList();
    ZdInstallFormatLibrary();
  }
  void TearDown() override {
    ZdClearFormatLibrary();
    ZdClearFlagTypeList();
  }
};

TEST_F(ZdFieldTest, ReadsEveryKeyAndWritesThemBackInOrder) {
  // Keys match without regard to case: "fieldname" is read here, and Write emits it as
  // "FieldName".
  const ZdIniSection section = SectionOf({"fieldname=Energy", "Type=N", "Length=12", "ByteOffset=40",
                                          "Precision=2", "Description=Energy in kJ", "Index=3",
                                          "UseInverseIndex=false", "UserDefined=app text", "Category=5"});
  ZdField field;
  field.Read(3, section, nullptr);
  EXPECT_EQ(field.GetNumber(), 3);
  EXPECT_STREQ(field.GetName(), "Energy");
  EXPECT_EQ(field.GetType(), 'N');
  EXPECT_EQ(field.GetLength(), 12);
  EXPECT_EQ(field.GetByteOffset(), 40);
  EXPECT_EQ(field.GetPrecision(), 2);
  EXPECT_STREQ(field.GetDescription(), "Energy in kJ");
  EXPECT_EQ(field.GetIndexCount(), 3);
  EXPECT_FALSE(field.GetUseInverseIndex());
  EXPECT_STREQ(field.GetUserDefined(), "app text");
  EXPECT_EQ(field.GetCategory(), 5);
  EXPECT_EQ(field.GetFormatOption(), ZdField::kNoFormat);
  EXPECT_FALSE(field.GetIsMapped());

  ZdIniSection written("[Field4]");
  field.Write(written, nullptr);
  // Write uses its own key order, not the order it read. It writes no FormatOption when the field
  // has no format.
  EXPECT_EQ(LinesOf(written), (Lines{"FieldName=Energy", "UserDefined=app text", "Type=N", "Length=12",
                                     "ByteOffset=40", "Precision=2", "Description=Energy in kJ", "Category=5",
                                     "Index=3", "UseInverseIndex=false"}));
}

TEST_F(ZdFieldTest, DefaultsOfAnAlmostEmptySection) {
  ZdField field;
  // With only Type given, the name is empty, UseInverseIndex is true, Category is -1 and the index
  // count is 0. Write then leaves out the keys holding these defaults.
  field.Read(0, SectionOf({"Type=A"}), nullptr);
  EXPECT_STREQ(field.GetName(), "");
  EXPECT_TRUE(field.GetUseInverseIndex());
  EXPECT_EQ(field.GetCategory(), -1);
  EXPECT_EQ(field.GetIndexCount(), 0);
  ZdIniSection written("[Field1]");
  field.Write(written, nullptr);
  EXPECT_EQ(LinesOf(written), (Lines{"Type=A", "Length=0", "ByteOffset=0"}));
}

struct BadSection {
  const char* name;
  Lines lines;
  const char* message;
};

class ZdFieldReadErrors : public ZdFieldTest, public ::testing::WithParamInterface<BadSection> {};

// Each parameter is a section that Read must refuse with the exact message. The field number 3
// passed to Read appears in messages that name the field.
TEST_P(ZdFieldReadErrors, AreRefused) {
  ZdField field;
  EXPECT_EQ(ErrorOf([&] { field.Read(3, SectionOf(GetParam().lines), nullptr); }), GetParam().message);
}

// Ranges are 0 to 65535 for Length and ByteOffset, 0 to 32767 for Precision and 0 to 32 for the
// index count. 65537, which would be 1 in sixteen bits, is refused rather than cut down. A filter
// type and a format together in one section conflict.
INSTANTIATE_TEST_SUITE_P(
    Sections, ZdFieldReadErrors,
    ::testing::Values(
        BadSection{"FilteredAndFormatted", {"Type=I", "FilterType=3", "Format=Sex"},
                   "Field 3 can not be both filtered and formatted."},
        BadSection{"IndexAbove32", {"Type=I", "Index=33"}, "Invalid parameter for index count."},
        BadSection{"IndexNegative", {"Type=I", "Index=-1"}, "Invalid parameter for index count."},
        BadSection{"IndexWrapsToSmall", {"Type=I", "Index=65537"}, "Invalid parameter for index count."},
        BadSection{"NegativeLength", {"Type=A", "Length=-1"},
                   "Invalid value -1 for \"Length\" of field 3; it must lie between 0 and 65535."},
        BadSection{"LengthPast16Bits", {"Type=A", "Length=65536"},
                   "Invalid value 65536 for \"Length\" of field 3; it must lie between 0 and 65535."},
        BadSection{"NegativeByteOffset", {"Type=A", "ByteOffset=-4"},
                   "Invalid value -4 for \"ByteOffset\" of field 3; it must lie between 0 and 65535."},
        BadSection{"PrecisionPastSigned16Bits", {"Type=N", "Precision=32768"},
                   "Invalid value 32768 for \"Precision\" of field 3; it must lie between 0 and 32767."},
        BadSection{"NegativePrecision", {"Type=N", "Precision=-2"},
                   "Invalid value -2 for \"Precision\" of field 3; it must lie between 0 and 32767."},
        BadSection{"UnknownFilterType", {"Type=I", "FilterType=9"}, "Unknown filter type 9"}),
    [](const auto& info) { return std::string(info.param.name); });

// The top value of each range is kept unchanged.
TEST_F(ZdFieldTest, LargestValuesOfTheNarrowMembersAreKept) {
  ZdField field;
  field.Read(0, SectionOf({"Type=A", "Length=65535", "ByteOffset=65535", "Precision=32767", "Index=32"}), nullptr);
  EXPECT_EQ(field.GetLength(), 65535);
  EXPECT_EQ(field.GetByteOffset(), 65535);
  EXPECT_EQ(field.GetPrecision(), 32767);
  EXPECT_EQ(field.GetIndexCount(), 32);
}

TEST_F(ZdFieldTest, SetIndexCountRefusesAndKeepsTheCount) {
  ZdField field("Code", 0, 'I', 4, 0, -1);
  field.SetIndexCount(2);
  // Both values out of range are refused, and the count set before, 2, stays.
  EXPECT_EQ(ErrorOf([&] { field.SetIndexCount(33); }), "Invalid parameter for index count.");
  EXPECT_EQ(ErrorOf([&] { field.SetIndexCount(-1); }), "Invalid parameter for index count.");
  EXPECT_EQ(field.GetIndexCount(), 2);
}

TEST_F(ZdFieldTest, BuiltInFlagsAndLeftoverBitsRoundTrip) {
  ZdField field("Code", 0, 'I', 4, 0, -1);
  // 0x109 has three bits set. Two of them come out as the named keys Hidden and ReadOnly, and the
  // remaining 0x100 as Flags=256. User flags 0x30 are written as 48, and reading back restores
  // both masks.
  field.SetSystemFlags(0x109);
  field.SetUserFlags(0x30);
  ZdIniSection written("[Field1]");
  field.Write(written, nullptr);
  const Lines lines = LinesOf(written);
  EXPECT_EQ(Lines(lines.end() - 4, lines.end()), (Lines{"Hidden=true", "ReadOnly=true", "Flags=256", "UserFlags=48"}));

  ZdField reread;
  reread.Read(0, written, nullptr);
  EXPECT_EQ(reread.GetSystemFlags(), 0x109u);
  EXPECT_EQ(reread.GetUserFlags(), 0x30u);
  EXPECT_TRUE(reread.GetHidden());
}

TEST_F(ZdFieldTest, FileFlagTypesHoldSmallNumbersAndSingleBits) {
  // A flag type's mask may span several bits or one. For file flags 0x21, Level's mask 0x30 keeps
  // 0x20, written shifted down as 2, and Key's single bit 0x01 is written as "true".
  ZdFlagType level("Level", "Nesting level", 0x30, false);
  ZdFlagType key("Key", "Part of the key", 0x01, false);
  ZdFileFlagTypes fileFlags;
  fileFlags.push_back(&level);
  fileFlags.push_back(&key);

  ZdField field("Code", 0, 'I', 4, 0, -1);
  field.SetFileFlags(0x21);
  ZdIniSection written("[Field1]");
  field.Write(written, &fileFlags);
  EXPECT_STREQ(written.GetString("Level", ""), "2");
  EXPECT_STREQ(written.GetString("Key", ""), "true");

  ZdField reread;
  reread.Read(0, written, &fileFlags);
  EXPECT_EQ(reread.GetFileFlags(), 0x21u);
  // Without the file's flag types the file flags are not touched.
  reread.SetFileFlags(7);
  reread.Read(0, written, nullptr);
  EXPECT_EQ(reread.GetFileFlags(), 7u);
}

TEST_F(ZdFieldTest, DisplayFilterComesFromTheFactoryAndWritesItsKeys) {
  ZdField field;
  // FilterType 3 makes the factory build a number filter, which reads its own keys from the same
  // section: one decimal place and the prefix.
  field.Read(0, SectionOf({"Type=N", "FilterType=3", "Number Of Decimal Places=1", "Prefix=$"}), nullptr);
  ASSERT_NE(field.GetFilter(), nullptr);
  EXPECT_EQ(field.GetFilter()->GetType(), ZdNumberFilterType);
  EXPECT_EQ(field.GetFormatOption(), ZdField::kDisplayFilter);
  EXPECT_EQ(static_cast<const ZdNumberFilter*>(field.GetFilter())->GetDecimals(), 1);

  ZdIniSection written("[Field1]");
  // Write stores the filter type, FormatOption 2 for a display filter, and the filter's own keys
  // such as Prefix.
  field.Write(written, nullptr);
  EXPECT_STREQ(written.GetString("FilterType", ""), "3");
  EXPECT_STREQ(written.GetString("FormatOption", ""), "2");
  EXPECT_STREQ(written.GetString("Prefix", ""), "$");
  ZdField reread;
  reread.Read(0, written, nullptr);
  EXPECT_EQ(reread.GetFilter()->GetType(), ZdNumberFilterType);

  // FilterType 1 is "no filter".
  field.Read(0, SectionOf({"Type=N", "FilterType=1"}), nullptr);
  EXPECT_EQ(field.GetFilter(), nullptr);
}

TEST_F(ZdFieldTest, SetFormatWithoutFilterDropsTheFilter) {
  ZdField field;
  field.Read(0, SectionOf({"Type=N", "FilterType=3"}), nullptr);
  // Choosing the display-filter option without a filter removes the filter read before while
  // keeping the option.
  field.SetFormat(ZdField::kDisplayFilter, "", nullptr);
  EXPECT_EQ(field.GetFilter(), nullptr);
  EXPECT_EQ(field.GetFormatOption(), ZdField::kDisplayFilter);
}

TEST_F(ZdFieldTest, FormatNamesNeedAFormatLibrary) {
  ZdField field;
  // The format name is stored even though the installed library has no dictionary defining it.
  // With no library installed, Read is refused.
  field.Read(0, SectionOf({"Type=I", "Format=Sex"}), nullptr);
  EXPECT_EQ(field.GetFormatOption(), ZdField::kValueFormat);
  EXPECT_STREQ(field.GetFormatName(), "Sex");
  EXPECT_EQ(field.GetFormat(), nullptr);  // the library holds no dictionary

  ZdClearFormatLibrary();
  ZdField other;
  EXPECT_EQ(ErrorOf([&] { other.Read(0, SectionOf({"Type=I", "Format=Sex"}), nullptr); }), "No format library set");
}

TEST_F(ZdFieldTest, FormatIsLookedUpByNameAndTypeInTheOwnersLibrary) {
  testsupport::TempDir dir;
  const std::string dictionary = dir.file("formats.fmt");
  testsupport::WriteFile(dictionary, "[Format=Sex]\r\n1=Male\r\n2=Female\r\n");

  ZdField field;
  field.Read(0, SectionOf({"Type=I", "Format=Sex"}), nullptr);
  // After a dictionary with "[Format=Sex]" is added, GetFormat finds the two-line format, and a
  // second call returns the same pointer.
  ASSERT_TRUE(ZdGetCurrentFormatLib()->AddDictionary(dictionary.c_str()));
  ZdFormat* format = field.GetFormat();
  ASSERT_NE(format, nullptr);
  EXPECT_EQ(format->GetNumLines(), 2);
  EXPECT_EQ(field.GetFormat(), format);  // cached

  // An owner's library takes the place of the current one.
  struct Owner : ZdFieldOwner {
    ZdFormatLib library;
    ZdFormatLib* GetFormatLib() override { return &library; }
  } owner;
  ZdField owned;
  owned.Read(0, SectionOf({"Type=I", "Format=Sex"}), nullptr);
  // With an owner attached, its empty library is used, so GetFormat finds nothing although the
  // current library has "Sex".
  owned.SetFile(&owner);
  EXPECT_EQ(owned.GetFormatLib(), &owner.library);
  EXPECT_EQ(owned.GetFormat(), nullptr);
}

TEST_F(ZdFieldTest, OwnedFormatIsClonedWithTheField) {
  ZdFormat format;
  format.SetName("Answer");
  format.AddLine("1", "Yes");
  ZdField field("Answer", 2, 'I', 4, 0, -1);
  // SetFormat keeps a copy, not the given object. Setting the field's own format again must leave
  // it with its one line.
  field.SetFormat(format);
  EXPECT_EQ(field.GetFormatOption(), ZdField::kValueFormat);
  EXPECT_STREQ(field.GetFormatName(), "Answer");
  ASSERT_NE(field.GetFormat(), nullptr);
  EXPECT_NE(field.GetFormat(), &format);
  field.SetFormat(*field.GetFormat());  // its own format again
  EXPECT_EQ(field.GetFormat()->GetNumLines(), 1);

  // Clone copies the format too, so the clone and the original own separate formats with the same
  // lines.
  const std::unique_ptr<ZdField> copy(field.Clone());
  ASSERT_NE(copy->GetFormat(), nullptr);
  EXPECT_NE(copy->GetFormat(), field.GetFormat());
  EXPECT_STREQ(copy->GetFormat()->GetLineLabel(0), "Yes");
}

TEST_F(ZdFieldTest, CopyTakesEveryAttribute) {
  ZdField field;
  field.Read(7, SectionOf({"FieldName=Age", "Type=S", "Length=2", "ByteOffset=9", "Precision=1",
                           "Description=Age in years", "Index=2", "UseInverseIndex=false", "UserDefined=u",
                           "Category=4", "Hidden=true", "UserFlags=64", "FilterType=3"}),
             nullptr);
  struct Owner : ZdFieldOwner {
    ZdFormatLib* GetFormatLib() override { return nullptr; }
  } owner;
  field.SetFile(&owner);
  field.SetFileFlags(0x20);

  // The copy writes the same keys and keeps the number, owner and file flags. It builds its own
  // filter of the same type rather than sharing the original's.
  const ZdField copy(field);
  ZdIniSection a("[Field1]"), b("[Field1]");
  field.Write(a, nullptr);
  copy.Write(b, nullptr);
  EXPECT_EQ(LinesOf(a), LinesOf(b));
  EXPECT_EQ(copy.GetNumber(), 7);
  EXPECT_EQ(copy.GetFile(), &owner);
  EXPECT_EQ(copy.GetFileFlags(), 0x20u);
  EXPECT_NE(copy.GetFilter(), field.GetFilter());
  EXPECT_EQ(copy.GetFilter()->GetType(), ZdNumberFilterType);
}

TEST_F(ZdFieldTest, MappedFieldReadsItsOwnKeysAndWritesOnlyNameAndTarget) {
  const ZdIniSection target = SectionOf({"FieldName=Energy", "Type=N", "Length=8", "Category=2", "FilterType=3"});
  const ZdIniSection own = SectionOf({"FieldName=kJ", "MappedTo=Energy", "Hidden=true", "Format=Sex"});
  ZdField field;
  field.Read(0, target, nullptr);
  // The mapped section is laid over what Read took from the target. Number, name, MappedTo, Hidden
  // and Format come from the mapped section; type, length and category stay. Its Format replaces
  // the target's filter.
  field.ReadMappedField(5, own);
  EXPECT_EQ(field.GetNumber(), 5);
  EXPECT_STREQ(field.GetName(), "kJ");
  EXPECT_STREQ(field.GetMappedTo(), "Energy");
  EXPECT_TRUE(field.GetIsMapped());
  EXPECT_TRUE(field.GetHidden());
  EXPECT_EQ(field.GetCategory(), 2);  // taken from the field it maps to
  EXPECT_EQ(field.GetType(), 'N');
  EXPECT_EQ(field.GetLength(), 8);
  EXPECT_EQ(field.GetFilter(), nullptr);  // its own Format replaced the filter
  EXPECT_EQ(field.GetFormatOption(), ZdField::kValueFormat);

  ZdIniSection written("[Field6]");
  field.Write(written, nullptr);
  // A mapped field writes only its name and its target; the rest comes from the field it maps to.
  EXPECT_EQ(LinesOf(written), (Lines{"FieldName=kJ", "MappedTo=Energy"}));

  // A filter and a format in the mapped section are refused just as for a plain field.
  EXPECT_EQ(ErrorOf([&] { field.ReadMappedField(5, SectionOf({"MappedTo=Energy", "Format=A", "FilterType=2"})); }),
            "Field 5 can not be both filtered and formatted.");
}

TEST_F(ZdFieldTest, WriteRemovesTextKeysThatBecameEmpty) {
  ZdIniSection section = SectionOf({"FieldName=Old", "Description=old text", "Type=A", "Length=3"});
  ZdField field;
  field.Read(0, section, nullptr);
  field.SetName("New");
  field.Write(section, nullptr);
  EXPECT_EQ(section.FindKey("Description"), -1);
  EXPECT_STREQ(section.GetString("FieldName", ""), "New");
}

}  // namespace
