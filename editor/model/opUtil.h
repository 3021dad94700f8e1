// The frame of a data dictionary as the editor keeps it: numbered sections and their counts, variable IDs,
// the Empty Fields' names and the two generated sections, over a dictionary held in memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ZdString.h"

class ZdIniFile;
class ZdIniSection;

// Files a section named kind + n (or a single kind) into the dictionary: the kind's sections n and above
// move up by one, the count grows by one and a copy of the section is appended. A number beyond count + 1
// raises "Error inserting section in QDD File.", a gap in the numbering "Error re-numbering sections";
// either leaves the dictionary as it was. With a position (from DeleteSection, for a section filed back
// where it stood) the copy is placed there instead, or appended when the file has become shorter.
void AddSectionToFile(const ZdIniSection* section, ZdIniFile* qdd, int32_t position = -1);

// Files a wizard's edited section back (AddSectionToFile at position) on the lines of the section it was
// opened from (opened; null for a new section): each line still there keeps its place and the comments in
// front of it and takes the edited value, a line no longer there goes (its comments stay in front of the line
// that followed), and keys added since follow in the order they were written. A section finished without a
// change is filed line for line, comment for comment, as it was.
void opFileEditedSection(ZdIniSection& section, ZdIniFile* qdd, const ZdIniSection* opened, int32_t position);

// Replaces every section of destination by copies of the sections of source, in order; returns how many
// were copied. "Error calling CopyIniFile" when either is missing.
int32_t CopyIniSections(ZdIniFile* source, ZdIniFile* destination);

// Removes the variable of that "Description" and closes the gap in its kind's numbering. Without force a
// Single Supplement keeps "Description", "Supplement ID" and "Unit" and [Sex] keeps "Default", both then
// marked "Is Question" = false. Returns the index the section stood at when it went, else -1.
int32_t DeleteSection(const char* description, ZdIniFile* qdd, bool force);

// Rebuilds [MARKED/UNMARKED COLUMNS] and [COLUMNS TO CHECK FOR MISSING DATA] from the rest of the
// dictionary; running it again gives the same sections.
void EditExclusionSections(ZdIniFile* qdd);

// "Marked Column" + key = the first column of every 2-column frequency of kind 1 .. count; key runs on.
void AddFreqColumn(const char* kind, int16_t count, ZdIniFile* qdd, ZdIniSection* target, int32_t& key);
// "Marked Column" + key for every column of kind 1 .. count (an Other Question only with "Missing Format"
// "Zeroes"); key runs on.
void AddListColumns(const char* kind, int16_t count, ZdIniFile* qdd, ZdIniSection* target, int32_t& key);
// Rebuilds [COLUMNS TO CHECK FOR MISSING DATA]: every run of record columns not marked as unchecked.
void EditCheckMissing(ZdIniFile* qdd);
// Marks the section's columns "Start Column" .. "Start Column" + "Length" - 1 as not to be checked.
// mask[c - 1] stands for column c; columns outside the mask are ignored.
void AddRange(const ZdIniSection* section, std::vector<bool>& mask);

// The number of a section name ("[Food Question12]" 12, "[Age]" 0); brackets may be left out.
int16_t GetSectionNumber(const char* sectionName);
int16_t GetSectionNumber(const ZdIniSection* section);
// The kind of a section name: without brackets and trailing digits ("Food Question", "Age").
ZdString& GetSectionType(const char* sectionName, ZdString& kind);
ZdString& GetSectionType(const ZdIniSection* section, ZdString& kind);

// Whether the supplement ID is a choice of some List Supplement; description receives that list's.
bool IsUsedInList(ZdIniFile* qdd, int32_t id, ZdString& description);

// The deblanked descriptions of Frequency Format 1 .. n: item i - 1 stands for format i. An empty one
// raises "Missing Frequency Format Section in QDD File.".
std::vector<ZdString> LoadFreqFormats(ZdIniFile* qdd);

// Gives each Empty Field the description "Empty Field" + its number.
void RenumberEmptyFields(ZdIniFile* qdd);

// Gives the section a new unique ID under the ID key of its kind.
void SetIDKey(ZdIniSection* section, ZdIniFile* qdd);
// Takes "Next Unique ID" of [Questionnaire] and moves it on; an ID some section already holds raises
// "Error in QDD File.  Cannot get new unique ID." and leaves the counter alone.
int32_t GetNewID(ZdIniFile* qdd);
// The ID key of the section's kind ("Food Question ID", "Supplement ID", ...); kinds without one raise
// an error that begins "Need ID key for section type = ".
ZdString& GetIDKey(ZdString& key, const ZdIniSection* section);

// The section of that name when the dictionary has it, else null; unlike ZdIniFile::GetSection it never
// creates one.
ZdIniSection* FindSection(ZdIniFile& qdd, const char* name);

// A variable's name beginning with "Empty Field", in any case, would be taken for one of the free columns'
// placeholders, which the editor finds by their descriptions: every dialog refuses it with this text.
bool opIsReservedName(std::string_view name);
extern const char kReservedNameText[];
// A food question without a name is refused with this text, under a caption that says what is missing, as the
// other fields' checks are.
extern const char kFoodNameMissingText[];
extern const char kFoodNameMissingCaption[];
