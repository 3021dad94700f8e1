// The example study's session file, written for the folder the study was copied to (a session names its
// files by absolute path), so that a new user opens it and runs Execute at once.
#pragma once

#include <string>

// The session file's name inside the study's folder.
inline constexpr const char* kExampleSessionName = "example.qus";

// Writes <folder>/example.qus naming the study's data file (example.dat), data dictionary (example.qdd)
// and foods database (foods.csv) in that folder, the results file example.results.txt beside them and,
// wanted, the respondent report, detail and exclusions files under the names Execute gives them; the
// report layout is made from the folder's recommendations file (recommend.ini). An existing session
// file is never replaced. Returns the session file's absolute path. Throws ZdException when the folder
// or one of the study's files is missing or the session file already exists.
std::string quWriteExampleSession(const char* folder);
