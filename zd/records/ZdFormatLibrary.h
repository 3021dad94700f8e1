// Format dictionaries (ZdFormatDict: the formats of one dictionary file, loaded on demand and kept in name
// order) and the format library (ZdFormatLib: an ordered list of dictionaries searched for a format).
#pragma once

#include <cstdint>
#include <string>

#include "ZdFormat.h"
#include "ZdString.h"
#include "ZdVector.h"

class ZdFormatDict {
public:
  using FormatVector = ZdSortedVector<ZdFormat*, ZdPointerVector<ZdFormat>,
                                      ZdPredicateMbrPtr<ZdFormat, &ZdFormat::GetNameIsLess>,
                                      ZdPredicateMbrPtr<ZdFormat, &ZdFormat::GetNameIsEqual>>;

  // A dictionary for a file (its full path); a null or empty name gives a dictionary without file.
  // With a file, the owner is read and, with loadAll, every format (read as type unless loaded before).
  explicit ZdFormatDict(const char* fileName = nullptr, bool loadAll = false, char type = 'I');
  // Same file name and copies of the loaded formats; empty owner, default type 'I'.
  ZdFormatDict(const ZdFormatDict& other);
  ZdFormatDict& operator=(const ZdFormatDict&) = delete;
  virtual ~ZdFormatDict() = default;

  virtual ZdFormatDict* Clone() const { return new ZdFormatDict(*this); }

  // Stores the full path of the file name (a null or empty name: no file).
  void SetName(const char* fileName);
  const char* GetFileName() const { return fileName_.c_str(); }
  bool GetHasFile() const { return !fileName_.empty(); }
  // The "Owner" of section "DictionaryInfo" (empty when absent, or without file).
  void LoadOwner();
  const char* GetOwner() const { return owner_.c_str(); }
  char GetDefaultType() const { return defaultType_; }

  // The names of the file's formats in file order, each followed by a NUL, then one more NUL: "A\0B\0\0".
  std::string GetAllFormatNames() const;

  int32_t GetNumLoadedFormats() const { return static_cast<int32_t>(formats_.size()); }
  ZdFormat* GetFormat(int32_t index) const;
  const char* GetFormatName(int32_t index) const;
  // Index of the first loaded format of that name (byte-wise), or -1.
  int32_t GetLoadedFormatIndex(const char* name) const;
  void UnloadFormat(int32_t index);

  // The format of that name, loaded from the file when needed. A format loaded with another type letter
  // is loaded again as the type asked for; type 0 takes the loaded one as it is (or, when none is loaded,
  // the dictionary's default type). Null when the file has no such format, or only an empty one.
  ZdFormat* GetFormat(const char* name, char type);
  ZdFormat* LoadFormat(const char* name, char type);
  // Reads every format section of the file; formats no longer in the file are unloaded.
  void LoadAllFormats();

private:
  // Inserts a format at its place in the name order; the dictionary owns it from then on.
  int32_t InsertFormat(std::unique_ptr<ZdFormat> format);

  std::string fileName_;
  std::string owner_;
  FormatVector formats_;
  char defaultType_ = 'I';
};

class ZdFormatLib {
public:
  // With a dictionary file, AddDictionary(file, no load-all, type 'A').
  explicit ZdFormatLib(const char* dictionaryFileName = nullptr, bool searchForward = true);
  ZdFormatLib(const ZdFormatLib&) = delete;
  ZdFormatLib& operator=(const ZdFormatLib&) = delete;
  // Deletes every dictionary and so every format loaded from them.
  virtual ~ZdFormatLib() = default;

  // Appends a dictionary for the file and answers whether the file exists. An existing file replaces
  // an earlier dictionary of the same file; with search forward off, its formats are unloaded from the
  // older dictionaries so that a lookup finds the new definitions first. A missing file still gets a
  // dictionary, which finds nothing until the file appears.
  bool AddDictionary(const char* fileName, bool loadAll = false, char type = 'I');
  // Deletes the first dictionary whose file name is exactly that one; nothing when none is.
  void RemoveDictionary(const char* fileName);
  void RemoveDictionary(int32_t index);
  int32_t GetNumDictionaries() const { return static_cast<int32_t>(dictionaries_.size()); }
  ZdFormatDict* GetDictionary(int32_t index) const;
  const char* GetDictionaryName(int32_t index) const;
  bool GetSearchForward() const { return searchForward_; }

  // A dictionary in which a format of that name is loaded answers; otherwise the dictionaries are asked
  // in turn (first-added first when searching forward, last-added first otherwise). Null when none has it.
  ZdFormat* GetFormat(const char* name, char type);

private:
  ZdPointerVector<ZdFormatDict> dictionaries_;
  bool searchForward_;
};

// The process-wide format library, and the current one that fields look their formats up in when their
// file has none of its own; both null until ZdInstallFormatLibrary.
ZdFormatLib* ZdGetGlobalFormatLib();
ZdFormatLib* ZdGetCurrentFormatLib();
// Library start-up: a new global library without dictionaries, searching forward, which also becomes the
// current one; an earlier global library is deleted.
void ZdInstallFormatLibrary();
// Library shutdown: deletes the global library (its dictionaries and formats with it); global and
// current become null.
void ZdClearFormatLibrary();
