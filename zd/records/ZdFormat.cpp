// Value formats: lines of a format, formatting and unformatting values, reading dictionary sections.
#include "ZdFormat.h"


#include <cstring>
#include <memory>

#include "ZdException.h"
#include "ZdIO.h"
#include "ZdIniFile.h"

namespace {

constexpr const char* kClass = "ZdFormat";
// The dictionary section whose keys are format names and whose boolean values say whether labels
// are matched case-sensitively; a format with no key there stays case-sensitive.
constexpr const char* kCaseSection = "FormatCaseSensitivity";
// Read, with the two sharing bits.
constexpr int32_t kDictionaryOpenFlags = 0x301;

}  // namespace

ZdFormat::ZdFormat() {}

ZdFormat::ZdFormat(const char* formatName, const char* dictionaryFileName, char type) {
  // The argument order differs: this constructor takes the format name first, LoadFormat the
  // dictionary file first.
  ZdTraced("Constructor(char *sFormatName)", kClass, [&] { LoadFormat(dictionaryFileName, formatName, type); });
}

ZdFormat::ZdFormat(const ZdFormat& other) {
  ZdTraced("Constructor(ZdFormat &rhs)", kClass, [&] {
    lines_ = other.lines_;
    Copy(other);
  });
}

ZdFormat& ZdFormat::operator=(const ZdFormat& other) {
  return ZdTraced("Assignment operator", kClass, [&]() -> ZdFormat& {
    if (this != &other) {
      lines_ = other.lines_;
      Copy(other);
    }
    return *this;
  });
}

// Copies only the name, the type and the case flag, never the lines; the copy constructor and
// assignment therefore copy lines_ themselves first.
void ZdFormat::Copy(const ZdFormat& other) {
  ZdTraced("Copy()", kClass, [&] {
    if (this == &other) return;
    name_ = other.name_;
    type_ = other.type_;
    caseSensitive_ = other.caseSensitive_;
  });
}

void ZdFormat::SetName(const char* name) {
  ZdTraced("SetName()", kClass, [&] {
    name_ = name;
    // One trailing ']' is removed, so "Phone]" becomes "Phone"; an empty name stays empty.
    const uint32_t length = name_.GetLength();
    if (length > 0 && name_[length - 1] == ']') name_.Truncate(length - 1);
  });
}

ZdString ZdFormat::CreateFormatHeader() const {
  return ZdTraced("CreateFormatHeader()", kClass, [&] {
    // The result names the dictionary section that holds this format's lines, such as
    // "Format=Phone".
    ZdString header("Format=");
    header.Append(name_);
    return header;
  });
}

void ZdFormat::AddLine(const char* value, const char* label, int32_t position) {
  ZdTraced("AddLine(char *sValue, char *sLabel)", kClass, [&] {
    // Position -1 appends; 0 to GetNumLines() inserts before that index, where GetNumLines()
    // itself appends. Any other position raises before a line is built.
    if (position != -1 && (position < 0 || position > GetNumLines()))
      ZdGenerateException("Index %d out of range; array is from %d to %d", "ZdVector", static_cast<int>(position), 0,
                          static_cast<int>(GetNumLines()) - 1);
    auto line = std::make_unique<ZdFormatLine>(value, label, type_);
    if (position == -1)
      lines_.push_back(line.get());
    else
      lines_.insert(lines_.begin() + position, line.get());
    // Released only once the pointer is stored, so a failed push_back or insert still frees the
    // new line.
    line.release();
  });
}

ZdFormatLine* ZdFormat::GetLine(int32_t index) const { return lines_[index]; }

const char* ZdFormat::GetLineLabel(int32_t index) const { return lines_[index]->GetLabel(); }

const char* ZdFormat::GetLineValueString(int32_t index) const { return lines_[index]->GetValueString(); }

void ZdFormat::DeleteAllLines() { lines_.clear(); }

int32_t ZdFormat::Format(char* buffer, uint32_t size, bool isText, bool allowLeadingBlanks) const {
  return ZdTraced("Format()", kClass, [&]() -> int32_t {
    // A buffer with no room for even the terminator cannot hold a value either.
    if (!buffer || size == 0) ZdGenerateException("Null buffer", kClass);
    for (int32_t i = 0; i < GetNumLines(); ++i) {
      const ZdFormatLine* line = lines_[i];
      // Lines are tried in order against the buffer's current text, and the first match wins.
      if (!line->GetIsInFormatLine(buffer, type_, isText, allowLeadingBlanks, caseSensitive_)) continue;
      const char* label = line->GetLabel();
      // The label is cut to fit the buffer. For example, size 4 with label "Large" leaves "Lar".
      // When no line matches, -1 is returned and the buffer is left as it was.
      const size_t length = std::min<size_t>(std::strlen(label), size - 1);
      std::memmove(buffer, label, length);
      buffer[length] = '\0';
      return i;
    }
    return -1;
  });
}

int32_t ZdFormat::GetIndexFromLabel(const char* label) const {
  if (!label) return -1;
  for (int32_t i = 0; i < GetNumLines(); ++i) {
    const char* own = lines_[i]->GetLabel();
    // When several labels match, the first line's index is returned.
    if ((caseSensitive_ ? std::strcmp(own, label) == 0 : ZdEqualNoCase(own, label))) return i;
  }
  return -1;
}

bool ZdFormat::UnFormat(const char* label, void* value) const {
  return ZdTraced("UnFormat()", kClass, [&] {
    const int32_t index = GetIndexFromLabel(label);
    if (index < 0) return false;
    // Stores the low end of the line's first range, read as type_; a false result leaves value
    // untouched.
    lines_[index]->GetRange(0)->GetLow(value, type_);
    return true;
  });
}

void ZdFormat::LoadFormat(const char* dictionaryFileName, const char* formatName, char type) {
  ZdTraced("LoadFormat()", kClass, [&] {
    SetName(formatName);
    type_ = type;
    // Name, type, case flag and lines are reset first, so a missing file or section leaves an
    // empty, case-sensitive format.
    caseSensitive_ = true;
    DeleteAllLines();
    // Dictionaries are only read: a missing file holds no format and is not created.
    if (!dictionaryFileName || !*dictionaryFileName || !ZdIOInterface::Exists(dictionaryFileName)) return;
    ZdIniFile file(dictionaryFileName, true, false, kDictionaryOpenFlags);
    const int32_t caseIndex = file.GetSectionIndex(kCaseSection);
    if (caseIndex >= 0) caseSensitive_ = file.GetSection(caseIndex)->GetBool(GetName(), true);
    const int32_t index = file.GetSectionIndex(CreateFormatHeader());
    if (index < 0) return;
    const ZdIniSection* section = file.GetSection(index);
    for (int32_t i = 0; i < section->GetNumLines(); ++i) {
      const ZdIniLine* line = section->GetLine(i);
      // Each key becomes a line's value string and each value its label.
      AddLine(line->GetKey(), line->GetValue());
    }
  });
}

void ZdFormat::Read(const ZdIniSection& section, char type, const ZdIniSection* caseSection) {
  ZdTraced("Read()", kClass, [&] {
    // "[Format=" is eight characters; SetName drops the closing bracket.
    const char* stored = section.GetName();
    SetName(std::strlen(stored) > 8 ? stored + 8 : "");
    type_ = type;
    // With no case section given, labels are matched case-sensitively.
    caseSensitive_ = caseSection ? caseSection->GetBool(GetName(), true) : true;
    DeleteAllLines();
    for (int32_t i = 0; i < section.GetNumLines(); ++i) {
      const ZdIniLine* line = section.GetLine(i);
      AddLine(line->GetKey(), line->GetValue());
    }
  });
}

// Plain strcmp ordering, so names differing only in case compare as different, and upper case
// sorts before lower case.
bool ZdFormat::GetNameIsLess(const ZdFormat* other) const { return std::strcmp(GetName(), other->GetName()) < 0; }

bool ZdFormat::GetNameIsEqual(const ZdFormat* other) const { return std::strcmp(GetName(), other->GetName()) == 0; }
