// For the editor's tests: what tells two dictionaries apart, section by section and key by key, as short
// readable lines; and small dictionaries written into a temporary folder and opened as the editor opens
// its dictionary.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "ZdIniFile.h"

// The differences of after against before, one line each. Sections without lines count as absent (they are
// never written), names and keys compare without regard to case, values exactly, and the order of sections
// and keys carries no meaning. Lines, in the order of after's sections and then of before's:
//   "renamed [Food Question3] to [Food Question4]"  a section whose lines moved unchanged to a new name
//   "added [Food Question2]"                          a section only after holds
//   "removed [Single Supplement2]"                    a section only before holds
//   "[Questionnaire] Number of Food Questions: 3 -> 4"  a key whose value changed
//   "[Sex] added Is Question=false" / "[Sex] removed Male Code=1"
std::vector<std::string> DiffSections(ZdIniFile& before, ZdIniFile& after);

// The lines of one section as "key=value" texts, in order (for expected sections in a test).
std::vector<std::string> SectionLines(ZdIniFile& qdd, const char* name);

// A dictionary written by the test into a temporary folder and opened with every section loaded, as the
// editor opens one; Original() is a second, untouched copy of the same text to diff against.
class TestDictionary {
public:
  explicit TestDictionary(const std::string& text);

  ZdIniFile& qdd() { return *qdd_; }
  ZdIniFile* get() { return qdd_.get(); }
  ZdIniFile& Original() { return *original_; }
  const std::string& Path() const { return path_; }
  // The differences of the dictionary against the text it was opened from.
  std::vector<std::string> Diff() { return DiffSections(*original_, *qdd_); }
  // Writes the dictionary to its file and opens it again from there.
  void WriteAndReopen();

private:
  testsupport::TempDir dir_;
  std::string path_;
  std::unique_ptr<ZdIniFile> qdd_;
  std::unique_ptr<ZdIniFile> original_;
};
