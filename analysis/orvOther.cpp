/*
 * Reads an other question's settings from its ini section and, for each record, copies the
 * question's columns out of the data line unchanged. TOptions::GetSize returns the fixed
 * serving-size code only while that option is on. LoadIni checks and normalizes every value into
 * locals before it assigns any member, so a section it refuses leaves the question as it was.
 */
#include "orvOther.h"

#include <string_view>

#include "ZdIniFile.h"
#include "orvDataLine.h"
#include "orvFormats.h"
#include "orvUtil.h"

namespace {

const char kOtherClass[] = "TOtherQuestion";
const char kOptionsClass[] = "TOptions";

}  // namespace

void TOtherQuestion::LoadIni(const ZdIniSection* section) {
  ZdTraced("LoadIni()", kOtherClass, [&] {
    if (!section)
      ZdGenerateException("Invalid call to LoadIni", kOtherClass);
    ZdString description(section->GetString("Description", ""));
    description.Deblank();
    // Only the word true, in any case: yes and 1 do not switch the output on.
    ZdString output(section->GetString("Output", "false"));
    output.Deblank().ToLower();
    ZdString missing(section->GetString("Missing Format", "NONE"));
    missing.Deblank().ToUpper();
    if (missing.IsEmpty())
      ZdGenerateException("No missing format was given", kOtherClass);
    const int16_t start = GetQddShort(*section, "Start Column", -1);
    const int16_t length = GetQddShort(*section, "Length", -1);
    // A missing key reads as -1, so this one test refuses both an absent length and a zero or
    // negative one.
    if (length <= 0)
      ZdGenerateException("Length not given or is 0.", kOtherClass);

    std::string_view name(section->GetName());
    // The brackets are stripped only when both are present: "[Other Question2]" becomes "Other
    // Question2", while a bare "[" is kept as it stands.
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    sectionName_.Assign(name.data(), static_cast<uint32_t>(name.size()));
    description_ = std::move(description);
    output_ = output == "true";
    // The text was upper-cased above, so "zeroes" also selects orvMissingZeroes; the default
    // "NONE" and any unknown text become orvMissingNone.
    missingFormat_ = missing == "MISSINGCHAR" ? orvMissingChar : missing == "ZEROES" ? orvMissingZeroes : orvMissingNone;
    startColumn_ = start;
    length_ = length;
  });
}

void TOtherQuestion::GetOtherResponses(ZdString& response, const TDataLine& line) const {
  ZdTraced("GetOtherResponses()", kOtherClass, [&] {
    // The end column is counted wide so that a range running past 32767 is refused, not wrapped.
    const int32_t end = static_cast<int32_t>(startColumn_) + length_ - 1;
    if (end > INT16_MAX)
      ZdGenerateException("Invalid columns specified in request for substring.  Start = %d  End Column = %d",
                          "TDataLine", static_cast<int>(startColumn_), static_cast<int>(end));
    // The end column is inclusive: start 10 with length 5 gives end 14, which is five columns.
    response = line.GetSubStr(startColumn_, static_cast<int16_t>(end));
  });
}

int16_t TOptions::GetSize() const {
  return ZdTraced("GetSize", kOptionsClass, [&] {
    if (!fixedSize_)
      ZdGenerateException("Invalid call to GetSize().  Use specified serving size.", kOptionsClass);
    return fixedSizeCode_;
  });
}
