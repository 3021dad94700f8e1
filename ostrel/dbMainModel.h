// The database editor's main window without its window: the list of recently used databases, the
// caption, the rows of the food and nutrient lists, and the commands Open, Open Recent, Save, Save As and
// the question about unsaved changes, over a working copy. Boxes and file pickers go through the window
// services; the lists' loading reports each record to a progress sink.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dbWorkingCopy.h"
#include "orvWindowServices.h"
#include "quRegistry.h"

class orvProgressSink;

inline constexpr const char* kOstrelCaption = "Quenda Database Utility";

// The five most recently used databases, newest first; an empty text for an entry not yet filled.
class dbMRUList {
public:
  static constexpr int kSize = kRecentFileCount;

  // Reads "MRU0" to "MRU4" of the key, creating the key and writing an empty value for each one missing.
  void Load(const char* key);
  // Writes the five values when the key exists (it is not created here).
  void Save(const char* key) const;

  // Puts the path at the top: an equal entry (compared exactly, case included) goes, the oldest falls off.
  void Add(const char* path);
  // Deletes the first entry equal to the path, compared exactly; an empty entry comes in at the end.
  void Remove(const char* path);
  const std::string& Get(int index) const { return entries_.at(static_cast<size_t>(index)); }
  // The File menu's items, one per entry up to the first empty one: "&", the number from 1, a blank and
  // the path.
  std::vector<std::string> MenuCaptions() const;

private:
  std::array<std::string, kSize> entries_;
};

// The window caption: the program's name and, when a database is open, its name (blanks at its ends
// left out) in brackets.
std::string dbCaption(const char* databaseName);

// The rows of the main window's two lists.
struct dbFoodRow {
  std::string foodID;  // "%03d"
  std::string name;
};
struct dbNutrientRow {
  std::string sequence;  // 1 for the 6th column
  std::string name;
};
struct dbDatabaseLists {
  std::vector<dbFoodRow> foods;
  std::vector<dbNutrientRow> nutrients;
};

class dbCSVColumns;

// Why a file with these columns is no foods database (fewer than 6 columns, no "Food ID" or "Name", no
// column for a nutrient besides the gram weight, as in a gram weight file, or key columns where the
// analysis does not read them: "Food ID" first, "Name" second, "Age Group", "Sex" and "Size" third to
// fifth in any order); empty when it is one.
std::string dbNotAFoodsDatabase(const dbCSVColumns& columns);

// Fills the lists from a working file. A file that is no foods database is reported in a box that names
// the user's file (databaseName) and why; the result is then false, the lists empty. A failure to read the
// file is raised naming the user's file, never the working file. Consecutive rows of one Food ID make one food row. The progress sink (may be null) gets the
// number of records as its range and one step per record.
bool dbLoadLists(const char* workingName, const char* databaseName, dbDatabaseLists& lists,
                 orvProgressSink* progress);

// The folder the open dialog starts in: the "DatabaseDir" setting when there is one, else the program's.
std::string dbDefaultFolder(const char* programFolder);
// The pickers' settings. The open picker does not itself insist that a typed file exists; the save picker
// asks before replacing one.
orvFileDialog dbOpenDialog(const char* initialFolder);
orvFileDialog dbSaveDialog(const char* databaseName);

// Opens the database at path on the working copy and loads the lists. True when it is a foods
// database: the copy is open and saved and the path heads the recently used list. Otherwise nothing is
// open. A file that cannot be copied raises, with nothing open.
bool dbOpenDatabase(dbWorkingCopy& copy, dbMRUList& mru, const char* path, dbDatabaseLists& lists,
                    orvProgressSink* progress);
// Opens entry index of the recently used list. A file that is gone is reported and stays in the list;
// the result is then false and what was open stays open.
// Runs an open of the database at path (dbOpenDatabase, dbOpenRecent); a refusal of the file's content, which
// names the file (lines ended by CR alone, a NUL byte, a value that is not what its column holds), is shown in a
// box of its own, whole, and the open is false; any other failure is the caller's.
bool dbOpenTellingRefusals(const std::string& path, const std::function<bool()>& open);

bool dbOpenRecent(dbWorkingCopy& copy, dbMRUList& mru, int index, dbDatabaseLists& lists,
                  orvProgressSink* progress);
// Save As: the save picker; the chosen file gets the working copy and becomes the database, at the top
// of the recently used list. A read-only file chosen is told and the picker shown again; the database's
// own file (under any name or link that leads to it), changed since this session read it, is asked about as
// Save asks. False when the picker or the question was cancelled (nothing changes).
bool MySaveAs(dbWorkingCopy& copy, dbMRUList& mru);
// Save: the working copy over the database, or Save As when there is no database name. A database file
// that is not what this session read or last wrote (changed or removed by another session, program or
// hand) is asked about first: replace it, save under another name (Save As), or cancel; a read-only one
// is told and goes to Save As. The check and the replacement are one step: of two sessions saving at
// once, the later one is asked about the earlier one's change. False when nothing was saved.
bool dbSave(dbWorkingCopy& copy, dbMRUList& mru);
// Before Close, Open, an entry of the recently used list and Exit: true when the caller may go on. With
// unsaved changes the person is asked: Yes saves as dbSave does (to the database's file after its check, or
// through Save As; going on only when it saved), No goes on without saving, Cancel stays.
bool CheckToSave(dbWorkingCopy& copy, dbMRUList& mru);
