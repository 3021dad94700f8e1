// What the dictionary editor's main window holds and does without a window: the dictionary, the food pick
// list and the foods database's dimensions, the variable list with its sorting, the caption's text, saving
// and Save As, and the verify report. The main window owns one and hands it to every dialog; its boxes and
// pickers go through the window services.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZdFileSnapshot.h"
#include "ZdString.h"
#include "orvWriteTarget.h"
#include "opPickList.h"

class ZdIniFile;
class ZdIniSection;
class ZdSet;

// The editor's own settings key (MRU0 .. MRU4, DataRecent); its window geometry and list column widths are
// kept under the analysis program's key.
inline constexpr const char* kEditorRegKey = "Software\\Corvane, Inc.\\ORV*Prep";

// Opens the editor's key, creating it with "MRU0" .. "MRU4" empty when it does not exist; dataRecent gets
// "DataRecent" (true) when the key holds it.
bool opOpenEditorKey(ZdString& dataRecent);
// Writes "DataRecent" when the key exists.
void opSaveDataRecent(const char* databasePath);

// The name Save As saves under: the chosen name with ".qdd" appended unless it ends so (in any case).
ZdString& opQddSaveName(ZdString& name);
// A file that exists but cannot be written: no write permission bit, or it does not open for writing.
bool opIsReadOnlyFile(const char* path);

// How a dictionary file writes its lines: LF or CR LF line ends, whether a blank line ends the file, and
// whether a UTF-8 byte-order mark (as text editors write) stands in front of it.
struct TTextManner {
  bool lf = false;
  bool blankAtEnd = false;
  bool byteOrderMark = false;
};
// The manner of a file's bytes (an empty file: CR LF, no blank line at the end, no mark).
TTextManner opTextMannerOf(const std::string& bytes);

// One row of the variable list.
struct TVarRow {
  ZdString caption;       // the section's "Description"
  ZdString columns;       // the "Column(s)" text (GetColumns)
  ZdString typeText;      // the "Variable Type" text ("Food Question", "Age", ...)
  int16_t variableType = 0;  // VariableType 0 .. 13
  int32_t data = 0;       // the row's position when loaded
};

// A file the analysis session names beside its dictionary (its data file, foods database, outputs, the
// session file), which a dictionary must never be saved over; role says what it is to the person ("the
// questionnaire data file").
using opSessionFile = orvSessionFile;

// The "Variable Type" texts by VariableType ("MultiVitamin" for 6; "List Supplement" rows also carry 6).
const char* opVariableTypeText(int16_t variableType);

class TEditorContext {
public:
  TEditorContext();
  TEditorContext(const TEditorContext&) = delete;
  TEditorContext& operator=(const TEditorContext&) = delete;
  // Deletes the pick list and its structure file.
  ~TEditorContext();

  // ------------------------------------------------------------------------------------------ opening
  // Checks the dictionary and the foods database, loads both and lists the variables; false after a box
  // has said why not (the editor is then empty). step shows the pick list's progress.
  bool OpenDD(const char* qddPath, const char* databasePath, const opPickListStep& step);
  // Empties the editor: no dictionary, no rows, no database path, not read-only, sort column 0.
  void ClearQDD();
  // ClearQDD, and the pick list's files deleted.
  void Free();
  // Opens the dictionary, builds the pick list and lists the variables; raises on failure.
  void LoadQDDFile(const char* qddPath, const char* databasePath, const opPickListStep& step);
  // Builds the pick list of the foods database and keeps its dimensions.
  void CreateTxdFile(const char* csvPath, const opPickListStep& step);

  // ------------------------------------------------------------------------------------------ listing
  // Rebuilds the rows from the dictionary, sorted by "Column(s)"; the window is told (OnListChanged).
  void LoadVarList();
  void LoadVarType(const char* kind, int32_t count, int16_t variableType, bool numbered, bool mustExist);
  // The section's record columns in compact form ("12-15,20"); empty when it has none (mustExist then
  // raises "ERROR - No columns specified for:  " + its description).
  ZdString& GetColumns(ZdString& text, const ZdIniSection* section, int16_t variableType, bool mustExist);
  // Sorts the rows by the sort column: 0 by description, 1 by "Column(s)", 2 by "Variable Type".
  void SortVariables();
  // A header click: sorts by that column; the window is told.
  void SortBy(int32_t column);
  // -1, 0 or 1 for the rows' order by "Column(s)" (parameter 0) or "Variable Type" (parameter 1). A
  // failure gives 0 and is kept for SortVariables to show once.
  int MyCompare(const TVarRow& first, const TVarRow& second, int32_t parameter);

  // ----------------------------------------------------------------------------------- caption, saving
  // The window's caption.
  ZdString& GetCaption(ZdString& caption) const;
  // Whether the window may close: asks about unsaved changes; false for Cancel or a save that did not
  // happen.
  bool CheckIfNeedSave();
  // Saves the dictionary (Save As for a read-only one); false when Save As was cancelled.
  bool SaveQDDFile();
  // Asks for a new name and saves there; false when cancelled.
  bool SaveQDDFileAs();
  void VerifyMultiVitamins();
  void VerifySingleSupps();

  // ----------------------------------------------------------------------------------- verify report
  // The verify command: asks for the report's file, then for the option (askOption returns false for
  // Cancel), writes the report and opens it in the user's text editor. False when cancelled.
  bool CreateVerifyReport(const std::function<bool(char& option)>& askOption);
  // Writes the report file: header, then the map of the listed variables with the option applied.
  void WriteVerifyReport(const char* path, char option);

  // ------------------------------------------------------------------------------------------- state
  ZdIniFile* GetDictionary() const { return qdd_.get(); }
  // Puts a scratch copy of the dictionary in its place (every section replaced by a copy of the scratch
  // copy's); the dictionary then counts as changed, also when only whole sections went.
  void PutInPlace(ZdIniFile& scratch);
  // Whether the dictionary holds changes that are not saved.
  bool IsModified() const;
  const ZdString& GetPickListName() const { return pickListName_; }
  const ZdString& GetStructureName() const { return structureName_; }
  const TDatabaseCounts& GetDatabaseCounts() const { return counts_; }
  bool GetReadOnly() const { return readOnly_; }
  int32_t GetSortColumn() const { return sortColumn_; }
  const std::vector<TVarRow>& GetRows() const { return rows_; }
  // The descriptions of the rows in their order, as the column map loads them.
  std::vector<ZdString> GetRowCaptions() const;
  // The foods database shown in the window.
  const ZdString& GetDatabasePath() const { return databasePath_; }
  void SetDatabasePath(const char* path) { databasePath_ = path; }
  // The files of the analysis session besides the dictionary: Save As refuses a name that is (or leads to)
  // one of them, as it refuses the foods database shown.
  void SetSessionFiles(std::vector<opSessionFile> files) { sessionFiles_ = std::move(files); }
  // The folder in which the verify report's dialog starts.
  const ZdString& GetReportDirectory() const { return reportDirectory_; }
  void SetReportDirectory(const char* folder) { reportDirectory_ = folder; }

  // Told after the rows changed (loaded, emptied or sorted).
  std::function<void()> OnListChanged;
  // Told when the pick list's load has ended, whether it succeeded or not (before any box about it).
  std::function<void()> OnPickListDone;
  // Told the new path after Save As saved the dictionary under it.
  std::function<void(const char* path)> OnSavedAs;

private:
  void ListChanged();
  // Writes the dictionary to its file, unless the file already reads as the dictionary; a file rewritten
  // keeps its line ends (LF or CR LF), its ending and its byte-order mark. A file that is not what this
  // session read or last wrote (changed, replaced or removed since by another program, session or hand),
  // or that has become read-only, is not written over without the person's word: they may replace it, save
  // under another name (Save As) or cancel. False when nothing was saved.
  bool WriteDictionary();
  // The files of the session and the foods database shown, which nothing the editor writes replaces.
  orvWriteTargets SessionTargets() const;
  // The file of the session (or the foods database) that the name is, or leads to; none when none.
  std::optional<opSessionFile> SessionFileAt(const char* name) const;
  // Binds the dictionary again to the file it came from after a Save As that did not save (a file made
  // for it removed).
  void RestoreAfterSaveAs(const char* name, bool existed, const std::string& previousName, bool previousReadOnly,
                          const ZdFileSnapshot& previousSnapshot);
  int32_t RecordLength() const;

  std::unique_ptr<ZdIniFile> qdd_;
  // The manner of the file the dictionary was opened from, for a file Save As makes.
  TTextManner manner_;
  // The dictionary's file as this session read it or last wrote it.
  ZdFileSnapshot snapshot_;
  std::vector<opSessionFile> sessionFiles_;
  ZdString pickListName_;
  ZdString structureName_;
  bool readOnly_ = false;
  // A scratch copy was put in place since the last load or save.
  bool changed_ = false;
  int32_t sortColumn_ = 0;
  TDatabaseCounts counts_;
  ZdString reportDirectory_;
  ZdString databasePath_;
  std::unique_ptr<ZdSet> columns1_;
  std::unique_ptr<ZdSet> columns2_;
  std::vector<TVarRow> rows_;
  // The first failure of a comparison during a sort.
  ZdString compareCallpath_;
  ZdString compareMessage_;
  bool compareFailed_ = false;
};
