#include "quSession.h"

#include <sys/stat.h>

#include <cstring>
#include <string_view>

#include "ZdIO.h"
#include "ZdIniFile.h"
#include "ZdReplaceLock.h"
#include "ZdStream.h"
#include "orvDatabase.h"
#include "orvDbFile.h"
#include "orvIniReading.h"

namespace {

constexpr const char* kSessionClass = "TorvSession";
constexpr const char* kFileClass = "TORVFile";
// The magic is stored as a counted string with its NUL: length 8, then "ORVSess" and the NUL.
constexpr char kMagic[] = "ORVSess";
constexpr int32_t kMagicLength = sizeof(kMagic);
// A stored slot holds at least its type, its path's length and its used flag.
constexpr int64_t kMinimumSlotBytes = 9;

// Reads the magic without trusting the stored length: any length but the magic's own is no session.
bool ReadMagic(ZdInputStreamInterface& stream) {
  if (stream.ReadLong() != kMagicLength) return false;
  char bytes[kMagicLength];
  stream.Read(bytes, kMagicLength, true);
  return std::memcmp(bytes, kMagic, kMagicLength) == 0;
}

}  // namespace

bool quIsWindowsName(const char* path) {
  if (!path) return false;
  const std::string_view name(path);
  const char letter = static_cast<char>(name.empty() ? 0 : name[0] | 0x20);
  const bool drive = name.size() >= 3 && letter >= 'a' && letter <= 'z' && name[1] == ':' &&
                     name[2] == '\\';
  const bool share = name.size() >= 2 && name[0] == '\\' && name[1] == '\\';
  if (!drive && !share) return false;
  // A name of this system that merely begins so (a file there of that very name) is read as it is.
  struct stat info {};
  return ::lstat(path, &info) != 0;
}

TORVFile::TORVFile(const char* path, FileType type, bool used) : sPath(path ? path : ""), eType(type), bUsed(used) {}

void TORVFile::Init() {
  sPath.Clear();
  eType = NO_FILE;
  bUsed = false;
}

void TORVFile::Read(ZdInputStreamInterface& stream) {
  ZdTraced("Read()", kFileClass, [&] {
    eType = static_cast<FileType>(static_cast<uint8_t>(stream.ReadLong()));
    sPath.Read(stream);
    if (quIsWindowsName(sPath.GetCString())) {
      for (uint32_t i = 0, n = sPath.GetLength(); i < n; ++i)
        if (sPath[i] == '\\') sPath[i] = '/';
    }
    bUsed = stream.ReadBool();
  });
}

void TORVFile::Write(ZdOutputStreamInterface& stream) const {
  ZdTraced("Write()", kFileClass, [&] {
    stream.WriteLong(static_cast<int32_t>(eType));
    sPath.Write(stream);
    stream.WriteBool(bUsed);
  });
}

void TorvSession::Init() {
  nVersion = 2;
  pReportDat.reset();
  sDBFile.Clear();
  sSessFileName.Clear();
  sExeDir.Clear();
  pFiles.clear();
  AddFile(QUESTIONNAIRE_FILE, "", true);
  AddFile(QDD_FILE, "", true);
}

void TorvSession::Free() {
  pFiles.clear();
  pReportDat.reset();
}

void TorvSession::AddFile(FileType type, const char* path, bool used) {
  pFiles.push_back(std::make_unique<TORVFile>(path, type, used));
}

void TorvSession::AddFile(const TORVFile& file) { pFiles.push_back(std::make_unique<TORVFile>(file)); }

TORVFile* TorvSession::GetFileObject(FileType type, int32_t index) const {
  if (type == ALL_FILES && index >= 0)
    return static_cast<size_t>(index) < pFiles.size() ? pFiles[static_cast<size_t>(index)].get() : nullptr;
  int32_t seen = 0;
  for (const auto& file : pFiles) {
    if (file->GetType() != type) continue;
    if (index < 0 || seen == index) return file.get();
    ++seen;
  }
  return nullptr;
}

const char* TorvSession::GetFileName(FileType type) const {
  const TORVFile* file = GetFileObject(type, -1);
  return file ? file->GetPath() : "";
}

bool TorvSession::GetFileUsed(FileType type) const {
  switch (type) {
    case QUESTIONNAIRE_FILE:
    case QDD_FILE:
    case RESULTS_FILE:
    case DATABASE_FILE:
      return true;
    default: {
      const TORVFile* file = GetFileObject(type, -1);
      return file && file->GetUsed();
    }
  }
}

int16_t TorvSession::GetNumFiles(FileType type) const {
  if (type == ALL_FILES) return static_cast<int16_t>(pFiles.size());
  int16_t count = 0;
  for (const auto& file : pFiles)
    if (file->GetType() == type) ++count;
  return count;
}

void TorvSession::SetFileName(FileType type, const char* path, bool used) {
  if (type == DATABASE_FILE) sDBFile = path ? path : "";
  TORVFile* file = GetFileObject(type, -1);
  if (!file) {
    AddFile(type, path, used);
    return;
  }
  file->SetPath(path);
  file->SetUsed(used);
}

void TorvSession::SetVersion(int16_t version) {
  if (!IsValidVersion(version)) throw xWrongVersion();
  nVersion = version;
}

bool TorvSession::IsSessionFile(const char* path) {
  return ZdTraced("IsSessionFile()", kSessionClass, [&] {
    ZdIO stream(path, ZDIO_OPEN_READ);
    if (!ReadMagic(stream)) return false;
    const int16_t version = stream.ReadShort();
    stream.Close();
    return IsValidVersion(version);
  });
}

bool TorvSession::Read(const char* path, const char* sRecFileName, const char* sExeDirectory, ZdString* why) {
  // Read into a session of its own first: a file that fails half way must not empty this one.
  TorvSession loaded;
  try {
    // Taken before the file is read: a change made meanwhile counts as another's, never as this session's.
    loaded.snapshot_ = ZdFileSnapshot::Take(path);
    ZdIO stream(path, ZDIO_OPEN_READ);
    loaded.Read(&stream, sRecFileName, sExeDirectory);
    stream.Close();
  } catch (ZdException& e) {
    if (why) *why = e.GetErrorMessage();
    return false;
  }
  loaded.SetSessFileName(path);
  Take(loaded);
  return true;
}

void TorvSession::Take(TorvSession& other) {
  pReportDat = std::move(other.pReportDat);
  sDBFile = other.sDBFile;
  pFiles = std::move(other.pFiles);
  sSessFileName = other.sSessFileName;
  sExeDir = other.sExeDir;
  nVersion = other.nVersion;
  snapshot_ = other.snapshot_;
}

void TorvSession::Read(ZdInputStreamInterface* pIO, const char* sRecFileName, const char* sExeDirectory) {
  ZdTraced("Read(ZdIO *pIO)", kSessionClass, [&] {
    if (!pIO) ZdGenerateException("Invalid stream passed to Read.", kSessionClass);
    Free();
    Init();
    SetExeDir(sExeDirectory);
    if (!ReadMagic(*pIO)) throw xInvalidFile();
    SetVersion(pIO->ReadShort());
    ClearArrayElements();

    const int16_t count = pIO->ReadShort();
    const int64_t remaining = pIO->GetRemainingBytes();
    if (count < 0 || (remaining >= 0 && count * kMinimumSlotBytes > remaining))
      ZdGenerateException("Invalid number of files (%d) in the session file", kSessionClass, static_cast<int>(count));
    pFiles.reserve(static_cast<size_t>(count));
    for (int16_t i = 0; i < count; ++i) {
      auto file = std::make_unique<TORVFile>(nullptr, QUESTIONNAIRE_FILE, true);
      file->Read(*pIO);
      pFiles.push_back(std::move(file));
    }
    sDBFile = GetFileName(DATABASE_FILE);

    if (pIO->ReadBool())
      pReportDat = std::make_unique<TReportDat>(pIO, GetFileName(DATABASE_FILE), sRecFileName, nVersion);
  });
}

bool TorvSession::Write(const char* path) {
  return ZdTraced("Write(const char *)", kSessionClass, [&] {
    if (path) SetSessFileName(path);
    if (sSessFileName.IsEmpty()) ZdGenerateException("No session file name to write to.", kSessionClass);
    const char* target = sSessFileName.GetCString();
    // Written beside the file under the program's own marked name; what a killed save left there goes first.
    ZdReplacementFile replacement(target);
    ZdFileSnapshot written;
    {
      ZdIO stream(replacement.Name().c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE | ZDIO_OPEN_TRUNCATE);
      Write(&stream);
      stream.Sync();
      stream.Close();
    }
    written = ZdFileSnapshot::Take(replacement.Name().c_str());
    replacement.Commit();
    snapshot_ = written;
    return true;
  });
}

orvSaveTarget TorvSession::Save(orvWindowServices& services) { return Save(services, snapshot_); }

orvSaveTarget TorvSession::Save(orvWindowServices& services, const ZdFileSnapshot& known) {
  return ZdTraced("Save()", kSessionClass, [&] {
    if (sSessFileName.IsEmpty()) ZdGenerateException("No session file name to write to.", kSessionClass);
    return orvCheckSaveTarget(services, sSessFileName.GetCString(), known, [&] { Write(nullptr); });
  });
}

void TorvSession::Write(ZdOutputStreamInterface* pIO) const {
  ZdTraced("Write(ZdIO *pIO)", kSessionClass, [&] {
    if (!pIO) ZdGenerateException("Invalid stream passed to Write.", kSessionClass);
    if (pFiles.size() > static_cast<size_t>(INT16_MAX))
      ZdGenerateException("Cannot write %d files; at most %d fit in a session file", kSessionClass,
                          static_cast<int>(pFiles.size()), static_cast<int>(INT16_MAX));
    pIO->WriteCString(kMagic);
    // Whatever version was read, the file is written in the current form.
    pIO->WriteShort(2);
    pIO->WriteShort(GetNumFiles(ALL_FILES));
    for (const auto& file : pFiles) file->Write(*pIO);
    pIO->WriteBool(pReportDat != nullptr);
    if (pReportDat) pReportDat->WriteToSession(*pIO);
  });
}

bool TorvSession::IsValid(FileType type, ZdString& message) const {
  return ZdTraced("IsValid", kSessionClass, [&] {
    if (type == DATABASE_FILE) {
      const char* path = sDBFile.GetCString();
      std::shared_ptr<const orvDbReading> database;
      std::string failure;
      if (HoldsDatabase(path) || ZdIOInterface::Exists(path)) {
        try {
          database = ReadDatabase(path);
        } catch (ZdException& e) {
          failure = e.GetErrorMessage();
        }
      }
      return IsDBFile(path, message, database, failure);
    }
    if (type != QDD_FILE) ZdGenerateException("Checks for other files not yet written", kSessionClass);

    const char* path = GetFileName(QDD_FILE);
    bool valid = false;
    // A missing dictionary is not valid either; it is not created by the test.
    if (ZdIOInterface::Exists(path) || (runDictionary_ && runDictionary_->path == path)) {
      try {
        // Read by the rule of every reader of a dictionary, and within a run the version the run analyses.
        const std::shared_ptr<const orvIniReading> reading = ReadDictionary(path);
        const ZdIniFile& qdd = *reading->sections;
        const int32_t index = qdd.GetSectionIndex("Questionnaire");
        valid = index >= 0 && qdd.GetSection(index)->GetNumLines() > 0;
      } catch (ZdException& e) {
        message = e.GetErrorMessage();
        return false;
      }
    }
    if (!valid) {
      message = "This file is not a valid Data Dictionary file.\nFile:  ";
      message << path;
    }
    return valid;
  });
}

bool TorvSession::IsDBFile(const char* path, ZdString& message) {
  std::shared_ptr<const orvDbReading> database;
  std::string failure;
  if (path && ZdIOInterface::Exists(path)) {
    try {
      database = orvDbReading::Read(path);
    } catch (ZdException& e) {
      failure = e.GetErrorMessage();
    }
  }
  return IsDBFile(path, message, database, failure);
}

bool TorvSession::IsDBFile(const char* path, ZdString& message, const std::shared_ptr<const orvDbReading>& database,
                           const std::string& readFailure) {
  return ZdTraced("IsDBFile", kSessionClass, [&] {
    if (!path) path = "";
    if (!database && readFailure.empty()) {
      message = "The foods database:\nFile:  ";
      message << path << "\nwas not found.";
      return false;
    }
    if (!database) {
      message = readFailure.c_str();
      return false;
    }
    // The database is read as the analysis will read it: its names, rows and numbers by the one rule of every
    // reader, so that a database this check passes is one the run loads, and one it refuses is refused here
    // with the file, line and column.
    std::string layout;
    try {
      layout = orvDbLayoutProblem(orvDbFile(database).GetFieldNames());
    } catch (ZdException& e) {
      message = e.GetErrorMessage();
      return false;
    }
    // The reason is the one every reader of the database gives, so the user always learns why.
    if (!layout.empty()) {
      message = "The foods database:\n";
      message << path << "\nnamed as the Food Database in the main window is not a valid Quenda foods database.\n"
              << layout.c_str();
      return false;
    }
    try {
      const TORVDatabase loaded(database, "", nullptr);
    } catch (ZdException& e) {
      message = e.GetErrorMessage();
      return false;
    }
    return true;
  });
}

void TorvSession::BeginRun() {
  inRun_ = true;
  runDatabase_.reset();
  runDictionary_.reset();
  runRecommendations_.reset();
}

void TorvSession::EndRun() {
  inRun_ = false;
  runDatabase_.reset();
  runDictionary_.reset();
  runRecommendations_.reset();
}

namespace {

// The reading a run keeps for that path, or a new one (kept when in a run).
std::shared_ptr<const orvIniReading> KeptReading(bool inRun, std::shared_ptr<const orvIniReading>& kept,
                                                 const char* path,
                                                 std::shared_ptr<const orvIniReading> (*read)(const char*)) {
  const std::string wanted(path ? path : "");
  if (inRun && kept && kept->path == wanted) return kept;
  std::shared_ptr<const orvIniReading> reading = read(wanted.c_str());
  if (inRun) kept = reading;
  return reading;
}

}  // namespace

std::shared_ptr<const orvIniReading> TorvSession::ReadDictionary(const char* path) const {
  return KeptReading(inRun_, runDictionary_, path, &orvIniReading::ReadDictionary);
}

std::shared_ptr<const orvIniReading> TorvSession::ReadRecommendations(const char* path) const {
  return KeptReading(inRun_, runRecommendations_, path, &orvIniReading::ReadIfAny);
}

bool TorvSession::HoldsDatabase(const char* path) const {
  return inRun_ && runDatabase_ && runDatabase_->path == (path ? path : "");
}

std::shared_ptr<const orvDbReading> TorvSession::ReadDatabase(const char* path) const {
  const std::string wanted(path ? path : "");
  if (HoldsDatabase(wanted.c_str())) return runDatabase_;
  std::shared_ptr<const orvDbReading> reading = orvDbReading::Read(wanted.c_str());
  if (inRun_) runDatabase_ = reading;
  return reading;
}

void TorvSession::CreateReportDat(const char* sDBFileName, const char* sRecFileName) {
  quTracedTitled("CreateReportDat", kSessionClass, [&] {
    pReportDat.reset();
    // A missing file (and none read for the run) keeps the definition's own refusal of it.
    if (!sDBFileName || !(HoldsDatabase(sDBFileName) || ZdIOInterface::Exists(sDBFileName)))
      pReportDat = std::make_unique<TReportDat>(sDBFileName, sRecFileName);
    else if (inRun_ && sRecFileName)
      pReportDat = std::make_unique<TReportDat>(ReadDatabase(sDBFileName), ReadRecommendations(sRecFileName));
    else
      pReportDat = std::make_unique<TReportDat>(ReadDatabase(sDBFileName), sRecFileName);
  });
}

void TorvSession::GenerateAllReports(const char* sReportFile, const char* sResultsFile, int iRecordsAnalysed,
                                     orvProgressSink* pProgress, const orvRunReadings& readings) {
  orvTraced("GenerateAllReports", kSessionClass, [&] {
    if (!pReportDat) ZdGenerateException("Report information is not available.", "quSession");
    if (readings.database) pReportDat->FollowReadings(readings.database, readings.recommendations);
    pReportDat->GenerateAllReports(sReportFile, sResultsFile, iRecordsAnalysed, pProgress);
  });
}
