// The analysis window's checks of its entries before Execute, Report Options and Save, the copying of
// the entries into the session, and the names of the optional outputs; no window is needed.
#pragma once

#include <functional>
#include <string>

#include "ZdString.h"

class TorvSession;

// What the analysis window holds: the four file names as typed and the three
// optional outputs.
struct quMainEntries {
  std::string questFile;
  std::string qddFile;
  std::string dbFile;
  std::string resultsFile;
  bool report = false;
  bool detail = false;
  bool exclusions = false;
};

// The output of one kind ("detail", "report", "exclusions") beside the results file: the results name,
// deblanked, with its last "results.txt" (in any case) replaced by kind + ".txt", made absolute. A
// results name without that suffix keeps its whole name and gets "." + kind + ".txt" appended, so no
// output ever takes the results file's own name. Empty for an empty results name.
std::string quOutputName(const char* resultsText, const char* kind);

// The name chosen for a results file, deblanked, with every "results.results" reduced to "results"
// and the suffix written "results.txt"; false when it does not end with "results.txt" (in any case).
bool quResultsFileName(const char* chosen, std::string& name);

class quMainChecks {
public:
  // Modes of CheckControls and SetSessionVars.
  enum Mode : int { Execute = 0, ReportOptions = 1, Save = 2 };

  explicit quMainChecks(TorvSession& session) : session_(session) {}

  // The edit holds more than blanks (blanks alone are written back as an empty text); a name is kept as
  // typed.
  bool IsSpecified(std::string& text, const char* name, bool show, int mode) const;
  // The edit names an existing file, as the system reads the name (blanks around it are part of it), that
  // this account may read (but for Save, which only keeps the name); the box of a refusal names the file, says
  // what stands under the name (nothing, a folder, a link to nothing, a file this account may not read, or
  // the system's reason) and what to do.
  bool FileExists(std::string& text, const char* name, bool show, int mode) const;
  // The file can be written: an existing one opens for reading and writing; for a missing one its folder
  // takes a new file. No name is made or removed (quRunOutputs::CheckWritable).
  bool CanWriteFile(const char* path, const char* name, bool show) const;
  bool CheckControls(int mode, bool show, quMainEntries& entries);
  // A foods database picked with Browse, checked as Execute checks the database (FileExists, then the
  // analysis's reading of it): one that is no file to read, or that the analysis refuses, is told in the box
  // Execute gives the same name, and false. The session's database is the name as picked, either way.
  bool CheckPickedDatabase(std::string name);
  // CheckControls, then the entries go into the session (with the session file name when one is given);
  // the Recommendations INI is checked in mode 0 when reports are wanted and always in mode 1.
  bool SetSessionVars(int mode, const char* sessionFileName, quMainEntries& entries);
  // The Recommendations INI named in the settings exists; the session's report definition is ready: made
  // when the session has none, else following the database named and the Recommendations file by name (the
  // run's readings within a run), refusing rows whose nutrient the database lacks (unless followDatabase is
  // false, for a definition about to be made anew). For Report Options the definition is left as it is: the
  // dialog works on a copy of it (quReportOptionsCopy), and the session takes that copy only on OK.
  bool CheckRecommendations(bool followDatabase = true, bool forReportOptions = false);

  const ZdString& RecommendFile() const { return sRecommendFile; }

  // Offers the Preferences dialog when the settings name no Recommendations INI; true when the person
  // confirmed it. Without it the check fails at once.
  std::function<bool()> OfferPreferences;

private:
  bool SessionVars(int mode, const char* sessionFileName, quMainEntries& entries);
  // The session's foods database is one the analysis reads; else its refusal is shown (when show) and false.
  bool DatabaseValid(bool show) const;

  TorvSession& session_;
  ZdString sRecommendFile;
};
