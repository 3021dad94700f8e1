// The general formats of a data dictionary: the five character codes of [Line Format] with which answers
// are written in the data record (start, missing, error, filled-in and blank codes), the key filters of
// their fields, the checks that keep them readable by the analysis, and the range of response codes a
// start code leaves for the formatted questions.
#pragma once

#include <cstdint>

#include "ZdString.h"

class ZdIniFile;

// A refused check: the caption and text of the box that says why.
struct opRefusal {
  ZdString caption;
  ZdString text;
};

// The five codes as their fields show them (each one character, or empty).
struct TGenFormatCodes {
  ZdString start;    // "Start Code", "0" when missing
  ZdString missing;  // "Missing Code", "M"
  ZdString error;    // "Error Code", "E"
  ZdString filled;   // "Marked Code", "1"
  ZdString blank;    // "UnMarked Code", "0"
};

// The codes of [Line Format], each key's default where it is missing.
TGenFormatCodes opReadGenFormats(ZdIniFile& qdd);
// Writes "Missing Code", "Error Code", "Marked Code", "UnMarked Code" and "Start Code", in this order, into
// [Line Format]; an empty code removes its key (the analysis then reads the key's default).
void opWriteGenFormats(ZdIniFile& qdd, const TGenFormatCodes& codes);

// The missing and error fields take a letter, one of "!@#$%^&*+_=-?><,. " or backspace.
bool opValidMissingErrorKey(char key);
// The start code field takes a letter, a digit or backspace.
bool opValidStartCodeKey(char key);
// The texts of the boxes that refuse a key (caption "Error").
ZdString opInvalidMissingErrorKeyText(char key);
ZdString opInvalidStartCodeKeyText(char key);

// The start character a Start Code field stands for: its first character; an empty field stands for "0",
// the code the analysis reads when the key is missing.
char opStartCharOf(const char* startCode);
// The start code of a dictionary: the first character of [Line Format] "Start Code" ("0" when missing or
// empty).
char opStartCode(ZdIniFile& qdd);
// The last response code a start code reaches: '9' after a digit, 'Z' after an upper-case letter, else 'z'.
char opLastCode(char start);
// How many response codes a start code allows: from it to its last code (0 "0" .. "9": 10; "a": 26).
int32_t opAllowedCodes(char start);
// Whether a format of count codes may get one more: the next code (start + count) must be of the start
// code's kind, a digit after a digit, a letter after a letter; at most 10 (digits) or 26 (letters) codes.
bool opCanAddCode(char start, int32_t count);
// The box that refuses a further code of a frequency format (caption "Error: Can Not Add a Response Code").
opRefusal opCanNotAddCode(char start);

// The most "Number of Codes" among [Frequency Format1] .. [Frequency Format<n>]; 0 when there are none.
int32_t opRequiredCodes(ZdIniFile& qdd);

// Whether the start code leaves room for the codes of every frequency format of the dictionary; the
// refusal names both counts and the range the start code allows.
bool opVerifyNumCodes(ZdIniFile& qdd, char start, opRefusal& refusal);
// The checks of OK: the number of codes; with a letter as start code, no letter as missing or error code;
// then whatever else the analysis refuses when it reads the codes (equal marked and blank codes, equal
// missing and error codes, digits as missing or error code, a start code that is neither letter nor
// digit), with its own message and the caption "Error".
bool opVerifyGenFormats(ZdIniFile& qdd, const TGenFormatCodes& codes, opRefusal& refusal);
