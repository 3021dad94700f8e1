// INI text in memory: ZdIniLine (one key and its value), ZdIniSection (one bracketed section and its key
// lines, with typed accessors) and ZdIniFile (a whole INI file bound to disk, read lazily or at once).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class ZdIO;
class ZdIOInterface;
class ZdOutputStreamInterface;
class ZdIniSection;
class ZdIniFile;

// Positions of named entries (a section's keys, a file's sections) by name, ASCII case-insensitive, the first
// of a repeated name first: lookups cost the same whatever the number of entries. Made when a lookup first
// needs it and kept up to date by what the holder does afterwards (or dropped, and made again when next needed).
struct ZdIniNameTable {
  // Open addressing: a position, or kEmpty, or kRemoved for a name taken out.
  static constexpr int32_t kEmpty = -1;
  static constexpr int32_t kRemoved = -2;
  std::vector<int32_t> cells;
  // Slots not empty (positions and removed marks).
  size_t used = 0;
  // Two entries of one name were seen: the table holds the first, and a rename or removal makes it anew.
  bool duplicates = false;
};

// A table made by a const lookup and published at once for every later one; the holder's changes (never made
// while another thread reads) update or drop it.
class ZdIniNameTableSlot {
public:
  ZdIniNameTableSlot() = default;
  ZdIniNameTableSlot(const ZdIniNameTableSlot&) = delete;
  ZdIniNameTableSlot& operator=(const ZdIniNameTableSlot&) = delete;
  ~ZdIniNameTableSlot() { Drop(); }
  ZdIniNameTable* Get() const { return table_.load(std::memory_order_acquire); }
  // Publishes a table made by a lookup; another lookup's table published first wins. Returns the one in use.
  ZdIniNameTable* Publish(std::unique_ptr<ZdIniNameTable> made) const;
  void Drop() { delete table_.exchange(nullptr, std::memory_order_acq_rel); }
  // Takes over the other slot's table (its holder's entries moved here, in their places); the other has none.
  void Adopt(ZdIniNameTableSlot& other) {
    Drop();
    table_.store(other.table_.exchange(nullptr, std::memory_order_acq_rel), std::memory_order_release);
  }

private:
  mutable std::atomic<ZdIniNameTable*> table_{nullptr};
};

// One key line. The key is always kept trimmed; the value is kept exactly as given.
class ZdIniLine {
public:
  // An empty line; a non-null text is split as SetLine splits it.
  explicit ZdIniLine(const char* sLine = nullptr);
  ZdIniLine(const char* sKey, const char* sValue);
  // A copy belongs to no section until one takes it.
  ZdIniLine(const ZdIniLine& rhs) : key_(rhs.key_), value_(rhs.value_), comments_(rhs.comments_) {}
  // The line stays in its section, which finds it by its new key.
  ZdIniLine& operator=(const ZdIniLine& rhs);
  virtual ~ZdIniLine() = default;

  virtual ZdIniLine* Clone() const { return new ZdIniLine(*this); }

  // Splits at the first '=': the key in front (trimmed), the value behind (untrimmed, quotes kept).
  // Without '=' the whole text becomes the key and the value stays as it was.
  void SetLine(const char* sLine);
  void SetKey(const char* sKey);
  void SetValue(const char* sValue);

  const char* GetKey() const { return key_.c_str(); }
  // Never null: a value that was never set reads as an empty text.
  const char* GetValue() const { return value_.c_str(); }
  // The comment lines that stood in front of this line in the file read, each ended by CR LF; empty for
  // a line made in memory.
  const std::string& GetComments() const { return comments_; }

private:
  friend class ZdIniSection;
  friend class ZdIniFile;

  // Gives the line the key (already trimmed and checked); the section that holds it finds it by that key.
  void TakeKey(std::string key);

  std::string key_;
  std::string value_;
  std::string comments_;
  // The section that holds the line, told when its key changes; null for a line of no section.
  ZdIniSection* section_ = nullptr;
};

// One section: its bracketed name and its key lines in file order.
//
// The ';' comment lines of a file read stay with the section and are written again in their places: those
// in front of the header (after the last blank line that follows the section before, or all of them at the
// top of the file) before the header, those in front of a key line before that line, and the rest at the
// end of the section. A line that goes leaves its comments in front of the line that followed it (at the
// end of the section when none did); emptying a section moves them all to its end. Blank lines are not
// kept, and comments never take part in lookups or in the modified flag.
class ZdIniSection {
public:
  // A name without a leading '[' is stored as "[name]". The new section is neither modified nor loaded.
  explicit ZdIniSection(const char* sName = nullptr);
  ZdIniSection(const ZdIniSection& rhs);
  ZdIniSection& operator=(const ZdIniSection& rhs);
  // A move takes the lines (and their key table) and the comments without copying them; the section moved
  // from keeps its name and its file, and is left without lines.
  ZdIniSection(ZdIniSection&& rhs);
  ZdIniSection& operator=(ZdIniSection&& rhs);
  virtual ~ZdIniSection();

  virtual ZdIniSection* Clone() const { return new ZdIniSection(*this); }

  void SetName(const char* sName);
  const char* GetName() const { return name_.c_str(); }

  int32_t GetNumLines() const { return static_cast<int32_t>(lines_.size()); }
  // The line at a 0-based index; outside the lines raises "Index %d out of range; array is from %d to %d".
  // The line may be changed through it (its key too), before or after other lookups: they find it by the key
  // it has at the time.
  ZdIniLine* GetLine(int32_t lIndex);
  const ZdIniLine* GetLine(int32_t lIndex) const;
  // Index of the first line whose key matches the key trimmed as SetString trims it (ASCII
  // case-insensitive); -1 when none or for a null key.
  int32_t FindKey(const char* sKeyName) const;

  // The first matching line's value, else the default (null reads as empty). The returned text is the
  // line's own (or the default itself): it stays valid until that line is changed or removed, so
  // several values may be held at once.
  const char* GetString(const char* sKeyName, const char* sDefault) const;
  // The same text copied into the caller's buffer: at most size - 1 bytes, always terminated
  // (a size of 0 leaves the buffer untouched).
  char* GetString(const char* sKeyName, const char* sDefault, char* sReturn, uint32_t size) const;
  // Decimal text of '-' and digits, or hexadecimal after "0x" (a 32-bit pattern: 0xFFFFFFFF is -1);
  // the default for a missing key, an empty value, decimal text outside 32 bits and anything else.
  int32_t GetInt(const char* sKeyName, int32_t lDefault) const;
  // "true" or "yes" in any case, or the number 1; the default for a missing key or an empty value.
  bool GetBool(const char* sKeyName, bool bDefault) const;
  // Decodes pairs of upper-case hexadecimal digits into size bytes (the rest zero). An empty value
  // fills the first size - 1 bytes with fill.
  char* GetBinaryString(const char* sKeyName, char* sReturn, uint16_t size, char fill) const;
  unsigned char* GetBinaryString(const char* sKeyName, unsigned char* sReturn, uint16_t size,
                                 unsigned char fill) const {
    GetBinaryString(sKeyName, reinterpret_cast<char*>(sReturn), size, static_cast<char>(fill));
    return sReturn;
  }

  // Replaces the first matching line's value, or appends a line; an empty value removes the line.
  // A null key or value does nothing.
  void SetString(const char* sKeyName, const char* sValue);
  void SetInt(const char* sKeyName, int32_t lValue);
  void SetBool(const char* sKeyName, bool bValue);
  // Stores the bytes as upper-case hexadecimal pairs; no bytes removes the key.
  void SetBinaryString(const char* sKeyName, const void* bytes, uint32_t length);

  // Appends a line split from one text (a null or empty text does nothing).
  void AddLine(const char* sLine);
  // Appends a line even when the key is already present.
  void AddLine(const char* sKeyName, const char* sEntry);
  // Removes the first line of the key, and with a value given only when its value matches (ASCII
  // case-insensitive). Returns whether a line went. Does not mark the section modified.
  bool RemoveLine(const char* sKeyName, const char* sValue = nullptr);
  // Removes what RemoveLine(key) for each key in turn would remove (for each naming of a key, the first line
  // of it still there), with the same comments left where they would be, in one pass over the lines however
  // many there are. Returns how many lines went. Does not mark the section modified.
  int32_t RemoveLines(std::span<const std::string> keys);
  void ClearSection();

  // Reads key lines from the stream's position (just behind the header) up to the next line that
  // begins with '[', leaving the stream at the start of that line.
  void LoadSection(ZdIOInterface& stream);
  // Writes the name, the lines and one empty line, CR LF ended; a section without lines writes nothing.
  void Write(ZdOutputStreamInterface& stream);

  bool GetIsModified() const { return modified_; }
  bool GetLoaded() const { return loaded_; }
  void SetLoaded(bool bLoaded) { loaded_ = bLoaded; }

  // The comment lines kept in front of the header and at the end of the section, each ended by CR LF.
  const std::string& GetLeadingComments() const { return leadingComments_; }
  const std::string& GetTrailingComments() const { return trailingComments_; }

private:
  friend class ZdIniFile;
  friend class ZdIniLine;

  void AppendLine(std::unique_ptr<ZdIniLine> line);
  // Takes a line as the last one, keeping the key table up to date.
  void TakeLine(std::unique_ptr<ZdIniLine> line);
  // The key table, made when this section is large enough to want one; null for a small section.
  const ZdIniNameTable* KeyTable() const;
  // After a change of many lines at once: the table is made again when next needed.
  void DropKeyTable() { keys_.Drop(); }
  // A line of this section took another key (it had oldKey): the key table finds it by the new one.
  void LineReKeyed(const ZdIniLine& line, std::string_view oldKey);
  // The key line of a file read (its trimmed text), with the comments that stood in front of it (taken).
  static std::unique_ptr<ZdIniLine> ParsedLine(std::string_view text, std::string& comments);
  // Removes the line at the index; its comments go in front of the next line, or to the section's end.
  void EraseLine(size_t index);
  // Refuses, naming this section and the key, a key line that a saved file would not give back.
  void RequireStorableLine(const char* sKeyName, const char* sValue) const;
  // The stored value of the first line of the key, or null.
  const std::string* FindValue(const char* sKeyName) const;

  std::vector<std::unique_ptr<ZdIniLine>> lines_;
  std::string name_;
  std::string leadingComments_;
  std::string trailingComments_;
  bool modified_ = false;
  bool loaded_ = false;
  // The file that holds this section, told when the name changes.
  ZdIniFile* file_ = nullptr;
  ZdIniNameTableSlot keys_;
  // For a section found by the header scan: how many earlier headers of the file carry exactly the
  // same name, so that a lazy load reads this section's own occurrence. -1 for sections made in memory.
  int32_t occurrence_ = -1;
};

// An INI file: the sections of one file on disk, which stays open while the object is bound to it.
class ZdIniFile {
public:
  // Unbound: no file name, no sections.
  ZdIniFile();
  // SetName, then LoadSectionNames(bLoadAll).
  ZdIniFile(const char* sFileName, bool bLoadAll, bool bCreate, int32_t lOpenFlags);
  ZdIniFile(const ZdIniFile&) = delete;
  ZdIniFile& operator=(const ZdIniFile&) = delete;
  virtual ~ZdIniFile();

  // Binds the object to a file (made absolute) and opens it; a missing file is created with bCreate,
  // otherwise it raises "\"<name>\" does not exist.".
  void SetName(const char* sFileName, bool bCreate, int32_t lOpenFlags);
  // The full path, or null when unbound.
  const char* GetFileName() const;

  int32_t GetNumSections() const { return static_cast<int32_t>(sections_.size()); }
  const char* GetSectionName(int32_t lIndex) const;
  // First index from lStart whose name matches (ASCII case-insensitive, with or without brackets);
  // with bPrefix the pattern only has to begin the name ("[Format=" finds "[Format=Yes/No]"). -1 when none.
  int32_t GetSectionIndex(const char* sSectionName, int32_t lStart = 0, bool bPrefix = false) const;
  // The section of that name, loaded; a missing one is created empty and appended. Null for a null or
  // empty name.
  ZdIniSection* GetSection(const char* sSectionName);
  // The section at a 0-based index, loaded.
  ZdIniSection* GetSection(int32_t lIndex);
  const ZdIniSection* GetSection(int32_t lIndex) const;

  // Takes the section over (on failure it stays the caller's); "Section already exists." for a name present.
  ZdIniSection* AddSection(ZdIniSection* pSection);
  ZdIniSection* AddSection(const ZdIniSection& Section);
  ZdIniSection* AddSection(const char* sSectionName);
  // A copy of the section placed at a 0-based index, 0 .. GetNumSections() (the latter appends), its
  // comments with it; "Section already exists." for a name present, and an index outside raises
  // "Index %d out of range; array is from %d to %d". Either leaves the file as it was.
  ZdIniSection* InsertSection(const ZdIniSection& Section, int32_t lIndex);
  // The same, taking the section itself over (on failure it stays the caller's).
  ZdIniSection* InsertSection(ZdIniSection* pSection, int32_t lIndex);
  void DeleteSection(const char* sSectionName);
  void DeleteSection(int32_t lIndex);
  // Drops every section from memory; the file on disk is untouched.
  void Clear();
  // An unbound file holding a copy of every section, in order, duplicates and all (sections still on
  // disk are read first). What is done to the copy never reaches this file or the one on disk.
  std::unique_ptr<ZdIniFile> Clone() const;

  // The first section, in file order, whose value of the key matches the value (ASCII case-insensitive).
  ZdIniSection* FindFirstSection(const char* sKeyName, const char* sValue);
  bool GetIsModified() const;

  // Whether the file began with a UTF-8 byte-order mark when its headers were scanned from its top.
  // Reading passes over the mark; Write puts it in front of the file again.
  bool GetHasByteOrderMark() const { return byteOrderMark_; }

  // Scans the file from the stream's position for headers, creating one section per header; with
  // bLoadAll their lines are read in the same pass. A scan from the top passes over a byte-order mark.
  void LoadSectionNames(bool bLoadAll);
  // Reads one section's lines from the file (its own occurrence when a name appears twice).
  void LoadSection(ZdIniSection* pSection);
  // Reads the lines of every section not loaded yet, in one pass.
  void LoadUnLoadedSections();
  // Positions the stream at the next header line; false at the end of the file.
  bool SeekToNextSection();

  // Saves every section to the file: written to a temporary file beside it, flushed to disk and
  // renamed over it, so a failure leaves the file as it was. Without bLoadAll, sections never loaded
  // are not written. Afterwards the file is open again with lOpenFlags and nothing is modified.
  void Write(bool bLoadAll, int32_t lOpenFlags);

private:
  // One pass over the file's lines, read in large blocks.
  class Scan;

  friend class ZdIniSection;

  // The section at the index, its lines read first when needed.
  ZdIniSection* SectionAt(int32_t lIndex) const;
  // Takes a section as the last one, keeping the name table up to date.
  void TakeSection(std::unique_ptr<ZdIniSection> section);
  // The name table, made when the file has sections enough to want one; null for a small file.
  const ZdIniNameTable* NameTable() const;
  // Takes the section at the index out, keeping the name table up to date.
  void EraseSection(int32_t index);
  // A section of this file took another name.
  void SectionRenamed(const ZdIniSection& section, const std::string& oldName);
  void LoadSectionLines(ZdIniSection& section) const;
  bool SeekToNextHeader() const;
  // The open stream of a bound file; raises "Cannot find section without a file" for an unbound one.
  ZdIO& BoundStream() const;
  void RequireIndex(int32_t lIndex) const;

  mutable std::unique_ptr<ZdIO> stream_;
  std::string fileName_;
  bool hasFileName_ = false;
  bool byteOrderMark_ = false;
  std::vector<std::unique_ptr<ZdIniSection>> sections_;
  ZdIniNameTableSlot names_;
};
