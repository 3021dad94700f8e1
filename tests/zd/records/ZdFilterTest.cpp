// The filter factory, the string filter's picture language, syntax check, keys and stream form, and
// the stream and key round trips of every filter type.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "ZdDateFilter.h"
#include "ZdException.h"
#include "ZdFilter.h"
#include "ZdFilterTestSupport.h"
#include "ZdIniFile.h"
#include "ZdNumberFilter.h"
#include "ZdRaised.h"
#include "ZdString.h"
#include "ZdTimeFilter.h"

using filtertest::Bytes;

namespace {

// The code of the ZdStringException f raises; -1 for a plain ZdException, 0 for none.
template <class F>
std::pair<std::string, int> StringErrorOf(F&& f) {
  // The ZdStringException handler comes first so that its own code is reported; any other
  // ZdException gives -1, which lets a test tell a mismatch (for example code 7) from left-over
  // input (-1).
  try {
    f();
  } catch (const ZdStringException& e) {
    return {e.GetErrorMessage(), e.GetCode()};
  } catch (const ZdException& e) {
    return {e.GetErrorMessage(), -1};
  }
  // This is reached only when f returns normally, so code 0 stands for success, as the
  // syntax-check table expects.
  return {"<no exception>", 0};
}

// SetPictureString runs the syntax check, so a broken picture raises here rather than at filtering
// time. The missing string defaults to empty, and an empty value then filters to an empty text.
ZdStringFilter Picture(const char* picture, const char* missing = "") {
  ZdStringFilter filter;
  filter.SetPictureString(picture);
  filter.SetMissingString(missing);
  return filter;
}

// The value is filtered in place in a ZdString and copied out to std::string, so the result stays
// valid after the local goes away.
std::string Filtered(const ZdStringFilter& filter, const char* text) {
  ZdString value(text);
  filter.FilterValue(value);
  return value.GetCString();
}

std::string Unfiltered(const ZdStringFilter& filter, const char* text) {
  ZdString value(text);
  filter.UnfilterValue(value);
  return value.GetCString();
}

// Type codes 2 to 5 give the string, number, date and time filters, and each Clone keeps the code.
// Code 1 gives a null pointer without raising. A date filter made by the factory has an empty
// format.
TEST(ZdFilterFactory, InstantiatesOneFilterPerTypeCode) {
  EXPECT_EQ(ZdFilter::Instantiate(1), nullptr);
  for (int type = 2; type <= 5; ++type) {
    auto filter = ZdFilter::Instantiate(type);
    ASSERT_NE(filter, nullptr) << type;
    EXPECT_EQ(filter->GetType(), type);
    EXPECT_EQ(filter->Clone()->GetType(), type);
  }
  EXPECT_NE(dynamic_cast<ZdStringFilter*>(ZdFilter::Instantiate(2).get()), nullptr);
  EXPECT_NE(dynamic_cast<ZdNumberFilter*>(ZdFilter::Instantiate(3).get()), nullptr);
  auto date = ZdFilter::Instantiate(4);
  ASSERT_NE(dynamic_cast<ZdDateFilter*>(date.get()), nullptr);
  EXPECT_STREQ(static_cast<ZdDateFilter&>(*date).GetFormat(), "");
  EXPECT_NE(dynamic_cast<ZdTimeFilter*>(ZdFilter::Instantiate(5).get()), nullptr);
}

// Codes outside 1 to 5 raise, and the message names the code. The raise names ZdField as its class
// and Instantiate as its only call-path entry.
TEST(ZdFilterFactory, RefusesUnknownTypeCodes) {
  for (int type : {0, 6, -1}) {
    const auto r = RaisedBy([&] { ZdFilter::Instantiate(type); });
    EXPECT_EQ(r.message, "Unknown filter type " + std::to_string(type));
    EXPECT_EQ(r.className, "ZdField");
    EXPECT_EQ(r.callpath, "Instantiate() of ZdFilter");
  }
}

// stored is the raw value and displayed its filtered form; the same rows are read in both
// directions.
struct PictureCase {
  const char* picture;
  const char* stored;
  const char* displayed;
};

TEST(ZdStringFilter, FiltersAndUnfiltersThroughThePicture) {
  // '###[-####]' shows seven digits as '123-4567' but three as plain '123', so the bracketed part
  // is dropped when no input is left for it. '&*?' shows 'smith' as 'Smith', and '!@;##' shows
  // 'ab7' as 'Ab#7', where ';' makes the following '#' a literal.
  const PictureCase cases[] = {
      {"(###) ###-####", "1234567890", "(123) 456-7890"},
      {"###[-####]", "1234567", "123-4567"},
      {"###[-####]", "123", "123"},
      {"&*?", "smith", "Smith"},
      {"*0#", "5", "5"},
      {"*3{##-}", "123456", "12-34-56-"},
      {"!@;##", "ab7", "Ab#7"},
      {"#*#", "12345", "12345"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    const ZdStringFilter filter = Picture(c.picture);
    EXPECT_EQ(Filtered(filter, c.stored), c.displayed);
  }
  // Unfiltering takes what the picture characters took; '&' and '!' keep their input as it is.
  const PictureCase back[] = {
      {"(###) ###-####", "1234567890", "(123) 456-7890"},
      {"###[-####]", "123", "123"},
      {"###[-####]", "1234567", "123-4567"},
      {"&*?", "Smith", "Smith"},
      {"&*?", "smith", "smith"},
      {"###*-", "123", "123---"},
      {"*3{##-}", "123456", "12-34-56-"},
  };
  // Each back row is read in reverse: its displayed text must unfilter to its stored value.
  // '###*-' unfilters '123---' to '123', so all trailing repeats of the literal are consumed.
  for (const auto& c : back) {
    SCOPED_TRACE(c.picture);
    EXPECT_EQ(Unfiltered(Picture(c.picture), c.displayed), c.stored);
  }
}

// Filtering writes the repeated literal once ('123' gives '123-'), while unfiltering accepts any
// number of repeats, as '123---' shows in the previous test.
TEST(ZdStringFilter, WritesARepeatedLiteralOnceWhenTheInputIsUsedUp) {
  EXPECT_EQ(Filtered(Picture("###*-"), "123"), "123-");
}

// A finite repeat of a literal takes no input while filtering: however large its count, it stops once
// the text is as long as a field's longest value (65535 bytes), and small counts are written in full.
TEST(ZdStringFilter, ARepeatedLiteralNeverOutgrowsAFieldsLongestValue) {
  // length and last are checked apart from the content, so the 65535-byte results need no expected
  // string.
  const struct {
    const char* picture;
    const char* text;
    size_t length;   // of the filtered text
    char last;       // its last byte
  } cases[] = {
      {"#*3x", "5", 4, 'x'},
      {"#*65534x", "5", 65535, 'x'},
      {"#*99999999x", "5", 65535, 'x'},
      {"#*4294967295x", "5", 65535, 'x'},
  };
  // '#*3x' with '5' gives 4 bytes, one digit and three x. '#*65534x' gives 1 + 65534 = 65535
  // bytes, and larger counts, up to the 32-bit maximum, stop at the same 65535.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    const std::string shown = Filtered(Picture(c.picture), c.text);
    ASSERT_EQ(shown.size(), c.length);
    // The first byte is always the single digit taken by '#'.
    EXPECT_EQ(shown.front(), c.text[0]);
    EXPECT_EQ(shown.back(), c.last);
  }
  // With input left over the value is refused, as before, without first building a gigabyte of text.
  EXPECT_EQ(StringErrorOf([] { Filtered(Picture("*999999999x"), "abc"); }),
            std::make_pair(std::string("Filter Error"), -1));
  // An item that takes input runs out with the input, whatever the count.
  EXPECT_EQ(StringErrorOf([] { Filtered(Picture("*999999999{#-}"), "12"); }),
            std::make_pair(std::string("Filter Error"), 7));
}

// Code 7 marks filter input that runs out or does not fit its picture character ('12a', or '?##'
// given '123'). Code 8 marks an unfilter mismatch of a literal or a group. Left-over input is -1
// with the message 'Filter Error' even when unfiltering.
TEST(ZdStringFilter, FailsInputThatDoesNotMatch) {
  const struct {
    const char* picture;
    const char* text;
    bool unfilter;
    const char* message;
    int code;
  } cases[] = {
      {"&*?", "s", false, "Filter Error", 7},
      {"###", "12", false, "Filter Error", 7},
      {"###", "1234", false, "Filter Error", -1},
      {"###", "12a", false, "Filter Error", 7},
      {"?##", "123", false, "Filter Error", 7},
      // A repeated literal takes no input while filtering: more input would repeat it for ever.
      {"###*-", "1234", false, "Filter Error", 7},
      {"(###)", "(12)", true, "Unfilter Error", 8},
      {"(###)", "[123]", true, "Unfilter Error", 8},
      {"###", "1234", true, "Filter Error", -1},
      {"*3{##-}", "12-34-5", true, "Unfilter Error", 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.picture) + " / " + c.text);
    const ZdStringFilter filter = Picture(c.picture);
    ZdString value(c.text);
    // value is captured by reference so that the check after the call can see whether the failed
    // call changed it.
    const auto [message, code] = StringErrorOf([&] {
      if (c.unfilter)
        filter.UnfilterValue(value);
      else
        filter.FilterValue(value);
    });
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(code, c.code);
    // Every failure must leave both the text and the picture exactly as they were.
    EXPECT_STREQ(value.GetCString(), c.text) << "a failed call changes the text";
    EXPECT_STREQ(filter.GetPictureString(), c.picture);
  }
}

// The missing string is shown for an empty value and maps back to empty on unfiltering. A
// default-constructed filter has no picture, so it refuses '1' as left-over input (-1).
TEST(ZdStringFilter, ShowsTheMissingStringForAnEmptyValue) {
  const ZdStringFilter filter = Picture("###", "n/a");
  EXPECT_EQ(Filtered(filter, ""), "n/a");
  EXPECT_EQ(Unfiltered(filter, "n/a"), "");
  EXPECT_EQ(Filtered(Picture("###"), ""), "");
  // Without a picture every non-empty text is left over.
  EXPECT_EQ(StringErrorOf([] { Filtered(ZdStringFilter(), "1"); }), std::make_pair(std::string("Filter Error"), -1));
}

// Each picture comes with the code SyntaxCheck should raise, where 0 means accepted. For example,
// '*3{##-}-' passes but '*3{##-}##' fails with 6, and '[#][#]' fails with 5 even though a single
// bracket pair filters normally.
TEST(ZdStringFilter, SyntaxCheckRaisesTheFirstBrokenRule) {
  const std::pair<const char*, int> cases[] = {
      {"*3{##-}", 0}, {"*3{##-}-", 0}, {"*3{##-}##", 6}, {"##*#", 0}, {"#;", 4},  {"#,#", 2},
      {";,#", 0},     {"{}", 3},       {"}{", 3},        {"[]", 5},   {"[#][#]", 5}, {"]#[", 5},
      {"*{--}", 6},   {"##*", 6},      {"", 1},          {"{#", 3},   {"{]#}", 3},   {"*3{#[#]}", 6},
      {"*{#*#}", 6},  {"*2{#*3#}", 0}, {"*-#", 6},       {"#*-", 0},
  };
  // The messages are indexed by code, so entry 0 is an unused placeholder.
  const char* const messages[] = {"",
                                  "Empty picture string",
                                  "Unsupported option",
                                  "Invalid group syntax",
                                  "Invalid literal sequence",
                                  "Invalid optional syntax",
                                  "Invalid repeat syntax"};
  for (const auto& [picture, code] : cases) {
    SCOPED_TRACE(picture);
    const auto result = StringErrorOf([&] { ZdStringFilter::SyntaxCheck(picture); });
    // For a case that should pass, the stray message is printed if one is raised.
    if (code == 0)
      EXPECT_EQ(result.second, 0) << result.first;
    else
      EXPECT_EQ(result, std::make_pair(std::string(messages[code]), code));
  }
}

// A refused picture leaves the earlier one in place. The call path lists SyntaxCheck under
// SetPictureString, with the entries separated by "\r\n". Null arguments to either setter raise.
TEST(ZdStringFilter, KeepsItsPictureWhenANewOneIsRefused) {
  ZdStringFilter filter = Picture("###");
  const auto r = RaisedBy([&] { filter.SetPictureString("#,#"); });
  EXPECT_EQ(r.message, "Unsupported option");
  EXPECT_EQ(r.className, "ZdStringFilter");
  EXPECT_EQ(r.callpath, "SyntaxCheck() of ZdStringFilter\r\nSetPictureString of ZdStringFilter");
  EXPECT_STREQ(filter.GetPictureString(), "###");
  EXPECT_EQ(ErrorOf([&] { filter.SetPictureString(nullptr); }), "Null pointer passed in");
  EXPECT_EQ(ErrorOf([&] { filter.SetMissingString(nullptr); }), "Null pointer passed in");
}

// The clone keeps the picture and missing string it had when cloned, even after the original
// changes.
TEST(ZdStringFilter, CopiesAreIndependent) {
  ZdStringFilter original = Picture("(###)", "none");
  auto clone = original.Clone();
  original.SetPictureString("#");
  auto& copy = static_cast<ZdStringFilter&>(*clone);
  EXPECT_STREQ(copy.GetPictureString(), "(###)");
  EXPECT_STREQ(copy.GetMissingString(), "none");
}

// The getters' default "?" would show up if a key were absent, so these checks prove that each key
// was written.
TEST(ZdStringFilter, KeysRoundTripThroughAFieldSection) {
  ZdIniSection section("Field1");
  Picture("(###) ###-####", "unknown").Write(section);
  EXPECT_STREQ(section.GetString("Picture String Filter", "?"), "(###) ###-####");
  EXPECT_STREQ(section.GetString("Missing String", "?"), "unknown");

  ZdStringFilter read;
  read.Read(section);
  EXPECT_STREQ(read.GetPictureString(), "(###) ###-####");
  EXPECT_STREQ(read.GetMissingString(), "unknown");

  // An empty missing string is not written.
  ZdIniSection plain("Field2");
  Picture("#").Write(plain);
  // FindKey returns -1 for the absent key.
  EXPECT_EQ(plain.FindKey("Missing String"), -1);

  // A section without a picture has none to give.
  ZdIniSection none("Field3");
  // Read passes the section's picture through the syntax check, so a section without one raises
  // code 1.
  EXPECT_EQ(StringErrorOf([&] { ZdStringFilter().Read(none); }),
            std::make_pair(std::string("Empty picture string"), 1));
}

TEST(ZdStringFilter, StreamFormIsTypeHeaderAndTwoCountedTexts) {
  // The type code and the header are 4-byte little-endian values, and 0x92 0x01 is 402. Each text
  // is counted including its terminating zero, so 'N/A' has length 4. The missing string comes
  // before the picture.
  const std::string expected = Bytes({2, 0, 0, 0, 4, 0, 0, 0, 0x92, 0x01,    // type 2; header type 4, 402
                                      4, 0, 0, 0, 'N', '/', 'A', 0,          // missing string
                                      4, 0, 0, 0, '#', '#', '#', 0});        // picture
  EXPECT_EQ(filtertest::StreamBytes(Picture("###", "N/A")), expected);

  // Byte 8 is the low byte of 402, so 0x93 turns it into 403.
  std::string otherVersion = expected;
  otherVersion[8] = 0x93;
  // The blob skips the 4-byte type code, because Read starts at the header, just as ReadFilter
  // consumes the code itself before calling Read.
  ZdBlob blob(otherVersion.data() + 4, static_cast<int32_t>(otherVersion.size() - 4));
  ZdStringFilter filter;
  EXPECT_EQ(ErrorOf([&] { filter.Read(blob); }), "Invalid zdfilter header information");
}

// Every filter type: written to a stream through the base class, then read back by its type code; and
// written to a section, then read back by a fresh filter of its type.
TEST(ZdFilterRoundTrip, EveryTypeSurvivesItsStreamFormAndItsKeys) {
  // -12345.67 with one decimal, parentheses for negatives, thousand separators, a '$' prefix and a
  // ' net' suffix shows as '$(__12,345.7) net'. -1e30 shows the missing string '-'.
  ZdNumberFilter number;
  number.SetDecimals(1);
  number.SetNegativeSignPlacement(ZdNumberFilter::SignParenthesis);
  number.SetThousandSeparator(true);
  number.SetFixWidthVars(true, 8, ZdNumberFilter::FillLeft, '_');
  number.SetPrefixVars("$");
  number.SetSuffixVars(" net");
  number.SetMissingString("-");

  const ZdStringFilter text = Picture("(###) ###-####", "none");
  const ZdDateFilter date("%02d.%02m.%y");
  const ZdTimeFilter time("%02H:%02n");

  // What each filter shows, so that a filter read back can be compared with its original.
  auto show = [](const ZdFilter& f) -> std::string {
    // Each filter type is rendered by its own FilterValue, so two filters compare equal only if
    // their settings give the same output. The string case also filters an empty value to cover
    // the missing string.
    char buffer[64];
    switch (f.GetType()) {
      case ZdStringFilterType: {
        ZdString value("5551234567");
        static_cast<const ZdStringFilter&>(f).FilterValue(value);
        ZdString empty;
        static_cast<const ZdStringFilter&>(f).FilterValue(empty);
        return std::string(value.GetCString()) + "|" + empty.GetCString();
      }
      case ZdNumberFilterType: {
        const auto& n = static_cast<const ZdNumberFilter&>(f);
        std::string shown = n.FilterValue(buffer, sizeof buffer, -12345.67);
        return shown + "|" + n.FilterValue(buffer, sizeof buffer, -1e30);
      }
      case ZdDateFilterType:
        // '20050105' under '%02d.%02m.%y' shows as '05.01.2005', so %y prints all four digits of
        // the year here.
        return static_cast<const ZdDateFilter&>(f).FilterValue(buffer, sizeof buffer, "20050105");
      default:
        return static_cast<const ZdTimeFilter&>(f).FilterValue(buffer, sizeof buffer, "090502000");
    }
  };
  EXPECT_EQ(show(text), "(555) 123-4567|none");
  EXPECT_EQ(show(number), "$(__12,345.7) net|-");
  EXPECT_EQ(show(date), "05.01.2005");
  EXPECT_EQ(show(time), "09:05");

  // Each original goes through two paths: the stream, written through the base class and read back
  // by type code, and the keys, written to a section and read by a fresh instance from the
  // factory.
  for (const ZdFilter* original : {static_cast<const ZdFilter*>(&text), static_cast<const ZdFilter*>(&number),
                                   static_cast<const ZdFilter*>(&date), static_cast<const ZdFilter*>(&time)}) {
    SCOPED_TRACE(original->GetType());
    // ReadFilter also fails the test if the stream is not consumed to its end.
    auto streamed = filtertest::ReadFilter(filtertest::StreamBytes(*original));
    ASSERT_NE(streamed, nullptr);
    EXPECT_EQ(streamed->GetType(), original->GetType());
    EXPECT_EQ(show(*streamed), show(*original));

    ZdIniSection section("Field1");
    original->Write(section);
    auto keyed = ZdFilter::Instantiate(original->GetType());
    keyed->Read(section);
    EXPECT_EQ(show(*keyed), show(*original));
  }
}

}  // namespace
