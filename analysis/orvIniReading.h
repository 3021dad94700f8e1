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

// Refuses a data dictionary whose number key (orvIsQddNumberKey) holds a value that is no number
// (orvReadQddNumber): an orvINIException naming the file, the section and the key.
void orvCheckQddNumbers(const ZdIniFile& qdd, const char* path);
