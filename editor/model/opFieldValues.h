// What the one-topic variable dialogs share without a window: their fields read as numbers, and the boxes
// their checks show through the window services.
#pragma once

#include <cstdint>

// A digits-only field as a number: empty, not a number, or more than the 32-bit range gives 0.
int32_t opFieldInt(const char* text);
// The same as a record column (16 bits): a number past 32767 gives 32767, which lies past any record.
int16_t opFieldColumn(const char* text);

// Whether a field of length columns from column ends within the columns a record can have (32767); when it
// does not, a box names the limit and the column the field would end at, and the result is false.
bool opFieldFits(int64_t column, int64_t length);

// A refusal of a check: an OK box with the error icon.
void opRefuse(const char* text, const char* caption);
// A notice: an OK box with the information icon.
void opNotice(const char* text, const char* caption);
