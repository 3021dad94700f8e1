// The dictionary dump (TDumpDictionary): the settings file (".dic") written beside a detailed analysis file
// that tells what its variable IDs and food IDs stand for and which input files the run used.
#pragma once

#include <memory>
#include <string>

#include "ZdString.h"
#include "orvIniReading.h"

class ZdIniSection;

class TDumpDictionary {
 public:
  // Keeps the four paths as given; nothing is read or written until LoadFile.
  TDumpDictionary(const char* detailFile, const char* dataFile, const char* qddFile, const char* databaseFile);
  // The same with the versions of the foods database and the dictionary the run read (the food IDs and names,
  // and the dictionary's texts, are taken from them; the files are not read again), the database named by the
  // path it was read from. A reading not given is made from the file.
  TDumpDictionary(const char* detailFile, const char* dataFile, const char* qddFile, const orvRunReadings& readings);
  TDumpDictionary(const TDumpDictionary&) = delete;
  TDumpDictionary& operator=(const TDumpDictionary&) = delete;
  virtual ~TDumpDictionary();

  // Writes the ".dic" file with [Description], [Variable IDs] and [Food IDs], replacing an old one whole.
  // Its contents are gathered before the file is touched, so a failure leaves an old file as it was and
  // creates none.
  void LoadFile();
  // The same, written to dumpPath (a run's temporary name for the dump) while it names the detail file given.
  void LoadFile(const char* dumpPath);

  // The dump's absolute path for a detail file: its folder and name without the last extension, then ".dic".
  static std::string GetDumpFileName(const char* detailFile);

 private:
  void Init();
  void Set(const char* detailFile, const char* dataFile, const char* qddFile, const char* databaseFile);
  void Free() noexcept;

  void AddDescription(ZdIniSection& section) const;
  void AddVariableIDs(ZdIniSection& section) const;
  void AddFoodIDs(ZdIniSection& section) const;

  ZdString detailFile_;
  ZdString dataFile_;
  ZdString qddFile_;
  ZdString databaseFile_;
  // The run's reading of the database; none when the dump reads the file itself.
  std::shared_ptr<const orvDbReading> database_;
  // The run's reading of the dictionary; none when the dump reads the file itself.
  std::shared_ptr<const orvIniReading> dictionary_;
};
