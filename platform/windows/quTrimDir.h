// The tidying of a folder typed into a field: the folder entries of the analysis program's and the
// database editor's preferences are stored this way.
#pragma once

#include <string>

// A folder entry with blanks and control characters removed at both ends and without trailing
// separators; "/" (the root) stays itself.
std::string quTrimDir(const char* text);
