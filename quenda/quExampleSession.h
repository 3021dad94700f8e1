// The example study's session file, written for the folder the study was copied to (a session names its
// files by absolute path), so that a new user opens it and runs Execute at once.
#pragma once

#include <string>

class TReportDat;

// The session file's name inside the study's folder.
inline constexpr const char* kExampleSessionName = "example.qus";

// Writes <folder>/example.qus naming the study's data file (example.dat), data dictionary (example.qdd)
// and foods database (foods.csv) in that folder, the results file example.results.txt beside them and,
// wanted, the respondent report, detail and exclusions files under the names Execute gives them; the
// report layout is the example's own (quExampleReportLayout) with the texts of the folder's
// recommendations file (recommend.ini). An existing session
// file is never replaced. Returns the session file's absolute path. Throws ZdException when the folder
// or one of the study's files is missing or the session file already exists.
std::string quWriteExampleSession(const char* folder);

// The example's report layout, its rows named by nutrient so that they do not depend on where a column
// lies in foods.csv: the daily table lists every nutrient of the example (Energy to Cholesterol, not the
// serving weight), the percent table the share of energy from protein, carbohydrate, fat and alcohol, and
// the food-group table is left out (the example's database has no food-group columns). The introduction
// and closing lines stay as they are; a name the database lacks adds no row. The report's nutrient names
// and recommendations must be loaded (TorvSession::CreateReportDat).
void quExampleReportLayout(TReportDat& report);

// A person's first start of the analysis program (no settings of it yet), as scripts/first-start does it:
// the example study in examplesFolder (example.qdd, foods.csv, example.dat, recommend.ini, README.md) is
// copied to a folder of the person's own, $XDG_DATA_HOME/Quenda/examples (by default
// ~/.local/share/Quenda/examples; a file already there is kept), its session is written there, and the
// settings name the study's data dictionary, foods database, recommendations file and folder, and the
// session as the first recent session (File > 1). Returns the study's folder; empty, with nothing done,
// when the program has settings already or examplesFolder lacks the study. A failure of the copy or of the
// settings is a ZdException (no settings are then written, so the program asks as on any first start).
std::string quSetUpFirstStart(const char* examplesFolder);

// The folder the example study is copied to: $XDG_DATA_HOME (when absolute, else ~/.local/share) +
// "/Quenda/examples"; empty when neither that nor $HOME is known.
std::string quExampleStudyFolder();
