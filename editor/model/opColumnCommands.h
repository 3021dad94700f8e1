// The two commands that change the data record's layout as a whole, without a window: moving a contiguous
// block of variables to another place in the record, and inserting empty columns. Boxes go through the
// window services; a refused command leaves the dictionary as it was.
#pragma once

#include <cstdint>
#include <vector>

#include "ZdString.h"
#include "opEditorContext.h"

class ZdIniFile;

// ------------------------------------------------------------------------------------------------ Move

// The block of variables a move takes: its first and last column and the variables' sections, by their
// index in the dictionary.
struct opMoveBlock {
  int16_t first = 0;
  int16_t last = 0;
  std::vector<int32_t> sections;
};

// The checks before the move dialog opens, over the rows selected (in list order): the list sorted by
// "Column(s)", a selection, contiguous columns, no column of the block used by another variable. A refusal
// shows its box and gives false.
bool opCheckMoveSelection(TEditorContext& context, const std::vector<TVarRow>& selected, opMoveBlock& block);

// The move dialog's target: the number typed (0 when the text is no number) when the given column is
// chosen, else the end of the record ("Length" + 1).
int16_t opMoveTarget(ZdIniFile& qdd, bool moveGiven, const char* text);

// The move dialog's check of a target column c for the block first .. last: inside the record or just past
// its end, outside the block, and not inside a multi-column field. A refusal shows its box.
bool opCheckMoveLocation(ZdIniFile& qdd, int16_t first, int16_t last, int16_t c);

// Shifts the columns of every section for a move of the block to target p (the column, numbered as before
// the move, in front of which the block goes): moving right the block ends just before p and the columns
// between close up; moving left it starts at p and the columns from p on move up. Page sets between the
// block and p follow their columns; those inside the block stay. Empty Fields follow their columns: one that
// p lies inside is split around the block, so that no column is both free and a variable's.
void opShiftMovedBlock(ZdIniFile& qdd, const opMoveBlock& block, int16_t p);

// The move itself, on a scratch copy put in place when complete with its generated sections rebuilt (they
// name record columns); the list is reloaded.
void opMoveVariables(TEditorContext& context, const opMoveBlock& block, int16_t p);

// ---------------------------------------------------------------------------------------------- Insert

// The number a digit field holds: 0 when its text is empty or not a number.
int32_t opNumberOf(const char* text);

// The caption of the insert dialog's "add to end" choice for the dictionary's record length.
ZdString opAddToEndCaption(ZdIniFile& qdd);

// Insert Columns' OK: n columns at the end of the record (addToEnd) or in front of column pos
// (insertBefore), kept in an Empty Field; every column at or after pos moves up and "Length" grows by n;
// the generated sections are rebuilt.
// A refusal shows its box and gives false, with the dictionary as it was.
bool opInsertColumns(TEditorContext& context, bool addToEnd, bool insertBefore, int32_t pos, int32_t n);
