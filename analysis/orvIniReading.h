// One version of an input of INI form (the data dictionary, the Recommendations file): its bytes read whole
// from one open, checked for what the INI reader would misread, and its sections read from those bytes by the
// library's INI reader. A rename of a new version over the file, or a change of it, after the reading is not
// seen, so every step of one run that reads the same reading reads one version. And the rule by which every
// reader of a data dictionary (the engine, the check before a run, the dictionary dump, the editor) reads its
// numbers.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

class ZdIniFile;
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

// Whether the dictionary reads the key's value as a whole number (a count, a column, a length, a code, a
// format's or a food's number).
bool orvIsQddNumberKey(std::string_view key);

// Refuses a data dictionary whose number key (orvIsQddNumberKey) holds a value that is not a whole number: an
// optional minus sign and decimal digits (or "0x" and hexadecimal digits, a 32-bit pattern), blanks around it
// aside, within 32 bits. An empty value is a missing one. The refusal, an orvINIException, names the file, the
// section and the key.
void orvCheckQddNumbers(const ZdIniFile& qdd, const char* path);
