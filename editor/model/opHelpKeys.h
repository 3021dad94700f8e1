// Help by keyword: the keywords the editor's controls ask help for (F1), and the table in the help folder
// (keywords.ini, section [Keywords], keyword=page) that names the page of each keyword.
#pragma once

#include <cstdint>

#include "ZdString.h"

// The name of the keyword table in the help folder.
inline constexpr const char* kHelpKeywordTable = "keywords.ini";

// The keyword of a help code (3 "Database Variables", 5 "Vesk*Prep Main Screen", ...); null for a code
// that asks for nothing.
const char* opHelpKeyword(int32_t code);

// The page (a topic without ".htm") of a keyword: the table's entry for the keyword itself, else the first
// entry that begins with it, compared without regard to case. False when the table or the entry is missing.
bool opFindHelpTopic(const char* helpFolder, const char* keyword, ZdString& topic);
