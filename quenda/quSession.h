// The analysis session: the files one analysis works on (one slot per kind of file) and the respondent-
// report definition, read from and written to the session file (*.qus); also the usability tests of a
// data dictionary and a foods database.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ZdFileSnapshot.h"
#include "ZdString.h"
#include "orvIniReading.h"
#include "orvWindowServices.h"
#include "quReportData.h"

class ZdInputStreamInterface;
struct orvDbReading;
struct orvIniReading;
class ZdOutputStreamInterface;

// The kinds of session slot; ALL_FILES (0) asks for every slot where an operation allows it.
enum FileType : uint8_t {
  ALL_FILES = 0,
  QUESTIONNAIRE_FILE = 1,
  QDD_FILE = 2,
  RESULTS_FILE = 3,
  REPORT_FILE = 4,
  DETAIL_FILE = 5,
  DATABASE_FILE = 6,
  SUMMARY_FILE = 7,
  EXCLUSIONS_FILE = 8,
  NO_FILE = 9,
};

// A session names its files as they were typed or picked, and reads them back as it saved them: a backslash
// is a character of a name here. Only a name that begins as a Windows path begins (a drive letter, a colon
// and a backslash, "C:\Data\q.dat", or two backslashes, "\\server\share\q.dat") and that names nothing here as
// it stands is taken for a name an old Windows session stored: true, and its backslashes are read as slashes.
// Any other name, with backslashes or without, is read as stored.
bool quIsWindowsName(const char* path);

// One file slot of a session: the path, its kind and whether the output is wanted; the path read by the rule
// of quIsWindowsName.
class TORVFile {
public:
  TORVFile() { Init(); }
  TORVFile(const char* path, FileType type, bool used);
  TORVFile(const TORVFile& other) = default;
  TORVFile& operator=(const TORVFile& other) = default;

  void Init();
  void Copy(const TORVFile& other) { *this = other; }
  void SetPath(const char* path) { sPath = path ? path : ""; }
  void SetType(FileType type) { eType = type; }
  void SetUsed(bool used) { bUsed = used; }
  const char* GetPath() const { return sPath.GetCString(); }
  FileType GetType() const { return eType; }
  bool GetUsed() const { return bUsed; }

  // int32 type, counted path, one byte used flag.
  void Read(ZdInputStreamInterface& stream);
  void Write(ZdOutputStreamInterface& stream) const;

private:
  ZdString sPath;
  FileType eType = NO_FILE;
  bool bUsed = false;
};

class TorvSession {
public:
  // The file does not begin with the session magic.
  class xInvalidFile {};
  // The file's version is neither 1 nor 2.
  class xWrongVersion {};

  TorvSession() { Init(); }
  TorvSession(const TorvSession&) = delete;
  TorvSession& operator=(const TorvSession&) = delete;
  ~TorvSession() = default;

  // Version 2, no report definition, empty names, slots 1 and 2 with empty paths.
  void Init();
  void Free();

  void AddFile(FileType type, const char* path, bool used);
  void AddFile(const TORVFile& file);
  void ClearArrayElements() { pFiles.clear(); }
  // Type 0 with index >= 0: the slot at that position; otherwise the index-th slot of the type, or the
  // first of the type when index < 0. Null when there is none.
  TORVFile* GetFileObject(FileType type, int32_t index) const;
  // Path of the first slot of the type, empty when there is none.
  const char* GetFileName(FileType type) const;
  // True for the inputs and the results file (1, 2, 3, 6); else the flag of the first slot of the type.
  bool GetFileUsed(FileType type) const;
  int16_t GetNumFiles(FileType type) const;
  // Sets the first slot of the type, or appends one; the database slot also sets the database name.
  void SetFileName(FileType type, const char* path, bool used);

  const char* GetSessFileName() const { return sSessFileName.GetCString(); }
  void SetSessFileName(const char* path) { sSessFileName = path ? path : ""; }
  const char* GetExeDir() const { return sExeDir.GetCString(); }
  void SetExeDir(const char* path) { sExeDir = path ? path : ""; }
  const char* GetDBFile() const { return sDBFile.GetCString(); }
  int16_t GetVersion() const { return nVersion; }
  // Throws xWrongVersion for a version other than 1 or 2.
  void SetVersion(int16_t version);
  static bool IsValidVersion(int16_t version) { return version == 1 || version == 2; }

  // The file begins with the session magic and a version of 1 or 2.
  static bool IsSessionFile(const char* path);
  // Loads a session file: false when it cannot be read (a ZdException, whose message goes to why when
  // given); xInvalidFile and xWrongVersion pass through. A file that fails leaves the session as it was.
  bool Read(const char* path, const char* sRecFileName, const char* sExeDirectory, ZdString* why = nullptr);
  void Read(ZdInputStreamInterface* pIO, const char* sRecFileName, const char* sExeDirectory);
  // Writes the session file (the given path becomes the session's name); the old file is replaced only
  // once the new one is complete.
  bool Write(const char* path);
  void Write(ZdOutputStreamInterface* pIO) const;

  // The session file as this session last read (Read) or wrote (Write) it: a Save tells from it whether
  // another window, process or hand has changed the file since.
  const ZdFileSnapshot& Snapshot() const { return snapshot_; }
  // Save: writes the session to its file by the rule of every Save (orvCheckSaveTarget), the file judged
  // by Snapshot(), or by known (what the person agreed to replace, as in Save As). Replace when written;
  // SaveAs or Cancel as the person or a read-only file decided, nothing written.
  orvSaveTarget Save(orvWindowServices& services);
  orvSaveTarget Save(orvWindowServices& services, const ZdFileSnapshot& known);

  // Usability of the data dictionary (2) or the foods database (6); problems come back in message. The
  // database is read by ReadDatabase, so within a run the check reads the version the run analyses.
  bool IsValid(FileType type, ZdString& message) const;
  static bool IsDBFile(const char* path, ZdString& message);
  // The same over a reading of the file (made now or kept for a run); when database is none, the file could
  // not be read, and why is in readFailure.
  static bool IsDBFile(const char* path, ZdString& message, const std::shared_ptr<const orvDbReading>& database,
                       const std::string& readFailure);

  // One run reads the foods database once. From BeginRun to EndRun the session keeps the first reading of
  // a database file that ReadDatabase makes, and gives that same version to every later step of the run
  // that needs the database (the check, the report definition, the analysis, the dump, the reports),
  // whatever is put in the file's place meanwhile. Outside a run every ReadDatabase reads the file afresh.
  void BeginRun();
  void EndRun();
  bool InRun() const { return inRun_; }
  // The database file read from one open (raising the library's error when it cannot be read); within a
  // run, the reading kept for that path.
  std::shared_ptr<const orvDbReading> ReadDatabase(const char* path) const;
  // Whether a run holds a reading of that database file (which may since have been moved or deleted).
  bool HoldsDatabase(const char* path) const;
  // The same for the data dictionary (orvIniReading::ReadDictionary, its numbers checked) and the
  // Recommendations file (orvIniReading::ReadIfAny: a missing file reads as one without sections): within a
  // run, the first reading of each is kept and given to every later step that reads it.
  std::shared_ptr<const orvIniReading> ReadDictionary(const char* path) const;
  std::shared_ptr<const orvIniReading> ReadRecommendations(const char* path) const;

  // A new report definition with the standard layout for the database (read by ReadDatabase).
  void CreateReportDat(const char* sDBFileName, const char* sRecFileName);
  TReportDat* GetReportDat() const { return pReportDat.get(); }
  // The session takes this definition in place of its own (Report Options' copy, when OK is pressed).
  void SetReportDat(std::unique_ptr<TReportDat> reportDat) { pReportDat = std::move(reportDat); }
  // The respondent reports of a finished run, written by the session's report definition. Given the
  // readings of the database the run analysed (and of its Recommendations file), the definition first
  // follows them by name (TReportDat::FollowReadings), so that every row shows the column of its own
  // nutrient with the texts of the run's Recommendations file; a row whose nutrient is gone is refused.
  void GenerateAllReports(const char* sReportFile, const char* sResultsFile, int iRecordsAnalysed,
                          orvProgressSink* pProgress, const orvRunReadings& readings = {});

private:
  // Takes every member of another session (a session read in full).
  void Take(TorvSession& other);

  std::unique_ptr<TReportDat> pReportDat;
  ZdString sDBFile;
  std::vector<std::unique_ptr<TORVFile>> pFiles;
  ZdString sSessFileName;
  ZdString sExeDir;
  int16_t nVersion = 2;
  ZdFileSnapshot snapshot_;
  // Whether a run holds the session, and the reading of the database it keeps.
  bool inRun_ = false;
  mutable std::shared_ptr<const orvDbReading> runDatabase_;
  mutable std::shared_ptr<const orvIniReading> runDictionary_;
  mutable std::shared_ptr<const orvIniReading> runRecommendations_;
};

// Holds a session for one run (BeginRun) until the scope ends (EndRun).
class quSessionRun {
public:
  explicit quSessionRun(TorvSession& session) : session_(session) { session_.BeginRun(); }
  ~quSessionRun() { session_.EndRun(); }
  quSessionRun(const quSessionRun&) = delete;
  quSessionRun& operator=(const quSessionRun&) = delete;

private:
  TorvSession& session_;
};
