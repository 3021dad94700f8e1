// One version of an input of INI form (the data dictionary, the Recommendations file): its bytes read whole
// from one open, checked for what the INI reader would misread, and its sections read from those bytes by the
// library's INI reader. A rename of a new version over the file, or a change of it, after the reading is not
// seen, so every step of one run that reads the same reading reads one version. And the rule by which every
// reader of a data dictionary (the engine, the check before a run, the dictionary dump, the editor) reads its
// numbers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "orvUtil.h"

class ZdIniFile;
class ZdIniSection;
struct orvDbReading;

struct orvIniReading {
  // The file the reading was made of.
  std::string path;
  // Its sections as read (an unbound file: nothing of it reaches a disk). Readers that change what they are
  // given (asking for a missing section adds it) work on a Clone.
  std::shared_ptr<const ZdIniFile> sections;

  // Reads the file: the library's error for a file that cannot be read, and orvCheckIniText's refusals.
  static std::shared_ptr<const orvIniReading> Read(const char* path, bool dictionary = false);
  // Read, or for a file that does not exist a reading without sections.
  static std::shared_ptr<const orvIniReading> ReadIfAny(const char* path);
  // Reads a data dictionary: Read, then its numbers checked (orvCheckQddNumbers).
  static std::shared_ptr<const orvIniReading> ReadDictionary(const char* path);
};

// The readings of a run's inputs that a step of the run made before: every later step reads these versions
// rather than the files. A reading not given is made by the step that needs it.
struct orvRunReadings {
  std::shared_ptr<const orvDbReading> database;
  std::shared_ptr<const orvIniReading> dictionary;
  std::shared_ptr<const orvIniReading> recommendations;

  orvRunReadings() = default;
  // The foods database's reading alone.
  orvRunReadings(std::shared_ptr<const orvDbReading> databaseReading) : database(std::move(databaseReading)) {}
  orvRunReadings(std::shared_ptr<const orvDbReading> databaseReading,
                 std::shared_ptr<const orvIniReading> dictionaryReading,
                 std::shared_ptr<const orvIniReading> recommendationsReading)
      : database(std::move(databaseReading)),
        dictionary(std::move(dictionaryReading)),
        recommendations(std::move(recommendationsReading)) {}
};

// Refuses the bytes of an INI-form file where the INI reader would read something other than they say: a NUL
// byte (which would cut the line there), named by its line, section and key, and a carriage return not followed
// by a line feed (lines ended by CR alone), named by its line. Each refusal names the file; for a data
// dictionary it is an orvINIException (naming the section where there is one), else a ZdException.
void orvCheckIniText(std::string_view bytes, const char* path, bool dictionary = false);

// How a value of a data dictionary's number key reads, by the one rule of every reader (the engine's loads, the
// check before a run, the dictionary dump, the editor): blanks (bytes 0 to 32) around it aside, an optional minus
// sign and decimal digits, or "0x" and hexadecimal digits (a 32-bit pattern: 0xffffffff is -1), within -32768 to
// 32767, the range every dictionary number is kept in. Empty is a missing value; anything else ("0X14", "1O",
// "5x", 65556) is no number.
enum class orvQddNumber { Valid, Empty, Invalid };
orvQddNumber orvReadQddNumber(std::string_view value, int16_t& number) noexcept;

// The refusal of a dictionary number that is no number, as every reader words it: "Section [<section>], key
// "<key>": "<value>" is not a whole number from -32768 to 32767." (the section given without its brackets).
std::string orvQddNumberRefusal(std::string_view section, std::string_view key, std::string_view value);

// Whether the dictionary reads the key's value as a whole number (a count, a column, a length, a code, a
// format's or a food's number) in a section of that name (with its brackets).
bool orvIsQddNumberKey(std::string_view section, std::string_view key);

// A dictionary's number key as the engine reads it: the default when the key is missing or empty, else its value by
// orvReadQddNumber; a value that is no number is refused (orvQddNumberException, naming the section and the key).
int16_t orvGetQddNumber(const ZdIniSection& section, const char* key, int16_t defaultValue);

// The refusal of orvGetQddNumber; the dictionary that reads the section adds its file (orvNameQddFile).
class orvQddNumberException : public orvINIException {
public:
  using orvINIException::orvINIException;
};
// Adds "\nFile:  <path>" to a refusal of orvGetQddNumber.
void orvNameQddFile(orvQddNumberException& e, const std::string& path);

// Whether the dictionary reads the key's value as a decimal number (a frequency's times, a proportion) in a
// section of that name (with its brackets); and the refusal of a value that is none: "Section [<section>], key
// "<key>": "<value>" is not a decimal number.".
bool orvIsQddDecimalKey(std::string_view section, std::string_view key);
std::string orvQddDecimalRefusal(std::string_view section, std::string_view key, std::string_view value);

// A dictionary's decimal key as the engine reads it: the default when the key is missing or empty, else its value
// by the strict decimal rule; a value that is no decimal number is refused (orvQddNumberException with
// orvQddDecimalRefusal, naming the section and the key).
double orvGetQddDecimal(const ZdIniSection& section, const char* key, double defaultValue);

// The refusal of a numbered key that a count asks for and the section lacks: "Section [<section>], key
// "<key>" is missing: "<count key>" is <count>, and every key it counts must be given.".
std::string orvQddMissingKeyRefusal(std::string_view section, std::string_view key, std::string_view countKey,
                                    int32_t count);
// The engine's refusal of such a key (orvQddNumberException, naming the section and the key) when the section
// lacks it or gives it empty.
void orvRequireQddKey(const ZdIniSection& section, const char* key, const char* countKey, int32_t count);

// Refuses a data dictionary whose numbers the readers would misread, as an orvINIException naming the file, the
// section and the key: a number key (orvIsQddNumberKey) whose value is no number (orvReadQddNumber), a decimal key
// (orvIsQddDecimalKey) whose value is no decimal number, a field ("Start Column" and "Length", "Frequency Column"
// and "Frequency Length") that ends beyond column 32767, and a numbered key that its count asks for and the
// section lacks ("List<i>" of a food group's "Number of Lists", "Prop Column<i>" of a food type question's "Num
// Prop Questions"), a count of [Questionnaire] ("Number of ...") below 0, and a question that reads a column past
// the record's length ([Line Format] "Length"), naming the question, its column and the length.
void orvCheckQddNumbers(const ZdIniFile& qdd, const char* path);
// The part of orvCheckQddNumbers that the engine's load makes itself (the loaders refuse the other values with
// their own messages): the fields, the keys a count asks for, the counts of [Questionnaire], none below 0, and the
// columns within the record.
void orvCheckQddFields(const ZdIniFile& qdd, const char* path);

// A refusal of a data dictionary's load told as the dictionary's fault: an orvINIException as it is, any other
// ZdException (a record's kind raised where no record is read yet, or the library's) as an orvINIException with
// its message and call path. An orvException, which carries its own caption, is not one.
orvINIException orvAsQddRefusal(const ZdException& e);

// Runs one section's load: a refusal that names no section is given this one, and whatever kind it came as
// leaves as an orvINIException (orvAsQddRefusal), so that it is shown as the dictionary's.
template <class F>
auto orvInQddSection(const std::string& section, F&& body) -> decltype(body()) {
  try {
    return body();
  } catch (orvINIException& e) {
    if (!*e.GetSectionName()) e.SetSectionName(section.c_str());
    throw;
  } catch (orvException&) {
    throw;
  } catch (ZdException& e) {
    orvINIException refusal = orvAsQddRefusal(e);
    refusal.SetSectionName(section.c_str());
    throw refusal;
  }
}

// Names the dictionary's file in a refusal of its load ("\nFile:  <path>" after the message), unless the message
// names it already.
void orvNameQddRefusal(ZdException& e, const std::string& path);
