// The season formats of a dictionary as the seasons dialog edits them: the rows it lists, the checks of
// their proportions, writing them back with the renumbering that a deletion asks for, and the questions
// that use a season. No window: the dialogs show what these functions return.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ZdIniFile;

// One listed season: its description and proportion as text, and the number it had when the list was
// loaded ([Season Format<number>]), -1 for a season added since.
struct TSeasonRow {
  std::string description;
  std::string proportion;
  int32_t number = -1;
  // Counted by "Number of Season Formats" but without a section of its own in the dictionary.
  bool missing = false;
};

// The first seven seasons (the whole year and three pairs that share the year) can be edited but never
// deleted, and only the later ones have a description the dialog may change.
inline constexpr int32_t kFixedSeasons = 7;

// Season Format 1 .. "Number of Season Formats" (0 when missing): "Description" and "Proportion" (both
// empty when missing), numbered as loaded. Reading changes nothing in the dictionary.
std::vector<TSeasonRow> LoadSeasonRows(ZdIniFile* qdd);

// A proportion passes when its whole text, blanks around it aside, is a decimal number above 0 and at most 1.
bool CheckProportion(const char* text);

// The pairs of seasons 2 and 3, 4 and 5, 6 and 7 whose proportions do not add up to exactly 1, one line
// each: "<first>'s proportion + <second>'s proportion must equal 1.\n"; a row without a description is
// named by its section, and a pair with a row whose section is missing says which sections are missing
// ("[Season Format3] is missing from the dictionary; ..."). Only pairs whose two rows exist are checked; a
// text that is not a number counts as 0. Empty when every pair passes.
std::string Checkmatch(const std::vector<TSeasonRow>& rows);

// The rows WriteSeasons would write whose proportion fails CheckProportion, one line each: six blanks,
// the description, five blanks, the proportion and a line end. Empty when all pass.
std::string CheckProportions(const std::vector<TSeasonRow>& rows);

// Writes the rows as the dictionary's season formats: "Number of Season Formats" = the number of rows;
// each row from the second (and a first row added since loading) goes to [Season Format<i>] with its
// "Proportion", and with its "Description" from row 8 on and for rows added since loading; a row that
// moved up after a deletion takes the questions that use it along ("Season Format" renumbered);
// sections beyond the rows are deleted. The caller has checked the rows (Checkmatch, CheckProportions).
void WriteSeasons(ZdIniFile* qdd, const std::vector<TSeasonRow>& rows);

// The "Description" (default "None") of every section, in dictionary order, whose "Season Format" is the
// season's number. Nothing in the dictionary changes, nor its modified state.
std::vector<std::string> SeasonUsers(ZdIniFile* qdd, int32_t number);

// OK of the seasons dialog, without its boxes: the pairs must add up (else their warning, and the dialog
// stays open); an unchanged list closes at once; then every row to write must pass CheckProportion (else
// "The following proportions have to be between 0 and 1.\n\n" and the failing rows, and nothing is
// written); then WriteSeasons and the dialog closes.
struct TSeasonOk {
  bool close = false;
  std::string warning;  // the text of a box captioned "Warning", empty for none
};
TSeasonOk SeasonsOk(ZdIniFile* qdd, const std::vector<TSeasonRow>& rows, bool changed);

// Why the row (0-based) may not be deleted: the first seven never, a later one while questions use it
// (the text lists them). Empty when it may be.
std::string SeasonDeleteRefusal(ZdIniFile* qdd, const std::vector<TSeasonRow>& rows, size_t row);

// Whether a description (compared without surrounding blanks and without regard to case) is already
// another row's, or the "Description" of a section of the dictionary that is not a season format:
// descriptions are unique in a dictionary, which finds its variables by them. editedRow is the row being
// edited (it may keep its own), or -1 when adding.
bool SeasonDescriptionTaken(ZdIniFile* qdd, const std::vector<TSeasonRow>& rows, int32_t editedRow,
                            const char* description);
