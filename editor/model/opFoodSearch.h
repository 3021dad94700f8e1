// The food search over the pick list: the lines that hold every word a person typed, found through the
// query engine one word at a time, and the joining of several chosen lines into one selection text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ZdString.h"

// The one field of the pick list's structure file, which the search statements name.
inline constexpr const char* kPickListFieldName = "Food Id/Name";
// What joins several chosen lines in a selection text.
inline constexpr char kFoodLineSeparator = '~';

// The words a search text narrows by: the text split at runs of blanks (any byte 0 .. 32, so leading and
// trailing ones too), each word with its double quotes removed; a word that is left empty is dropped, as it
// would narrow nothing.
std::vector<std::string> opFoodSearchWords(std::string_view text);

// The statement that keeps the lines containing the word, without regard to case:
// "{Food Id/Name} & \"" + word + "\"" + CR LF. Inside double quotes the query language reads every byte up to
// the next double quote as the value, so a word of opFoodSearchWords (which holds neither a double quote nor
// a control byte) is always searched for as it stands: braces, backslashes, apostrophes, commas, hyphens,
// parentheses and keywords mean nothing there.
std::string opFoodSearchStatement(std::string_view word);

// The lines of the pick list (without their padding) that contain every word of text, compared without
// regard to case, in file order; every line, line 0 included, for a text without words. The pick list is
// opened read-only with its structure file and closed again before the call returns, whether the search
// succeeded or not.
std::vector<std::string> opSearchPickList(const char* pickListName, const char* structureName,
                                          std::string_view text);

// Appends the lines to a selection text, each one after a "~" unless the text was still empty:
// "001 Milk~003 Cheese".
ZdString& opJoinFoodLines(ZdString& selection, const std::vector<std::string>& lines);
