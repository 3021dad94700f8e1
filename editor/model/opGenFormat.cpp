/*
 * Reads, writes and checks the five one-character codes of the dictionary's [Line Format] section,
 * and works out how many response codes a start code leaves for the frequency formats. Reading
 * falls back to each key's default when the section or the key is missing, so the checks see the
 * values the analysis would read. opVerifyGenFormats runs its checks in a fixed order: the codes
 * the frequency formats need against the start code's range, then the clash of a letter start code
 * with letter missing or error codes, then a trial TLineFormat::Set whose exception becomes the
 * refusal. The caller's opRefusal is filled only when a check fails.
 */
#include "opGenFormat.h"

#include <climits>
#include <cstring>

#include "ZdConvert.h"
#include "ZdException.h"
#include "ZdIniFile.h"
#include "opUtil.h"
#include "orvDataLine.h"
#include "orvUtil.h"

namespace {

// The unit name that opWriteGenFormats passes to its trace wrapper.
const char kUnit[] = "opGenFormat";
const char kLineFormat[] = "Line Format";

// The keys with their defaults, as the analysis reads them.
struct CodeKey {
  const char* key;
  const char* defaultCode;
};
constexpr CodeKey kStart{"Start Code", "0"};
constexpr CodeKey kMissing{"Missing Code", "M"};
constexpr CodeKey kError{"Error Code", "E"};
constexpr CodeKey kMarked{"Marked Code", "1"};
constexpr CodeKey kUnmarked{"UnMarked Code", "0"};

// A missing section gives the default without a lookup; a present section passes the default on to
// GetString for a missing key.
const char* ReadCode(const ZdIniSection* section, const CodeKey& code) {
  return section ? section->GetString(code.key, code.defaultCode) : code.defaultCode;
}

// The character the analysis takes for a field: its first, or the key's default when the field is empty
// (an empty field removes the key).
char EffectiveCode(const ZdString& field, const CodeKey& code) {
  // Example: an empty missing field gives 'M' and an empty start field gives '0', while "X" gives
  // 'X'; only the first character is ever tested.
  return field.IsEmpty() ? code.defaultCode[0] : field.GetCString()[0];
}

// A zero key adds nothing, so the refusal text then begins with " is not a valid..." instead of
// holding a NUL character.
ZdString KeyText(char key) {
  ZdString text;
  if (key != 0)
    text << key;
  return text;
}

}  // namespace

TGenFormatCodes opReadGenFormats(ZdIniFile& qdd) {
  const ZdIniSection* section = FindSection(qdd, kLineFormat);
  TGenFormatCodes codes;
  codes.start = ReadCode(section, kStart);
  codes.missing = ReadCode(section, kMissing);
  codes.error = ReadCode(section, kError);
  codes.filled = ReadCode(section, kMarked);
  codes.blank = ReadCode(section, kUnmarked);
  return codes;
}

void opWriteGenFormats(ZdIniFile& qdd, const TGenFormatCodes& codes) {
  // Every key is written on each call, so a field cleared in the form removes its key, and the
  // analysis's default then applies.
  ZdTraced("opWriteGenFormats", kUnit, [&] {
    ZdIniSection* section = qdd.GetSection(kLineFormat);
    // SetString with an empty text removes the key.
    section->SetString(kMissing.key, codes.missing);
    section->SetString(kError.key, codes.error);
    section->SetString(kMarked.key, codes.filled);
    section->SetString(kUnmarked.key, codes.blank);
    section->SetString(kStart.key, codes.start);
  });
}

bool opValidMissingErrorKey(char key) {
  static const char kPunctuation[] = "!@#$%^&*+_=-?><,. ";
  // The key != 0 test is needed because strchr also finds the terminating NUL, so without it a
  // zero key would pass as punctuation.
  return ZdIsAlpha(key) || key == '\b' || (key != 0 && std::strchr(kPunctuation, key) != nullptr);
}

bool opValidStartCodeKey(char key) { return ZdIsAlpha(key) || ZdIsDigit(key) || key == '\b'; }

ZdString opInvalidMissingErrorKeyText(char key) {
  ZdString text = KeyText(key);
  text << " is not a valid code for missing or error.\n" << "Letters, punctuation marks, and blank are valid.";
  return text;
}

ZdString opInvalidStartCodeKeyText(char key) {
  ZdString text = KeyText(key);
  text << " is not a valid Start Code.\n" << "Start Code must be a letter or a digit.";
  return text;
}

// A null or empty start code gives '0', the same default that kStart supplies when reading.
char opStartCharOf(const char* startCode) { return startCode && *startCode ? *startCode : '0'; }

char opStartCode(ZdIniFile& qdd) { return opStartCharOf(ReadCode(FindSection(qdd, kLineFormat), kStart)); }

// Any start that is neither a digit nor an upper-case letter gives 'z'; opVerifyNumCodes filters
// out non-letters before relying on this.
char opLastCode(char start) {
  if (ZdIsDigit(start))
    return '9';
  if (start >= 'A' && start <= 'Z')
    return 'Z';
  return 'z';
}

// Casting through unsigned char keeps characters above 127 from turning negative. Examples: '3'
// gives '9' - '3' + 1 = 7; 'A' and 'a' each give 26.
int32_t opAllowedCodes(char start) {
  return static_cast<int32_t>(static_cast<unsigned char>(opLastCode(start))) -
         static_cast<int32_t>(static_cast<unsigned char>(start)) + 1;
}

// Example: with start '0', a count of 9 gives next '9', which is allowed, while 10 is refused.
// With start '5', a count of 5 gives ':', which lies past '9', so a format already coded 5..9 is
// full.
bool opCanAddCode(char start, int32_t count) {
  if (count < 0)
    return false;
  const int32_t next = static_cast<unsigned char>(start) + count;
  if (ZdIsDigit(start))
    return count < 10 && next <= '9';
  if (start >= 'A' && start <= 'Z')
    return count < 26 && next <= 'Z';
  if (start >= 'a' && start <= 'z')
    return count < 26 && next <= 'z';
  return false;
}

// The text names the full range from the start code to its last code, together with missing and
// error as the only other codes.
opRefusal opCanNotAddCode(char start) {
  opRefusal refusal;
  refusal.caption = "Error: Can Not Add a Response Code";
  refusal.text << "The maximum number of codes are in use." << "\n"
               << "Start Code = " << start << ".  Therefore, the responses to this question must be coded as "
               << start << "-" << opLastCode(start) << ", missing, or error."
               << "\n\n"
               << "The Start Code, Missing Code, and Error Code are used for all Formatted Questions are set in "
                  "General Formats.";
  return refusal;
}

// The format count is capped at INT16_MAX so the loop stays bounded. A missing format section or
// key reads as -1, which never raises the result above 0.
int32_t opRequiredCodes(ZdIniFile& qdd) {
  const ZdIniSection* questionnaire = FindSection(qdd, "Questionnaire");
  int32_t formats = questionnaire ? questionnaire->GetInt("Number of Frequency Formats", 0) : 0;
  if (formats > INT16_MAX)
    formats = INT16_MAX;
  int32_t required = 0;
  for (int32_t n = 1; n <= formats; ++n) {
    const ZdIniSection* format = FindSection(qdd, NumberedKey("Frequency Format", n));
    const int32_t codes = format ? format->GetInt("Number of Codes", -1) : -1;
    if (codes > required)
      required = codes;
  }
  return required;
}

bool opVerifyNumCodes(ZdIniFile& qdd, char start, opRefusal& refusal) {
  return ZdTraced("VerifyNumCodes", "TformGenFormat", [&]() -> bool {
    // A start code that is neither a digit nor a letter opens no range of codes; the analysis's own check
    // refuses it.
    if (!ZdIsDigit(start) && !ZdIsAlpha(start))
      return true;
    // Example: start '5' allows 5 codes; if some format has 7 codes, the check is refused with
    // "7", "5" and the range "5-9".
    const int32_t allowed = opAllowedCodes(start);
    const int32_t required = opRequiredCodes(qdd);
    if (required <= allowed)
      return true;
    refusal.caption = "Error:  Start Code Incompatible with Existing Frequency Formats";
    // The text is cleared first because it is built by appending.
    refusal.text.Clear();
    refusal.text << "Based on frequency formats defined in this dictionary, " << required
                 << " codes are required.  The start code that you have specified only allows for " << allowed
                 << " valid codes:  " << start << "-" << opLastCode(start);
    return false;
  });
}

bool opVerifyGenFormats(ZdIniFile& qdd, const TGenFormatCodes& codes, opRefusal& refusal) {
  return ZdTraced("VerifyControls", "TformGenFormat", [&]() -> bool {
    // An empty start field is checked as '0', just as the analysis reads a missing key.
    const char start = opStartCharOf(codes.start);
    // The count check runs first, so its refusal takes precedence over the letter and analysis
    // checks below.
    if (!opVerifyNumCodes(qdd, start, refusal))
      return false;
    if (ZdIsAlpha(start) && (ZdIsAlpha(codes.missing.GetCString()[0]) || ZdIsAlpha(codes.error.GetCString()[0]))) {
      refusal.caption = "Error";
      refusal.text = "Start Code is a letter.  Therefore, the Missing and Error codes can not be letters.";
      return false;
    }
    // What the analysis will refuse when it reads the section, checked by the analysis's own reader.
    const ZdIniSection* section = FindSection(qdd, kLineFormat);
    // An out-of-range length becomes 0 before the int16_t cast, so the value cannot wrap.
    const int32_t length = section ? section->GetInt("Length", 0) : 0;
    try {
      TLineFormat format;
      // Set takes its arguments as error, missing, length, marked, unmarked, start, which is not
      // the order of the struct. Empty fields are tried as their defaults, because writing them
      // removes their keys.
      format.Set(EffectiveCode(codes.error, kError), EffectiveCode(codes.missing, kMissing),
                 static_cast<int16_t>(length < 0 || length > INT16_MAX ? 0 : length), EffectiveCode(codes.filled, kMarked),
                 EffectiveCode(codes.blank, kUnmarked), EffectiveCode(codes.start, kStart));
    } catch (orvINIException& e) {
      refusal.caption = "Error";
      // The analysis's own message is shown unchanged as the refusal text.
      refusal.text = e.GetErrorMessage();
      return false;
    }
    return true;
  });
}
