#include "ZdIniFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "ZdException.h"
#include "ZdFileName.h"
#include "ZdIO.h"
#include "ZdLineReader.h"
#include "ZdLock.h"
#include "ZdStream.h"
#include "ZdString.h"

namespace {

constexpr const char* kLineClass = "ZdIniLine";
constexpr const char* kSectionClass = "ZdIniSection";
constexpr const char* kFileClass = "ZdIniFile";

// Reading trims every line, key and value at both ends by the library's rule (ZdTrimmed).

inline std::string_view View(const char* text) { return text ? std::string_view(text) : std::string_view(); }

// The UTF-8 byte-order mark that text editors put in front of a file's first line. It is no part of
// the text: reading passes over it, and a file that had one is written with it again.

// The first line of a file without its byte-order mark; whether it had one.
bool DropByteOrderMark(std::string_view& firstLine) {
  if (!ZdStartsWithByteOrderMark(firstLine)) return false;
  firstLine.remove_prefix(kZdByteOrderMark.size());
  return true;
}

// A key line: key in front of the first '=', value behind it, both trimmed; one pair of double quotes
// around a value longer than one byte is removed (what lies between them stays as it is).
void SplitLine(std::string_view line, std::string_view& key, std::string_view& value) {
  const size_t equals = line.find('=');
  if (equals == std::string_view::npos) {
    key = ZdTrimmed(line);
    value = std::string_view();
    return;
  }
  key = ZdTrimmed(line.substr(0, equals));
  value = ZdTrimmed(line.substr(equals + 1));
  if (value.size() > 1 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
}

// A value is written inside double quotes when reading would otherwise change it: an edge byte that the
// trimming removes, or an enclosing pair of quotes that the reading strips.
bool NeedsQuotes(std::string_view value) {
  if (value.empty()) return false;
  if (ZdIsTrimmedByte(value.front()) || ZdIsTrimmedByte(value.back())) return true;
  return value.size() > 1 && value.front() == '"' && value.back() == '"';
}

// Why reading could not give a key line back as it is held, or null when it can. The key is the stored
// (trimmed) key. A line end would split the line; a key beginning with ';' or '[' reads as a comment or
// a header; an '=' in a key moves the split. Everything else a value holds survives through the quoting.
const char* LineFault(std::string_view key, std::string_view value) {
  if (!key.empty() && (key.front() == ';' || key.front() == '[')) return "a key cannot begin with ';' or '['";
  if (key.find('=') != std::string_view::npos) return "a key cannot hold '='";
  if (key.find_first_of("\r\n") != std::string_view::npos) return "a key cannot hold a line end";
  if (value.find_first_of("\r\n") != std::string_view::npos) return "a value cannot hold a line end";
  return nullptr;
}

// A key as a message shows it: control bytes spelt out, so that a line end does not break the message.
std::string Shown(std::string_view text) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\r') {
      shown.append("\\r");
    } else if (c == '\n') {
      shown.append("\\n");
    } else if (byte < 32) {
      shown.append("\\x").append(1, kDigits[byte >> 4]).append(1, kDigits[byte & 0x0F]);
    } else {
      shown.append(1, c);
    }
  }
  return shown;
}

// Refuses a key line that reading would not give back, before anything is stored. The section's name
// is part of the message when there is one.
void RequireStorable(std::string_view key, std::string_view value, const std::string* sectionName,
                     const char* className) {
  const char* fault = LineFault(key, value);
  if (!fault) return;
  if (sectionName) {
    ZdGenerateException("Cannot store key \"%s\" in section %s: %s.", className, Shown(key).c_str(),
                        Shown(*sectionName).c_str(), fault);
  }
  ZdGenerateException("Cannot store key \"%s\": %s.", className, Shown(key).c_str(), fault);
}

// A name that reading finds again as this section's header: '[' ... ']' with nothing the trimming or
// the line reader would take away or split at.
bool IsReadableHeader(std::string_view name) {
  return name.size() >= 2 && name.front() == '[' && name.back() == ']' &&
         name.find_first_of("\r\n") == std::string_view::npos;
}

// Leading digits after an optional sign, as atol reads them; overflow is reported instead of wrapping.
int64_t ReadDecimal(std::string_view text, bool& overflow) {
  overflow = false;
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (value > (INT64_MAX - 9) / 10) {
      overflow = true;
      return 0;
    }
    value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

inline int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only upper-case digits belong to a stored binary string.
inline int UpperHexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

[[noreturn]] void RaiseIndex(int32_t index, int32_t count) {
  ZdGenerateException("Index %d out of range; array is from %d to %d", "ZdVector", static_cast<int>(index), 0,
                      static_cast<int>(count - 1));
}

// A READ lock on a whole file for the duration of a scan, released also when the scan fails.
class ScanLock {
public:
  explicit ScanLock(ZdIO& stream) : stream_(stream) { stream_.Lock(ZdIOLock::READ, 0, 0); }
  ~ScanLock() {
    if (!held_) return;
    try {
      stream_.UnLock(ZdIOLock::READ, 0, 0);
    } catch (...) {
      // The scan's own failure is already on its way; a failing unlock must not replace it.
    }
  }
  void Release() {
    held_ = false;
    stream_.UnLock(ZdIOLock::READ, 0, 0);
  }
  ScanLock(const ScanLock&) = delete;
  ScanLock& operator=(const ScanLock&) = delete;

private:
  ZdIO& stream_;
  bool held_ = true;
};

// Removes a temporary file after a failed save; the save's own failure is what the caller needs to see.
void RemoveQuietly(const char* name) noexcept {
  try {
    ZdIOInterface::Delete(name);
  } catch (...) {
  }
}


// ---------------------------------------------------------------------------------------------------
// Name tables. A table has at least twice as many cells as names, a power of two; a name's probe sequence
// starts at its hash and steps one slot at a time.

// From this many entries on, a lookup goes through a table; fewer are compared one by one, which costs less
// than hashing and keeps a small section or file from allocating a table at all.
constexpr size_t kTableFrom = 16;

inline size_t HashNoCase(std::string_view text) noexcept {
  uint64_t hash = 14695981039346656037ull;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(ZdAsciiLower(c));
    hash *= 1099511628211ull;
  }
  return static_cast<size_t>(hash ^ (hash >> 29));
}

// The slot holding the first entry of the name, or the empty slot that ends its probe sequence (npos when
// none: never, since a table is never full).
template <class NameAt>
size_t ProbeFor(const ZdIniNameTable& table, std::string_view name, const NameAt& nameAt, bool& found) {
  const size_t mask = table.cells.size() - 1;
  for (size_t at = HashNoCase(name) & mask;; at = (at + 1) & mask) {
    const int32_t slot = table.cells[at];
    if (slot == ZdIniNameTable::kEmpty) {
      found = false;
      return at;
    }
    if (slot >= 0 && ZdEqualNoCase(nameAt(slot), name)) {
      found = true;
      return at;
    }
  }
}

template <class NameAt>
int32_t TableFind(const ZdIniNameTable& table, std::string_view name, const NameAt& nameAt) {
  bool found = false;
  const size_t at = ProbeFor(table, name, nameAt, found);
  return found ? table.cells[at] : -1;
}

// Adds the entry at a position under its name (nameAt(position)); of two entries of one name the table keeps
// the one in front. The table grows before it is half full of names and removed marks.
template <class NameAt>
void TableInsert(ZdIniNameTable& table, int32_t position, const NameAt& nameAt);

template <class NameAt>
void TableBuild(ZdIniNameTable& table, size_t count, const NameAt& nameAt) {
  size_t size = 64;
  while (size < count * 2 + 2) size *= 2;
  table.cells.assign(size, ZdIniNameTable::kEmpty);
  table.used = 0;
  table.duplicates = false;
  for (size_t i = 0; i < count; ++i) TableInsert(table, static_cast<int32_t>(i), nameAt);
}

template <class NameAt>
void TableInsert(ZdIniNameTable& table, int32_t position, const NameAt& nameAt) {
  if ((table.used + 1) * 2 > table.cells.size()) {
    // Made again from the entries it holds: positions 0 .. the largest one present, by the first of each name.
    std::vector<int32_t> positions;
    positions.reserve(table.used);
    for (const int32_t slot : table.cells)
      if (slot >= 0) positions.push_back(slot);
    std::sort(positions.begin(), positions.end());
    const bool duplicates = table.duplicates;
    size_t size = table.cells.size();
    while (size < (positions.size() + 1) * 4) size *= 2;
    table.cells.assign(size, ZdIniNameTable::kEmpty);
    table.used = 0;
    for (const int32_t kept : positions) TableInsert(table, kept, nameAt);
    table.duplicates = duplicates;
  }
  const std::string_view name = nameAt(position);
  bool found = false;
  const size_t at = ProbeFor(table, name, nameAt, found);
  if (found) {
    table.duplicates = true;
    if (position < table.cells[at]) table.cells[at] = position;
    return;
  }
  table.cells[at] = position;
  ++table.used;
}

// The entry at a position is about to go and those behind it to move up one place (nameAt still names every
// entry, the one going too): the table follows. Of a repeated name the table then holds the next entry of that
// name, which nextOf finds (its position, or -1 for none). False when the entry is not where its name leads
// (never expected): the table is then to be made anew.
template <class NameAt, class NextOf>
bool TableErase(ZdIniNameTable& table, int32_t position, const NameAt& nameAt, const NextOf& nextOf) {
  bool found = false;
  const size_t at = ProbeFor(table, nameAt(position), nameAt, found);
  if (!found || table.cells[at] > position) return false;
  if (table.cells[at] == position) {
    const int32_t next = table.duplicates ? nextOf(position) : -1;
    table.cells[at] = next > position ? next : ZdIniNameTable::kRemoved;
  }
  for (int32_t& cell : table.cells)
    if (cell > position) --cell;
  return true;
}

// An entry is about to be placed at a position, the entries from there on moving down one place: the table
// follows them, and takes the new entry once it stands there (TableInsert).
inline void TableOpen(ZdIniNameTable& table, int32_t position) {
  for (int32_t& cell : table.cells)
    if (cell >= position) ++cell;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// ZdIniLine

ZdIniLine::ZdIniLine(const char* sLine) {
  if (sLine) SetLine(sLine);
}

ZdIniLine::ZdIniLine(const char* sKey, const char* sValue) {
  SetKey(sKey);
  SetValue(sValue);
}

ZdIniNameTable* ZdIniNameTableSlot::Publish(std::unique_ptr<ZdIniNameTable> made) const {
  ZdIniNameTable* expected = nullptr;
  if (table_.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel, std::memory_order_acquire))
    return made.release();
  return expected;
}

ZdIniLine& ZdIniLine::operator=(const ZdIniLine& rhs) {
  if (this == &rhs) return *this;
  std::string value = rhs.value_;
  std::string comments = rhs.comments_;
  TakeKey(rhs.key_);
  value_.swap(value);
  comments_.swap(comments);
  return *this;
}

void ZdIniLine::TakeKey(std::string key) {
  if (!section_ || ZdEqualNoCase(key, key_)) {
    key_.swap(key);
    return;
  }
  key_.swap(key);
  section_->LineReKeyed(*this, key);
}

void ZdIniLine::SetLine(const char* sLine) {
  ZdTraced("SetLine()", kLineClass, [&] {
    if (!sLine) return;
    const char* equals = std::strchr(sLine, '=');
    if (!equals) {
      SetKey(sLine);
      return;
    }
    const std::string_view key = ZdTrimmed(std::string_view(sLine, static_cast<size_t>(equals - sLine)));
    RequireStorable(key, equals + 1, nullptr, kLineClass);
    std::string value(equals + 1);
    TakeKey(std::string(key));
    value_.swap(value);
  });
}

void ZdIniLine::SetKey(const char* sKey) {
  ZdTraced("SetKey()", kLineClass, [&] {
    const std::string_view key = ZdTrimmed(View(sKey));
    RequireStorable(key, {}, nullptr, kLineClass);
    TakeKey(std::string(key));
  });
}

void ZdIniLine::SetValue(const char* sValue) {
  ZdTraced("SetValue()", kLineClass, [&] {
    RequireStorable(key_, View(sValue), nullptr, kLineClass);
    value_.assign(sValue ? sValue : "");
  });
}

// ---------------------------------------------------------------------------------------------------
// ZdIniSection

ZdIniSection::ZdIniSection(const char* sName) {
  SetName(sName);
  modified_ = false;
  loaded_ = false;
}

ZdIniSection::ZdIniSection(const ZdIniSection& rhs)
    : name_(rhs.name_),
      leadingComments_(rhs.leadingComments_),
      trailingComments_(rhs.trailingComments_),
      modified_(rhs.modified_),
      loaded_(rhs.loaded_),
      occurrence_(rhs.occurrence_) {
  lines_.reserve(rhs.lines_.size());
  for (const auto& line : rhs.lines_) {
    lines_.emplace_back(line->Clone());
    lines_.back()->section_ = this;
  }
}

ZdIniSection& ZdIniSection::operator=(const ZdIniSection& rhs) {
  if (this == &rhs) return *this;
  ZdIniSection copy(rhs);
  const std::string oldName = name_;
  lines_.swap(copy.lines_);
  for (const auto& line : lines_) line->section_ = this;
  DropKeyTable();
  name_.swap(copy.name_);
  leadingComments_.swap(copy.leadingComments_);
  trailingComments_.swap(copy.trailingComments_);
  modified_ = rhs.modified_;
  loaded_ = rhs.loaded_;
  occurrence_ = rhs.occurrence_;
  if (file_ && name_ != oldName) file_->SectionRenamed(*this, oldName);
  return *this;
}

ZdIniSection::ZdIniSection(ZdIniSection&& rhs)
    : lines_(std::move(rhs.lines_)),
      name_(rhs.name_),
      leadingComments_(std::move(rhs.leadingComments_)),
      trailingComments_(std::move(rhs.trailingComments_)),
      modified_(rhs.modified_),
      loaded_(rhs.loaded_),
      occurrence_(rhs.occurrence_) {
  rhs.lines_.clear();
  rhs.leadingComments_.clear();
  rhs.trailingComments_.clear();
  for (const auto& line : lines_) line->section_ = this;
  keys_.Adopt(rhs.keys_);
}

ZdIniSection& ZdIniSection::operator=(ZdIniSection&& rhs) {
  if (this == &rhs) return *this;
  std::string name = rhs.name_;
  const std::string oldName = name_;
  lines_.swap(rhs.lines_);
  rhs.lines_.clear();
  for (const auto& line : lines_) line->section_ = this;
  keys_.Adopt(rhs.keys_);
  name_.swap(name);
  leadingComments_ = std::move(rhs.leadingComments_);
  trailingComments_ = std::move(rhs.trailingComments_);
  rhs.leadingComments_.clear();
  rhs.trailingComments_.clear();
  modified_ = rhs.modified_;
  loaded_ = rhs.loaded_;
  occurrence_ = rhs.occurrence_;
  if (file_ && name_ != oldName) file_->SectionRenamed(*this, oldName);
  return *this;
}

ZdIniSection::~ZdIniSection() = default;

void ZdIniSection::SetName(const char* sName) {
  if (!sName || sName == name_.c_str()) return;
  std::string name;
  if (sName[0] == '[') {
    name.assign(sName);
  } else {
    name.reserve(std::strlen(sName) + 2);
    name.append(1, '[').append(sName).append(1, ']');
  }
  name_.swap(name);
  modified_ = true;
  if (file_ && name_ != name) file_->SectionRenamed(*this, name);
}

ZdIniLine* ZdIniSection::GetLine(int32_t lIndex) {
  // Whoever holds the line may give it another key at any time: the line tells this section when it does.
  return const_cast<ZdIniLine*>(static_cast<const ZdIniSection*>(this)->GetLine(lIndex));
}

void ZdIniSection::LineReKeyed(const ZdIniLine& line, std::string_view oldKey) {
  ZdIniNameTable* table = keys_.Get();
  if (!table) return;
  // With a repeated key, the line of the old key the table holds may give way to a later one: made anew.
  if (table->duplicates) {
    DropKeyTable();
    return;
  }
  // The line's cell lies on the probe sequence of its old key: taken out there, put in under the new key.
  const size_t mask = table->cells.size() - 1;
  for (size_t at = HashNoCase(oldKey) & mask;; at = (at + 1) & mask) {
    const int32_t slot = table->cells[at];
    if (slot == ZdIniNameTable::kEmpty) break;
    if (slot >= 0 && lines_[static_cast<size_t>(slot)].get() == &line) {
      table->cells[at] = ZdIniNameTable::kRemoved;
      try {
        TableInsert(*table, slot, [this](int32_t i) { return std::string_view(lines_[static_cast<size_t>(i)]->key_); });
      } catch (...) {
        DropKeyTable();  // made again when next needed
      }
      return;
    }
  }
  // Not where its old key leads (never expected): the table is made anew.
  DropKeyTable();
}

const ZdIniLine* ZdIniSection::GetLine(int32_t lIndex) const {
  return ZdTraced("GetLine()", kSectionClass, [&]() -> const ZdIniLine* {
    if (lIndex < 0 || lIndex >= GetNumLines()) RaiseIndex(lIndex, GetNumLines());
    return lines_[static_cast<size_t>(lIndex)].get();
  });
}

int32_t ZdIniSection::FindKey(const char* sKeyName) const {
  if (!sKeyName) return -1;
  // Keys are stored trimmed: a key given with blanks around it names the same line.
  const std::string_view key = ZdTrimmed(std::string_view(sKeyName));
  if (const ZdIniNameTable* table = KeyTable())
    return TableFind(*table, key, [this](int32_t i) { return std::string_view(lines_[static_cast<size_t>(i)]->key_); });
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (ZdEqualNoCase(lines_[i]->key_, key)) return static_cast<int32_t>(i);
  }
  return -1;
}

const ZdIniNameTable* ZdIniSection::KeyTable() const {
  if (lines_.size() < kTableFrom) return nullptr;
  if (const ZdIniNameTable* table = keys_.Get()) return table;
  auto made = std::make_unique<ZdIniNameTable>();
  TableBuild(*made, lines_.size(), [this](int32_t i) { return std::string_view(lines_[static_cast<size_t>(i)]->key_); });
  return keys_.Publish(std::move(made));
}

const std::string* ZdIniSection::FindValue(const char* sKeyName) const {
  const int32_t index = FindKey(sKeyName);
  return index < 0 ? nullptr : &lines_[static_cast<size_t>(index)]->value_;
}

const char* ZdIniSection::GetString(const char* sKeyName, const char* sDefault) const {
  // The line's own text (or the caller's default): two values read one after the other both stay
  // readable, which a single shared result buffer would not allow.
  if (const std::string* value = FindValue(sKeyName)) return value->c_str();
  return sDefault ? sDefault : "";
}

char* ZdIniSection::GetString(const char* sKeyName, const char* sDefault, char* sReturn, uint32_t size) const {
  if (!sReturn || size == 0) return sReturn;
  const std::string* value = FindValue(sKeyName);
  const std::string_view text = value ? std::string_view(*value) : View(sDefault);
  const size_t count = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(sReturn, text.data(), count);
  sReturn[count] = '\0';
  return sReturn;
}

int32_t ZdIniSection::GetInt(const char* sKeyName, int32_t lDefault) const {
  const std::string* value = FindValue(sKeyName);
  if (!value || value->empty()) return lDefault;
  const std::string_view text = ZdTrimmed(*value);
  if (text.find_first_not_of("-0123456789") == std::string_view::npos) {
    // Decimal as atol reads it ("5-3" is 5, "-" and blanks are 0), but text that does not fit 32 bits is
    // refused rather than saturated or wrapped.
    bool overflow = false;
    const int64_t number = ReadDecimal(text, overflow);
    if (overflow || number < INT32_MIN || number > INT32_MAX) return lDefault;
    return static_cast<int32_t>(number);
  }
  if (text.size() > 2 && text[0] == '0' && text[1] == 'x') {
    // Hexadecimal is a 32-bit pattern, as stored files have it: 0xFFFFFFFF is -1. Digits stop at the
    // first other byte, as "%x" stops.
    uint64_t number = 0;
    size_t i = 2;
    for (int digit; i < text.size() && (digit = HexDigit(text[i])) >= 0; ++i) {
      number = (number << 4) | static_cast<uint64_t>(digit);
      if (number > UINT32_MAX) return lDefault;
    }
    if (i == 2) return lDefault;
    return static_cast<int32_t>(static_cast<uint32_t>(number));
  }
  return lDefault;
}

bool ZdIniSection::GetBool(const char* sKeyName, bool bDefault) const {
  const std::string* value = FindValue(sKeyName);
  if (!value || value->empty()) return bDefault;
  const std::string_view text = ZdTrimmed(*value);
  if (ZdEqualNoCase(text, "true") || ZdEqualNoCase(text, "yes")) return true;
  bool overflow = false;
  return ReadDecimal(text, overflow) == 1 && !overflow;
}

char* ZdIniSection::GetBinaryString(const char* sKeyName, char* sReturn, uint16_t size, char fill) const {
  return ZdTraced("GetBinaryString()", kSectionClass, [&]() -> char* {
    // There must be room for at least the terminating byte.
    if (!sReturn || size == 0) ZdGenerateException("sReturn string not big enough", kSectionClass);
    const std::string* stored = FindValue(sKeyName);
    const std::string_view value = stored ? std::string_view(*stored) : std::string_view();
    std::memset(sReturn, 0, size);
    if (value.empty()) {
      std::memset(sReturn, fill, static_cast<size_t>(size) - 1);
      return sReturn;
    }
    if (static_cast<size_t>(size) - 1 < value.size() / 2)
      ZdGenerateException("sReturn string not big enough", kSectionClass);
    for (size_t i = 0; i < value.size(); i += 2) {
      const int high = UpperHexDigit(value[i]);
      if (high < 0) ZdGenerateException("Invalid binary string", kSectionClass);
      if (i + 1 == value.size()) break;  // an odd last digit gives no byte
      const int low = UpperHexDigit(value[i + 1]);
      if (low < 0) ZdGenerateException("Invalid binary string", kSectionClass);
      sReturn[i / 2] = static_cast<char>((high << 4) | low);
    }
    return sReturn;
  });
}

void ZdIniSection::RequireStorableLine(const char* sKeyName, const char* sValue) const {
  RequireStorable(ZdTrimmed(View(sKeyName)), View(sValue), &name_, kSectionClass);
}

void ZdIniSection::SetString(const char* sKeyName, const char* sValue) {
  if (!sKeyName || !sValue) return;
  ZdTraced("SetString()", kSectionClass, [&] { RequireStorableLine(sKeyName, sValue); });
  const int32_t index = FindKey(sKeyName);
  if (index >= 0) {
    if (*sValue) {
      lines_[static_cast<size_t>(index)]->SetValue(sValue);
    } else {
      EraseLine(static_cast<size_t>(index));
    }
    modified_ = true;
  } else if (*sValue) {
    AppendLine(std::make_unique<ZdIniLine>(sKeyName, sValue));
  }
}

void ZdIniSection::SetInt(const char* sKeyName, int32_t lValue) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(lValue));
  SetString(sKeyName, text);
  modified_ = true;
}

void ZdIniSection::SetBool(const char* sKeyName, bool bValue) {
  SetString(sKeyName, bValue ? "true" : "false");
  modified_ = true;
}

void ZdIniSection::SetBinaryString(const char* sKeyName, const void* bytes, uint32_t length) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  if (bytes) {
    const auto* data = static_cast<const unsigned char*>(bytes);
    text.resize(static_cast<size_t>(length) * 2);
    for (uint32_t i = 0; i < length; ++i) {
      text[2 * i] = kDigits[data[i] >> 4];
      text[2 * i + 1] = kDigits[data[i] & 0x0F];
    }
  }
  SetString(sKeyName, text.c_str());
  modified_ = true;
}

void ZdIniSection::AppendLine(std::unique_ptr<ZdIniLine> line) {
  TakeLine(std::move(line));
  modified_ = true;
}

void ZdIniSection::TakeLine(std::unique_ptr<ZdIniLine> line) {
  line->section_ = this;
  lines_.push_back(std::move(line));
  if (ZdIniNameTable* table = keys_.Get()) {
    try {
      TableInsert(*table, static_cast<int32_t>(lines_.size() - 1),
                  [this](int32_t i) { return std::string_view(lines_[static_cast<size_t>(i)]->key_); });
    } catch (...) {
      DropKeyTable();  // made again when next needed
    }
  }
}

std::unique_ptr<ZdIniLine> ZdIniSection::ParsedLine(std::string_view text, std::string& comments) {
  std::string_view key;
  std::string_view value;
  SplitLine(text, key, value);
  auto entry = std::make_unique<ZdIniLine>();
  entry->key_.assign(key.data(), key.size());
  entry->value_.assign(value.data(), value.size());
  if (!comments.empty()) entry->comments_.swap(comments);
  return entry;
}

void ZdIniSection::EraseLine(size_t index) {
  std::string& comments = lines_[index]->comments_;
  if (!comments.empty()) {
    if (index + 1 < lines_.size())
      lines_[index + 1]->comments_.insert(0, comments);
    else
      trailingComments_.insert(0, comments);
  }
  // The key table follows the lines behind it up one place.
  if (ZdIniNameTable* table = keys_.Get()) {
    const auto keyAt = [this](int32_t i) { return std::string_view(lines_[static_cast<size_t>(i)]->key_); };
    const auto nextOf = [&](int32_t from) {
      for (size_t i = static_cast<size_t>(from) + 1; i < lines_.size(); ++i)
        if (ZdEqualNoCase(lines_[i]->key_, lines_[static_cast<size_t>(from)]->key_)) return static_cast<int32_t>(i);
      return int32_t{-1};
    };
    if (!TableErase(*table, static_cast<int32_t>(index), keyAt, nextOf)) DropKeyTable();
  }
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(index));
}

void ZdIniSection::AddLine(const char* sLine) {
  if (!sLine || !*sLine) return;
  ZdTraced("AddLine(char *sLine)", kSectionClass, [&] {
    const char* equals = std::strchr(sLine, '=');
    if (equals) {
      const std::string key(sLine, static_cast<size_t>(equals - sLine));
      RequireStorableLine(key.c_str(), equals + 1);
    } else {
      RequireStorableLine(sLine, nullptr);
    }
    AppendLine(std::make_unique<ZdIniLine>(sLine));
  });
}

void ZdIniSection::AddLine(const char* sKeyName, const char* sEntry) {
  ZdTraced("AddLine(char *sKeyName, char *sEntry)", kSectionClass, [&] {
    RequireStorableLine(sKeyName, sEntry);
    AppendLine(std::make_unique<ZdIniLine>(sKeyName, sEntry));
  });
}

bool ZdIniSection::RemoveLine(const char* sKeyName, const char* sValue) {
  const int32_t index = FindKey(sKeyName);
  if (index < 0) return false;
  if (sValue && !ZdEqualNoCase(lines_[static_cast<size_t>(index)]->value_, sValue)) return false;
  EraseLine(static_cast<size_t>(index));
  return true;
}

int32_t ZdIniSection::RemoveLines(std::span<const std::string> keys) {
  if (keys.empty() || lines_.empty()) return 0;
  // The keys trimmed as FindKey trims them; each distinct key (case aside) counts its namings at its first.
  std::vector<std::string_view> named;
  named.reserve(keys.size());
  for (const std::string& key : keys) named.push_back(ZdTrimmed(key));
  const auto namedAt = [&named](int32_t i) { return named[static_cast<size_t>(i)]; };
  ZdIniNameTable wanted;
  TableBuild(wanted, named.size(), namedAt);
  std::vector<int32_t> namings(named.size(), 0);
  for (const std::string_view key : named) ++namings[static_cast<size_t>(TableFind(wanted, key, namedAt))];

  // Which lines go: the first ones of each key, as many as it is named.
  std::vector<char> goes(lines_.size(), 0);
  int32_t removed = 0;
  for (size_t i = 0; i < lines_.size(); ++i) {
    const int32_t at = TableFind(wanted, lines_[i]->key_, namedAt);
    if (at < 0 || namings[static_cast<size_t>(at)] == 0) continue;
    --namings[static_cast<size_t>(at)];
    goes[i] = 1;
    ++removed;
  }
  if (removed == 0) return 0;

  // The comments of the lines that go stand, in file order, in front of the next line that stays (at the
  // section's end when none does). Made before anything changes, so that a failure leaves the section whole.
  std::vector<std::pair<size_t, std::string>> moved;
  std::string pending;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (goes[i]) {
      pending.append(lines_[i]->comments_);
    } else if (!pending.empty()) {
      moved.emplace_back(i, std::move(pending.append(lines_[i]->comments_)));
      pending.clear();
    }
  }
  std::string trailing;
  if (!pending.empty()) trailing = std::move(pending.append(trailingComments_));

  for (auto& [index, comments] : moved) lines_[index]->comments_.swap(comments);
  if (!trailing.empty()) trailingComments_.swap(trailing);
  size_t kept = 0;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (goes[i]) continue;
    if (kept != i) lines_[kept] = std::move(lines_[i]);
    ++kept;
  }
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(kept), lines_.end());
  // Made again from the lines that stay when next needed: once for the whole batch.
  DropKeyTable();
  return removed;
}

void ZdIniSection::ClearSection() {
  // The notes of the lines that go stay, at the end of the section.
  std::string comments;
  for (const auto& line : lines_) comments.append(line->comments_);
  trailingComments_.insert(0, comments);
  lines_.clear();
  DropKeyTable();
  modified_ = true;
}

// One pass over the lines of an INI file from the stream's position, read in large blocks. Every header
// line (trimmed, '[' ... ']') goes to the header callback, which returns the section that takes the key
// lines that follow (null: none) and may end the pass (done). A section takes the lines up to the next line
// that begins with '[' (a header or a broken one); blank lines are passed over and ';' comments are kept
// with the line they belong to (see ZdIniSection). A section's lines are its own: it is marked loaded and
// unmodified when they end. A failure to read a line that a section was taking names the section's load in
// its call path.
class ZdIniFile::Scan {
public:
  // A pass that starts at the top of the file passes over a byte-order mark in front of the first line.
  explicit Scan(ZdIOInterface& stream) : reader_(stream), atTop_(stream.GetPosition() == 0), fromTop_(atTop_) {}

  bool FromTop() const { return fromTop_; }
  // The file began with a byte-order mark (known only to a pass from the top).
  bool SawByteOrderMark() const { return sawMark_; }

  template <class OnHeader>
  void Run(OnHeader&& onHeader) {
    ZdIniSection* taking = nullptr;
    bool done = false;
    for (;;) {
      int32_t consumed;
      if (taking) {
        try {
          consumed = reader_.ReadLine(line_);
        } catch (ZdException& e) {
          e.AddCallpath("LoadSection()", kSectionClass, nullptr);
          throw;
        }
      } else {
        consumed = reader_.ReadLine(line_);
      }
      if (consumed <= 0) break;
      std::string_view raw(line_.GetCString());
      if (atTop_) {
        atTop_ = false;
        sawMark_ = DropByteOrderMark(raw);
      }
      const std::string_view text = ZdTrimmed(raw);
      if (text.empty()) {
        // Comments followed by a blank line close what stands before them, not the header after them.
        settled_ = comments_.size();
        continue;
      }
      if (text.front() == ';') {
        comments_.append(text.data(), text.size()).append("\r\n", 2);
        continue;
      }
      if (text.front() != '[') {
        // A section being read from the file is asked nothing until its lines end: it holds no key table.
        if (taking) {
          taking->lines_.push_back(ZdIniSection::ParsedLine(text, comments_));
          taking->lines_.back()->section_ = taking;
        }
        // The notes at the top of the file stay for the first section, stray lines among them or not.
        if (taking || headerSeen_) ClearComments();
        continue;
      }
      if (taking) {
        Finish(*taking);
        taking->trailingComments_.append(comments_, 0, settled_);
        taking = nullptr;
        if (done) return;
      }
      if (text.back() == ']') {
        ZdIniSection* next = onHeader(text, done);
        if (next) {
          // Its lines are about to change: a key table it held is made anew when next needed.
          next->DropKeyTable();
          // At the top of the file every comment belongs to the first section.
          next->leadingComments_.assign(comments_, headerSeen_ ? settled_ : 0, std::string::npos);
        }
        headerSeen_ = true;
        taking = next;
        ClearComments();
        if (done && !taking) return;
      } else {
        // A broken header: what stands in front of it belongs to nothing that is read.
        ClearComments();
      }
    }
    if (taking) {
      Finish(*taking);
      taking->trailingComments_.append(comments_);
    }
  }

private:
  static void Finish(ZdIniSection& section);
  void ClearComments() {
    comments_.clear();
    settled_ = 0;
  }

  ZdLineReader reader_;
  ZdString line_;
  // Before the first line of a pass from the top of the file.
  bool atTop_;
  const bool fromTop_;
  bool sawMark_ = false;
  // The comment lines since the last key line or header, CR LF ended; the first settled_ bytes of them
  // are followed by a blank line.
  std::string comments_;
  size_t settled_ = 0;
  bool headerSeen_ = false;
};

void ZdIniFile::Scan::Finish(ZdIniSection& section) {
  section.loaded_ = true;
  section.modified_ = false;
  section.trailingComments_.clear();
}

void ZdIniSection::LoadSection(ZdIOInterface& stream) {
  ZdTraced("LoadSection()", kSectionClass, [&] {
    ZdString line;
    std::string comments;
    int64_t lineStart = stream.GetPosition();
    while (stream.ReadLine(line) > 0) {
      const std::string_view text = ZdTrimmed(std::string_view(line.GetCString()));
      if (!text.empty() && text.front() == '[') {
        // The next header (or a broken one) ends this section: leave it for the next reader.
        stream.Seek(lineStart, 0);
        break;
      }
      if (!text.empty() && text.front() == ';') {
        comments.append(text.data(), text.size()).append("\r\n", 2);
      } else if (!text.empty()) {
        AppendLine(ParsedLine(text, comments));
      }
      lineStart = stream.GetPosition();
    }
    trailingComments_.swap(comments);
    loaded_ = true;
    modified_ = false;
  });
}

void ZdIniSection::Write(ZdOutputStreamInterface& stream) {
  ZdTraced("Write()", kSectionClass, [&] {
    if (name_.empty()) ZdGenerateException("Cannot write a section which does not have a name.", kSectionClass);
    const auto writeComments = [&stream](const std::string& comments) {
      if (!comments.empty()) stream.Write(comments.data(), static_cast<int32_t>(comments.size()));
    };
    if (lines_.empty()) {
      // No header without lines; the notes that stood here still do.
      writeComments(leadingComments_);
      writeComments(trailingComments_);
    } else {
      // Nothing is written that reading would refuse or read as something else: the whole section is
      // checked before its first byte goes out.
      if (!IsReadableHeader(name_))
        ZdGenerateException("Cannot write section %s: its name does not read back as a section header.",
                            kSectionClass, Shown(name_).c_str());
      for (const auto& line : lines_) RequireStorable(line->key_, line->value_, &name_, kSectionClass);
      writeComments(leadingComments_);
      stream.WriteLine(name_.c_str());
      std::string text;
      for (const auto& line : lines_) {
        writeComments(line->comments_);
        text.assign(line->key_).append(1, '=');
        if (NeedsQuotes(line->value_)) {
          text.append(1, '"').append(line->value_).append(1, '"');
        } else {
          text.append(line->value_);
        }
        stream.WriteLine(text.c_str());
      }
      writeComments(trailingComments_);
      stream.WriteLine("");
    }
    modified_ = false;
  });
}

// ---------------------------------------------------------------------------------------------------
// ZdIniFile

ZdIniFile::ZdIniFile() = default;

ZdIniFile::ZdIniFile(const char* sFileName, bool bLoadAll, bool bCreate, int32_t lOpenFlags) {
  ZdTraced("Constructor()", kFileClass, [&] {
    SetName(sFileName, bCreate, lOpenFlags);
    LoadSectionNames(bLoadAll);
  });
}

ZdIniFile::~ZdIniFile() {
  if (!stream_) return;
  try {
    stream_->Close();
  } catch (...) {
    // A destructor has nowhere to report a failing close to.
  }
}

void ZdIniFile::SetName(const char* sFileName, bool bCreate, int32_t lOpenFlags) {
  ZdTraced("SetName()", kFileClass, [&] {
    if (!sFileName) ZdGenerateException("Null pointer to filename", kFileClass);
    ZdFileName name(sFileName);
    std::string fullPath(name.GetFullPath());
    if (!ZdIOInterface::Exists(fullPath.c_str())) {
      if (!bCreate) ZdGenerateFileException("\"%s\" does not exist.", kFileClass, sFileName, sFileName);
      ZdIOInterface::Create(fullPath.c_str());
    }
    if (!stream_) stream_ = std::make_unique<ZdIO>();
    stream_->Open(fullPath.c_str(), lOpenFlags);
    fileName_.swap(fullPath);
    hasFileName_ = true;
  });
}

const char* ZdIniFile::GetFileName() const { return hasFileName_ ? fileName_.c_str() : nullptr; }

void ZdIniFile::RequireIndex(int32_t lIndex) const {
  if (lIndex < 0 || lIndex >= GetNumSections()) RaiseIndex(lIndex, GetNumSections());
}

const char* ZdIniFile::GetSectionName(int32_t lIndex) const {
  return ZdTraced("GetSectionName()", kFileClass, [&] {
    RequireIndex(lIndex);
    return sections_[static_cast<size_t>(lIndex)]->GetName();
  });
}

int32_t ZdIniFile::GetSectionIndex(const char* sSectionName, int32_t lStart, bool bPrefix) const {
  if (!sSectionName) return -1;
  std::string pattern;
  if (sSectionName[0] == '[') {
    pattern.assign(sSectionName);
    if (bPrefix && !pattern.empty() && pattern.back() == ']') pattern.pop_back();
  } else {
    pattern.reserve(std::strlen(sSectionName) + 2);
    pattern.append(1, '[').append(sSectionName);
    if (!bPrefix) pattern.append(1, ']');
  }
  if (!bPrefix) {
    if (const ZdIniNameTable* table = NameTable()) {
      const int32_t first = TableFind(*table, pattern, [this](int32_t i) {
        return std::string_view(sections_[static_cast<size_t>(i)]->name_);
      });
      // The first of the name: the answer unless it stands before the start and the name is repeated.
      if (first < 0 || first >= lStart || !table->duplicates) return first >= lStart ? first : -1;
    }
  }
  for (int32_t i = lStart < 0 ? 0 : lStart; i < GetNumSections(); ++i) {
    const std::string_view name = sections_[static_cast<size_t>(i)]->name_;
    if (bPrefix ? ZdStartsWithNoCase(name, pattern)
                : ZdEqualNoCase(name, pattern))
      return i;
  }
  return -1;
}

const ZdIniNameTable* ZdIniFile::NameTable() const {
  if (sections_.size() < kTableFrom) return nullptr;
  if (const ZdIniNameTable* table = names_.Get()) return table;
  auto made = std::make_unique<ZdIniNameTable>();
  TableBuild(*made, sections_.size(),
             [this](int32_t i) { return std::string_view(sections_[static_cast<size_t>(i)]->name_); });
  return names_.Publish(std::move(made));
}

void ZdIniFile::TakeSection(std::unique_ptr<ZdIniSection> section) {
  section->file_ = this;
  sections_.push_back(std::move(section));
  if (ZdIniNameTable* table = names_.Get()) {
    try {
      TableInsert(*table, static_cast<int32_t>(sections_.size() - 1),
                  [this](int32_t i) { return std::string_view(sections_[static_cast<size_t>(i)]->name_); });
    } catch (...) {
      names_.Drop();  // made again when next needed
    }
  }
}

void ZdIniFile::SectionRenamed(const ZdIniSection& section, const std::string& oldName) {
  ZdIniNameTable* table = names_.Get();
  if (!table) return;
  const auto nameAt = [this](int32_t i) { return std::string_view(sections_[static_cast<size_t>(i)]->name_); };
  // Where the section stands: the table's entry of its old name, when the name was the section's alone.
  bool found = false;
  const size_t at = table->duplicates ? 0 : ProbeFor(*table, oldName, [&](int32_t i) -> std::string_view {
    // The renamed section is found under the name it had.
    return sections_[static_cast<size_t>(i)].get() == &section ? std::string_view(oldName) : nameAt(i);
  }, found);
  if (table->duplicates || !found || sections_[static_cast<size_t>(table->cells[at])].get() != &section) {
    names_.Drop();
    return;
  }
  const int32_t position = table->cells[at];
  table->cells[at] = ZdIniNameTable::kRemoved;
  try {
    TableInsert(*table, position, nameAt);
  } catch (...) {
    names_.Drop();  // made again when next needed
  }
}

ZdIniSection* ZdIniFile::GetSection(const char* sSectionName) {
  return ZdTraced("GetSection(char *sSectionName)", kFileClass, [&]() -> ZdIniSection* {
    if (!sSectionName || !*sSectionName) return nullptr;
    const int32_t index = GetSectionIndex(sSectionName, 0, false);
    if (index < 0) return AddSection(sSectionName);
    return SectionAt(index);
  });
}

ZdIniSection* ZdIniFile::GetSection(int32_t lIndex) {
  return ZdTraced("GetSection(long lIndex)", kFileClass, [&] { return SectionAt(lIndex); });
}

const ZdIniSection* ZdIniFile::GetSection(int32_t lIndex) const {
  return ZdTraced("GetSection()", kFileClass, [&]() -> const ZdIniSection* { return SectionAt(lIndex); });
}

ZdIniSection* ZdIniFile::SectionAt(int32_t lIndex) const {
  RequireIndex(lIndex);
  ZdIniSection* section = sections_[static_cast<size_t>(lIndex)].get();
  if (!section->loaded_) {
    if (!hasFileName_)
      ZdGenerateException("Cannot load section %ld without a file", kFileClass, static_cast<long>(lIndex));
    LoadSectionLines(*section);
  }
  return section;
}

std::unique_ptr<ZdIniFile> ZdIniFile::Clone() const {
  return ZdTraced("Clone()", kFileClass, [&] {
    auto copy = std::make_unique<ZdIniFile>();
    copy->byteOrderMark_ = byteOrderMark_;
    copy->sections_.reserve(sections_.size());
    for (int32_t i = 0; i < GetNumSections(); ++i) {
      auto section = std::make_unique<ZdIniSection>(*SectionAt(i));
      // Made in memory: nothing of it is on a disk the copy could read.
      section->occurrence_ = -1;
      copy->TakeSection(std::move(section));
    }
    return copy;
  });
}

ZdIniSection* ZdIniFile::AddSection(ZdIniSection* pSection) {
  return ZdTraced("AddSection(ZdIniSection *pSection)", kFileClass, [&] {
    if (!pSection) ZdGenerateException("Cannot add a null section.", kFileClass);
    if (GetSectionIndex(pSection->GetName(), 0, false) >= 0) ZdGenerateException("Section already exists.", kFileClass);
    sections_.reserve(sections_.size() + 1);
    pSection->loaded_ = true;
    pSection->occurrence_ = -1;
    TakeSection(std::unique_ptr<ZdIniSection>(pSection));
    return pSection;
  });
}

ZdIniSection* ZdIniFile::AddSection(const ZdIniSection& Section) {
  return ZdTraced("AddSection(const ZdIniSection& Section)", kFileClass, [&] {
    auto copy = std::make_unique<ZdIniSection>(Section);
    AddSection(copy.get());
    return copy.release();
  });
}

ZdIniSection* ZdIniFile::AddSection(const char* sSectionName) {
  return ZdTraced("AddSection(char *sSectionName)", kFileClass, [&] {
    auto section = std::make_unique<ZdIniSection>(sSectionName);
    AddSection(section.get());
    return section.release();
  });
}

ZdIniSection* ZdIniFile::InsertSection(const ZdIniSection& Section, int32_t lIndex) {
  auto copy = std::make_unique<ZdIniSection>(Section);
  InsertSection(copy.get(), lIndex);
  return copy.release();
}

ZdIniSection* ZdIniFile::InsertSection(ZdIniSection* pSection, int32_t lIndex) {
  return ZdTraced("InsertSection()", kFileClass, [&] {
    if (!pSection) ZdGenerateException("Cannot add a null section.", kFileClass);
    if (lIndex != GetNumSections()) RequireIndex(lIndex);
    if (GetSectionIndex(pSection->GetName(), 0, false) >= 0) ZdGenerateException("Section already exists.", kFileClass);
    // Room first: the insertion itself then cannot fail, so a failure leaves the section the caller's.
    sections_.reserve(sections_.size() + 1);
    pSection->loaded_ = true;
    pSection->occurrence_ = -1;
    pSection->file_ = this;
    sections_.insert(sections_.begin() + lIndex, std::unique_ptr<ZdIniSection>(pSection));
    // The name table follows the sections behind it down one place and takes the new one.
    if (ZdIniNameTable* table = names_.Get()) {
      TableOpen(*table, lIndex);
      try {
        TableInsert(*table, lIndex, [this](int32_t i) { return std::string_view(sections_[static_cast<size_t>(i)]->name_); });
      } catch (...) {
        names_.Drop();  // made again when next needed
      }
    }
    return pSection;
  });
}

void ZdIniFile::DeleteSection(const char* sSectionName) {
  const int32_t index = GetSectionIndex(sSectionName, 0, false);
  if (index < 0) return;
  EraseSection(index);
}

void ZdIniFile::DeleteSection(int32_t lIndex) {
  ZdTraced("DeleteSection()", kFileClass, [&] {
    RequireIndex(lIndex);
    EraseSection(lIndex);
  });
}

void ZdIniFile::EraseSection(int32_t index) {
  // The name table follows the sections behind it up one place.
  if (ZdIniNameTable* table = names_.Get()) {
    const auto nameAt = [this](int32_t i) { return std::string_view(sections_[static_cast<size_t>(i)]->name_); };
    const auto nextOf = [&](int32_t from) {
      for (size_t i = static_cast<size_t>(from) + 1; i < sections_.size(); ++i)
        if (ZdEqualNoCase(sections_[i]->name_, sections_[static_cast<size_t>(from)]->name_))
          return static_cast<int32_t>(i);
      return int32_t{-1};
    };
    if (!TableErase(*table, index, nameAt, nextOf)) names_.Drop();
  }
  sections_.erase(sections_.begin() + index);
}

void ZdIniFile::Clear() {
  sections_.clear();
  names_.Drop();
}

ZdIniSection* ZdIniFile::FindFirstSection(const char* sKeyName, const char* sValue) {
  return ZdTraced("FindFirstSection()", kFileClass, [&]() -> ZdIniSection* {
    const std::string_view wanted = View(sValue);
    // Every section may have to be looked at: read those still on disk in one pass, not one scan each.
    if (hasFileName_) LoadUnLoadedSections();
    for (int32_t i = 0; i < GetNumSections(); ++i) {
      ZdIniSection* section = SectionAt(i);
      const std::string* value = section->FindValue(sKeyName);
      if (ZdEqualNoCase(value ? std::string_view(*value) : std::string_view(), wanted)) return section;
    }
    return nullptr;
  });
}

bool ZdIniFile::GetIsModified() const {
  for (const auto& section : sections_) {
    if (section->modified_) return true;
  }
  return false;
}

ZdIO& ZdIniFile::BoundStream() const {
  if (!hasFileName_ || !stream_) ZdGenerateException("Cannot find section without a file", kFileClass);
  return *stream_;
}

bool ZdIniFile::SeekToNextHeader() const {
  BoundStream();
  ZdString line;
  int64_t lineStart = stream_->GetPosition();
  while (stream_->ReadLine(line) > 0) {
    std::string_view raw(line.GetCString());
    // A header on the first line stands behind the byte-order mark, where the next reader must start.
    if (lineStart == 0 && DropByteOrderMark(raw)) lineStart = static_cast<int64_t>(kZdByteOrderMark.size());
    const std::string_view text = ZdTrimmed(raw);
    if (!text.empty() && text.front() == '[' && text.back() == ']') {
      stream_->Seek(lineStart, 0);
      return true;
    }
    lineStart = stream_->GetPosition();
  }
  return false;
}

bool ZdIniFile::SeekToNextSection() {
  return ZdTraced("SeekToNextSection()", kFileClass, [&] { return SeekToNextHeader(); });
}

void ZdIniFile::LoadSectionNames(bool bLoadAll) {
  ZdTraced("LoadSectionNames()", kFileClass, [&] {
    ScanLock lock(BoundStream());
    std::unordered_map<std::string, int32_t> occurrences;
    Scan scan(*stream_);
    scan.Run([&](std::string_view name, bool&) -> ZdIniSection* {
      auto section = std::make_unique<ZdIniSection>();
      section->name_.assign(name.data(), name.size());
      section->occurrence_ = occurrences[section->name_]++;
      TakeSection(std::move(section));
      return bLoadAll ? sections_.back().get() : nullptr;
    });
    if (scan.FromTop()) byteOrderMark_ = scan.SawByteOrderMark();
    lock.Release();
  });
}

void ZdIniFile::LoadSectionLines(ZdIniSection& section) const {
  BoundStream().Seek(0, 0);
  ScanLock lock(*stream_);
  // A name that appears twice in the file: each section reads its own occurrence.
  const int32_t wanted = section.occurrence_ < 0 ? 0 : section.occurrence_;
  int32_t seen = 0;
  Scan scan(*stream_);
  scan.Run([&](std::string_view name, bool& done) -> ZdIniSection* {
    if (name != section.name_ || seen++ != wanted) return nullptr;
    done = true;
    return &section;
  });
  lock.Release();
}

void ZdIniFile::LoadSection(ZdIniSection* pSection) {
  ZdTraced("LoadSection()", kFileClass, [&] {
    if (pSection) LoadSectionLines(*pSection);
  });
}

void ZdIniFile::LoadUnLoadedSections() {
  ZdTraced("LoadUnLoadedSections()", kFileClass, [&] {
    std::unordered_map<std::string, std::vector<ZdIniSection*>> pending;
    size_t remaining = 0;
    for (const auto& section : sections_) {
      if (section->loaded_) continue;
      pending[section->name_].push_back(section.get());
      ++remaining;
    }
    if (remaining == 0) return;
    ScanLock lock(BoundStream());
    stream_->Seek(0, 0);
    std::unordered_map<std::string, int32_t> occurrences;
    std::string name;
    Scan scan(*stream_);
    scan.Run([&](std::string_view header, bool& done) -> ZdIniSection* {
      name.assign(header.data(), header.size());
      const int32_t occurrence = occurrences[name]++;
      const auto waiting = pending.find(name);
      if (waiting == pending.end()) return nullptr;  // a section deleted in memory, or one loaded already
      for (ZdIniSection* section : waiting->second) {
        if (!section->loaded_ && (section->occurrence_ < 0 ? 0 : section->occurrence_) == occurrence) {
          done = --remaining == 0;
          return section;
        }
      }
      return nullptr;
    });
    lock.Release();
  });
}

void ZdIniFile::Write(bool bLoadAll, int32_t lOpenFlags) {
  ZdTraced("Write()", kFileClass, [&] {
    if (!hasFileName_ || !stream_) ZdGenerateException("Cannot write without a file", kFileClass);
    if (bLoadAll) LoadUnLoadedSections();

    // Writing clears each section's modified flag; should the save fail, the flags come back so the
    // changes still show as unsaved.
    std::vector<char> modified;
    modified.reserve(sections_.size());
    for (const auto& section : sections_) modified.push_back(section->modified_ ? 1 : 0);
    auto restoreFlags = [&] {
      for (size_t i = 0; i < sections_.size(); ++i) sections_[i]->modified_ = modified[i] != 0;
    };

    // The new contents go to a temporary file beside the file, reach the disk, and only then take the
    // file's place: a failure on the way leaves the file as it was.
    ZdString temporaryName;
    try {
      ZdIOInterface::CreateReplacement(temporaryName, fileName_.c_str());
      try {
        ZdIO temporary(temporaryName.GetCString(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE | ZDIO_OPEN_CREATE);
        if (byteOrderMark_) temporary.Write(kZdByteOrderMark.data(), static_cast<int32_t>(kZdByteOrderMark.size()));
        // A section never loaded holds nothing from the file; it is not written (it vanishes from it).
        for (const auto& section : sections_) {
          if (section->loaded_) section->Write(temporary);
        }
        temporary.Sync();
        temporary.Close();
      } catch (...) {
        RemoveQuietly(temporaryName.GetCString());
        throw;
      }
      ZdIOInterface::ReplaceFile(temporaryName.GetCString(), fileName_.c_str());
    } catch (...) {
      restoreFlags();
      throw;
    }

    // The file now holds exactly what memory holds, so nothing is left to read from it; a section that
    // was never loaded was not written and is empty from now on.
    for (const auto& section : sections_) {
      if (!section->loaded_) {
        section->lines_.clear();
        section->DropKeyTable();
        section->loaded_ = true;
      }
    }
    // The old stream still stands on the replaced file; open it on the new one.
    stream_->Open(fileName_.c_str(), lOpenFlags);
  });
}
