// Format dictionaries, the format library and the process-wide library that start-up installs.
#include "ZdFormatLibrary.h"


#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "ZdException.h"
#include "ZdFileName.h"
#include "ZdString.h"
#include "ZdIO.h"
#include "ZdIniFile.h"

namespace {

constexpr const char* kDictClass = "ZdFormatDict";
constexpr const char* kLibClass = "ZdFormatLib";
// The section prefix is matched without regard to case, and its length must equal
// kFormatPrefixLength, because FormatNameOf skips exactly that many characters to reach the name.
constexpr const char* kFormatPrefix = "[Format=";
constexpr size_t kFormatPrefixLength = 8;
// Read, with the two sharing bits.
constexpr int32_t kDictionaryOpenFlags = 0x301;

// Null and empty names both give an empty path, which every caller treats as "no file"; other
// names become full paths, so AddDictionary and RemoveDictionary compare paths built the same way.
std::string FullPathOf(const char* fileName) {
  if (!fileName || !*fileName) return std::string();
  return ZdFileName(fileName).GetFullPath();
}

// A dictionary file is only ever read. A missing one holds no formats: it is not created (a lookup
// must not leave empty files behind), so the search moves on to the next dictionary.
std::unique_ptr<ZdIniFile> OpenDictionary(const std::string& path) {
  if (path.empty() || !ZdIOInterface::Exists(path.c_str())) return nullptr;
  return std::make_unique<ZdIniFile>(path.c_str(), true, false, kDictionaryOpenFlags);
}

bool IsFormatSection(const char* sectionName) {
  return ZdStartsWithNoCase(sectionName, std::string_view(kFormatPrefix, kFormatPrefixLength));
}

// The format name of a "[Format=name]" section.
std::string FormatNameOf(const char* sectionName) {
  // Callers have already checked IsFormatSection, so the text is at least eight characters long:
  // "[Format=Age]" gives "Age]" and then "Age". Because the prefix match ignores case,
  // "[format=Age]" gives the same name.
  std::string name(sectionName + kFormatPrefixLength);
  if (!name.empty() && name.back() == ']') name.pop_back();
  return name;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// ZdFormatDict

ZdFormatDict::ZdFormatDict(const char* fileName, bool loadAll, char type) {
  ZdTraced("Constructor(char *sDictName)", kDictClass, [&] {
    SetName(fileName);
    // A dictionary without a file keeps default type 'I' and reads nothing, not even the owner.
    if (fileName_.empty()) return;
    defaultType_ = type;
    LoadOwner();
    // The owner is read before the formats, and loadAll reads every format section with the
    // default type that was just stored.
    if (loadAll) LoadAllFormats();
  });
}

ZdFormatDict::ZdFormatDict(const ZdFormatDict& other) : fileName_(other.fileName_) {
  ZdTraced("Constructor(ZdFormatDict &rhs)", kDictClass, [&] { formats_ = other.formats_; });
}

void ZdFormatDict::SetName(const char* fileName) {
  ZdTraced("SetName()", kDictClass, [&] { fileName_ = FullPathOf(fileName); });
}

void ZdFormatDict::LoadOwner() {
  ZdTraced("LoadOwner()", kDictClass, [&] {
    owner_.clear();
    std::unique_ptr<ZdIniFile> file = OpenDictionary(fileName_);
    if (!file) return;
    const int32_t index = file->GetSectionIndex("DictionaryInfo");
    // GetString gives the empty default when the section has no Owner key.
    if (index >= 0) owner_ = file->GetSection(index)->GetString("Owner", "");
  });
}

std::string ZdFormatDict::GetAllFormatNames() const {
  return ZdTraced("GetAllFormatNames()", kDictClass, [&] {
    if (fileName_.empty())
      ZdGenerateException("Cannot call GetAllFormatNames() on a dictionary without a file", kDictClass);
    std::string names;
    std::unique_ptr<ZdIniFile> file = OpenDictionary(fileName_);
    // A missing file gives a null pointer, so the loop is skipped and the result is the empty
    // list.
    for (int32_t i = 0; file && i < file->GetNumSections(); ++i) {
      const char* section = file->GetSectionName(i);
      if (!IsFormatSection(section)) continue;
      names += FormatNameOf(section);
      // Each NUL is appended as a character, so the string's size counts it, and a reader can walk
      // the names with strlen until it reaches the empty one.
      names += '\0';
    }
    // The list ends with an empty name; a list without names is two NULs.
    names += '\0';
    if (names.size() == 1) names += '\0';
    return names;
  });
}

ZdFormat* ZdFormatDict::GetFormat(int32_t index) const {
  return ZdTraced("GetFormat(long lIndex)", kDictClass, [&] { return formats_[index]; });
}

const char* ZdFormatDict::GetFormatName(int32_t index) const {
  return ZdTraced("GetFormatName()", kDictClass, [&] { return formats_[index]->GetName(); });
}

int32_t ZdFormatDict::GetLoadedFormatIndex(const char* name) const {
  if (!name) return -1;
  // This is a binary search over formats_, which InsertFormat keeps in byte-wise name order. With
  // "Age" and "Sex" loaded, "Race" lands on "Sex", the strcmp check fails, and the answer is -1.
  auto position = std::lower_bound(formats_.begin(), formats_.end(), name, [](const ZdFormat* format, const char* key) {
    return std::strcmp(format->GetName(), key) < 0;
  });
  if (position == formats_.end() || std::strcmp((*position)->GetName(), name) != 0) return -1;
  return static_cast<int32_t>(position - formats_.begin());
}

void ZdFormatDict::UnloadFormat(int32_t index) {
  ZdTraced("UnloadFormat()", kDictClass, [&] { formats_.RemoveElement(index); });
}

int32_t ZdFormatDict::InsertFormat(std::unique_ptr<ZdFormat> format) {
  // FindBound gives the sorted position for the new name. The unique_ptr gives up ownership only
  // after insert succeeds, so a throwing insert still deletes the format.
  auto position = formats_.FindBound(format.get(), true);
  position = formats_.insert(position, format.get());
  format.release();
  return static_cast<int32_t>(position - formats_.begin());
}

ZdFormat* ZdFormatDict::GetFormat(const char* name, char type) {
  return ZdTraced("GetFormat(char *sFormatName, char cType)", kDictClass, [&]() -> ZdFormat* {
    int32_t index = GetLoadedFormatIndex(name);
    // For example, "Sex" loaded as 'I' and asked for as 'A' is unloaded and read again as 'A'.
    // Asked for with 0, it is returned as 'I'.
    if (index >= 0 && type != 0 && type != formats_[index]->GetType()) {
      UnloadFormat(index);
      index = -1;
    }
    if (index >= 0) return formats_[index];
    // Type 0 accepts any loaded format; a format that is not loaded yet is read as the default type.
    return LoadFormat(name, type != 0 ? type : defaultType_);
  });
}

ZdFormat* ZdFormatDict::LoadFormat(const char* name, char type) {
  return ZdTraced("LoadFormat()", kDictClass, [&]() -> ZdFormat* {
    if (fileName_.empty()) return nullptr;
    // The section is read straight from the file on each call. A missing file or section leaves
    // the format without lines, and nothing is added.
    auto format = std::make_unique<ZdFormat>(name, fileName_.c_str(), type);
    if (format->GetNumLines() == 0) return nullptr;
    const int32_t index = GetLoadedFormatIndex(format->GetName());
    // The name read back from the file is looked up again. A format already loaded under that name
    // keeps its address and takes the new contents by assignment, so pointers already handed out
    // still point at it.
    if (index >= 0) {
      ZdFormat* existing = formats_[index];
      *existing = *format;
      return existing;
    }
    return formats_[InsertFormat(std::move(format))];
  });
}

void ZdFormatDict::LoadAllFormats() {
  ZdTraced("LoadAllFormats()", kDictClass, [&] {
    if (fileName_.empty()) return;
    std::unique_ptr<ZdIniFile> file = OpenDictionary(fileName_);
    // One mark per loaded format: those the file still defines.
    std::vector<char> marked(formats_.size(), 0);
    if (file) {
      const int32_t caseIndex = file->GetSectionIndex("FormatCaseSensitivity");
      // The case section is looked up once and handed to every format that is read.
      const ZdIniSection* caseSection = caseIndex >= 0 ? file->GetSection(caseIndex) : nullptr;
      for (int32_t i = 0; i < file->GetNumSections(); ++i) {
        if (!IsFormatSection(file->GetSectionName(i))) continue;
        const ZdIniSection& section = *file->GetSection(i);
        const int32_t index = GetLoadedFormatIndex(FormatNameOf(section.GetName()).c_str());
        if (index >= 0) {
          // A later section of the same name replaces the lines of an earlier one.
          try {
            // An already loaded format is read again with its own type letter, not the
            // dictionary's default type.
            formats_[index]->Read(section, formats_[index]->GetType(), caseSection);
          } catch (...) {
            // A half-read format is dropped, together with its mark, before the error goes on to
            // the caller.
            UnloadFormat(index);
            marked.erase(marked.begin() + index);
            throw;
          }
          marked[index] = 1;
        } else {
          auto format = std::make_unique<ZdFormat>();
          format->Read(section, defaultType_, caseSection);
          const int32_t position = InsertFormat(std::move(format));
          // The new mark goes in at the same sorted position. Example: Age and Sex are loaded, so
          // the marks are [0,0]. Inserting Race at 1 gives [0,1,0], reading Sex sets index 2, and
          // the final pass unloads Age.
          marked.insert(marked.begin() + position, 1);
        }
      }
    }
    // A format without lines is not found, as when it is loaded on its own.
    for (int32_t i = GetNumLoadedFormats() - 1; i >= 0; --i)
      if (!marked[i] || formats_[i]->GetNumLines() == 0) UnloadFormat(i);
  });
}

// ---------------------------------------------------------------------------------------------------
// ZdFormatLib

ZdFormatLib::ZdFormatLib(const char* dictionaryFileName, bool searchForward) : searchForward_(searchForward) {
  ZdTraced("Constructor(char *sDictName)", kLibClass, [&] {
    // A null name adds no dictionary. Otherwise the first dictionary is not read in full and uses
    // default type 'A'.
    if (dictionaryFileName) AddDictionary(dictionaryFileName, false, 'A');
  });
}

bool ZdFormatLib::AddDictionary(const char* fileName, bool loadAll, char type) {
  return ZdTraced("AddDictionary(char *sDictName)", kLibClass, [&] {
    const std::string path = FullPathOf(fileName);
    const bool exists = !path.empty() && ZdIOInterface::Exists(path.c_str());
    std::unique_ptr<ZdFormatDict> dictionary;
    if (exists) {
      // Removing the dictionary of the same path keeps at most one dictionary per existing file,
      // and the new one goes last in the list.
      RemoveDictionary(path.c_str());
      dictionary = std::make_unique<ZdFormatDict>(path.c_str(), loadAll, type);
      if (!searchForward_ && !dictionaries_.empty()) {
        // The newest dictionary is searched first: older copies of its formats must not answer for it.
        const std::string names = dictionary->GetAllFormatNames();
        // Walks the NUL-separated name list until the empty name that ends it.
        for (const char* name = names.c_str(); *name; name += std::strlen(name) + 1) {
          for (ZdFormatDict* older : dictionaries_) {
            const int32_t index = older->GetLoadedFormatIndex(name);
            // Only loaded copies are dropped. GetFormat's first pass prefers loaded formats in
            // list order, and its second pass, searching backward, asks the newest dictionary
            // first.
            if (index >= 0) older->UnloadFormat(index);
          }
        }
      }
    } else {
      dictionary = std::make_unique<ZdFormatDict>();
      // The dictionary for a missing file gets only the path: no owner and default type 'I'.
      dictionary->SetName(path.c_str());
    }
    // Ownership passes to the vector only after push_back succeeds.
    dictionaries_.push_back(dictionary.get());
    dictionary.release();
    return exists;
  });
}

void ZdFormatLib::RemoveDictionary(const char* fileName) {
  ZdTraced("RemoveDictionary(char *sUnloadName)", kLibClass, [&] {
    if (!fileName) return;
    for (size_t i = 0; i < dictionaries_.size(); ++i) {
      // Stored names are full paths, so only a name written the same way matches, and only the
      // first match is removed.
      if (std::strcmp(dictionaries_[static_cast<int32_t>(i)]->GetFileName(), fileName) == 0) {
        dictionaries_.RemoveElement(static_cast<int32_t>(i));
        return;
      }
    }
  });
}

void ZdFormatLib::RemoveDictionary(int32_t index) {
  ZdTraced("RemoveDictionary(long lDictIndex)", kLibClass, [&] { dictionaries_.RemoveElement(index); });
}

ZdFormatDict* ZdFormatLib::GetDictionary(int32_t index) const {
  return ZdTraced("GetDictionary()", kLibClass, [&] { return dictionaries_[index]; });
}

const char* ZdFormatLib::GetDictionaryName(int32_t index) const {
  return ZdTraced("GetDictionaryName()", kLibClass, [&] { return dictionaries_[index]->GetFileName(); });
}

ZdFormat* ZdFormatLib::GetFormat(const char* name, char type) {
  return ZdTraced("GetFormat()", kLibClass, [&]() -> ZdFormat* {
    if (!name) return nullptr;
    // In the first pass, a format already loaded anywhere wins in list order, whatever the search
    // direction. That dictionary's answer is returned as it is, even when a reload for another
    // type gives null.
    for (ZdFormatDict* dictionary : dictionaries_)
      if (dictionary->GetLoadedFormatIndex(name) >= 0) return dictionary->GetFormat(name, type);
    const int32_t count = GetNumDictionaries();
    for (int32_t step = 0; step < count; ++step) {
      // With three dictionaries, a forward search asks 0, 1, 2 and a backward search asks 2, 1, 0.
      // Each GetFormat may read that dictionary's file.
      ZdFormatDict* dictionary = dictionaries_[searchForward_ ? step : count - 1 - step];
      if (ZdFormat* format = dictionary->GetFormat(name, type)) return format;
    }
    return nullptr;
  });
}

// ---------------------------------------------------------------------------------------------------
// The process-wide library

namespace {

struct FormatLibraries {
  std::unique_ptr<ZdFormatLib> global;
  ZdFormatLib* current = nullptr;
};

FormatLibraries& Libraries() {
  // Never destroyed (shutdown empties it): a file object closed at exit still finds it.
  static FormatLibraries& libraries = *new FormatLibraries;
  return libraries;
}

}  // namespace

ZdFormatLib* ZdGetGlobalFormatLib() { return Libraries().global.get(); }

ZdFormatLib* ZdGetCurrentFormatLib() { return Libraries().current; }

void ZdInstallFormatLibrary() {
  FormatLibraries& libraries = Libraries();
  // current is cleared first, and the old library is deleted before the new one is built. So
  // current never points at a deleted library, and two global libraries never exist at once.
  libraries.current = nullptr;
  libraries.global.reset();
  libraries.global = std::make_unique<ZdFormatLib>(nullptr, true);
  libraries.current = libraries.global.get();
}

void ZdClearFormatLibrary() {
  FormatLibraries& libraries = Libraries();
  // Same order as at start-up; the FormatLibraries object itself stays alive.
  libraries.current = nullptr;
  libraries.global.reset();
}
