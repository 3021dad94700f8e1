#include "orvIniReading.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <cstdint>
#include <string>
#include <utility>

#include "ZdConvert.h"
#include "ZdException.h"
#include "ZdIO.h"
#include "ZdIniFile.h"
#include "ZdPlatform.h"
#include "ZdString.h"
#include "orvDbFile.h"
#include "orvUtil.h"

namespace {

constexpr const char* kClass = "orvIniReading";

// The keys a dictionary reads as whole numbers: '#' stands for a number (one or more digits), a section
// prefix, when given, limits the key to sections whose name begins with it ("Code<i>" is a response
// character in [Age], a database size code in a size format).
struct NumberKey {
  const char* key;
  const char* section;
};
constexpr NumberKey kNumberKeys[] = {
    {"Length", nullptr},
    {"Start Column", nullptr},
    {"Frequency Column", nullptr},
    {"Frequency Length", nullptr},
    {"Frequency Format", nullptr},
    {"Season Format", nullptr},
    {"Size Column", nullptr},
    {"Size Column#", nullptr},
    {"Size Format", nullptr},
    {"Yes/No Column", nullptr},
    {"Duration Column", nullptr},
    {"Duration Format", nullptr},
    {"Food Type Question", nullptr},
    {"Food Type Question#", nullptr},
    {"Food Type ID", nullptr},
    {"Food Question ID", nullptr},
    {"Prop Column#", nullptr},
    {"Prop Default Code#", nullptr},
    {"Shared Prop Column", nullptr},
    {"Shared Default Code", nullptr},
    {"Split Prop", nullptr},
    {"Supplement ID", nullptr},
    {"Type Column#", nullptr},
    {"Type Levels#", nullptr},
    {"Type Default#", nullptr},
    {"dBase Food#", nullptr},
    {"dBase Size", nullptr},
    {"dBase Size#", nullptr},
    {"Choice# dBase Food#", nullptr},
    {"List Size#", nullptr},
    {"Marked Column#", nullptr},
    {"Other Food Id", nullptr},
    {"Open Food ID", nullptr},
    {"Default Size Code", nullptr},
    {"Number dBase Foods", nullptr},
    {"Num Prop Questions", nullptr},
    {"Num Prop Codes", nullptr},
    {"Num Type Questions", nullptr},
    {"Num Duration Codes", nullptr},
    {"Default Age Group", nullptr},
    {"Min Food Freqs", nullptr},
    {"Max Scan Errors", nullptr},
    {"Code#", "[Size Format"},
    {"Choice#", "[List Supplement"},
    {"Format Type", "[Frequency Format"},
    {"Default", "[Sex]"},
    {"Age Group#", "[Age]"},
    {"Page Set#", "[Starting Columns - Page Pairs]"},
};

// The keys a dictionary reads as decimal numbers (the strict decimal rule), in sections whose name begins so.
constexpr NumberKey kDecimalKeys[] = {
    {"Times#", "[Frequency Format"},
    {"Prop#", "[Prop Format]"},
    {"Proportion", "[Season Format"},
};

// The counts of [Questionnaire] that the engine and the dictionary editor read.
constexpr const char* kQuestionnaireCounts[] = {
    "Number of Food Type Questions", "Number of Food Groups",   "Number of Food Questions",
    "Number of Food List Questions", "Number of Frequency Formats", "Number of Open Food Lists",
    "Number of Season Formats",      "Number of Size Formats",  "Number of Duration Formats",
    "Number of MultiVitamins",       "Number of Single Supplements", "Number of List Supplements",
    "Number of Other Questions",     "Number of Empty Fields",
};

// The fields of a section: a first column and the number of columns from it.
constexpr std::pair<const char*, const char*> kFields[] = {
    {"Start Column", "Length"},
    {"Frequency Column", "Frequency Length"},
};

// The numbered keys a count asks for: key1 .. key<count> in sections whose name begins so.
struct CountedKey {
  const char* section;
  const char* count;
  const char* key;
};
constexpr CountedKey kCountedKeys[] = {
    {"[Food Group", "Number of Lists", "List"},
    {"[Food Type Question", "Num Prop Questions", "Prop Column"},
};

// Whether key matches pattern, '#' matching one or more digits, letters compared without regard to case.
bool Matches(std::string_view key, const char* pattern) {
  size_t at = 0;
  for (const char* p = pattern; *p; ++p) {
    if (*p == '#') {
      const size_t digits = at;
      while (at < key.size() && ZdIsDigit(key[at])) ++at;
      if (at == digits) return false;
    } else {
      if (at >= key.size() || ZdAsciiUpper(key[at]) != ZdAsciiUpper(*p)) return false;
      ++at;
    }
  }
  return at == key.size();
}

bool BeginsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && ZdEqualNoCase(text.substr(0, prefix.size()), prefix);
}

// Where a line of an INI text stands: its section's header and its key (the text before '=').
struct Place {
  int64_t line = 1;
  std::string section;
  std::string key;
};

std::string PlaceText(const Place& place) {
  std::string text = "Line " + std::to_string(place.line);
  if (!place.section.empty()) text += ", section " + place.section;
  if (!place.key.empty()) text += ", key \"" + place.key + "\"";
  return text;
}

// A memory file holding bytes, which the library's INI reader reads by its name.
class MemoryFile {
public:
  explicit MemoryFile(std::string_view bytes) {
    fd_ = memfd_create("orvIniReading", MFD_CLOEXEC);
    if (fd_ < 0) ZdGenerateException("Cannot hold a reading in memory: %s", kClass, ZdPlatform::ErrorText(errno).c_str());
    for (size_t done = 0; done < bytes.size();) {
      const ssize_t written = write(fd_, bytes.data() + done, bytes.size() - done);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) ZdGenerateException("Cannot hold a reading in memory: %s", kClass, ZdPlatform::ErrorText(errno).c_str());
      done += static_cast<size_t>(written);
    }
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  ~MemoryFile() {
    if (fd_ >= 0) close(fd_);
  }
  std::string Name() const { return "/proc/self/fd/" + std::to_string(fd_); }

private:
  int fd_ = -1;
};

// A failure of the INI reader on the memory file told of the file the bytes came from.
void NameTheFile(ZdException& e, const std::string& memoryName, const std::string& path) {
  const auto named = [&](std::string text) {
    for (size_t at = 0; (at = text.find(memoryName, at)) != std::string::npos; at += path.size())
      text.replace(at, memoryName.size(), path);
    return text;
  };
  e.SetErrorMessage("%s", named(e.GetErrorMessage()).c_str());
}

}  // namespace

void orvCheckIniText(std::string_view bytes, const char* path, bool dictionary) {
  const std::string file = std::string("\nFile:  ") + (path ? path : "");
  Place place;
  const auto refuse = [&](const std::string& message) {
    if (!dictionary) ZdGenerateException("%s", kClass, message.c_str());
    orvINIException e(message.c_str(), "TDictionary", nullptr);
    if (place.section.size() > 2) e.SetSectionName(place.section.substr(1, place.section.size() - 2).c_str());
    throw e;
  };
  size_t at = ZdStartsWithByteOrderMark(bytes) ? kZdByteOrderMark.size() : 0;
  while (at < bytes.size()) {
    size_t end = bytes.find('\n', at);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(at, end - at);
    if (end < bytes.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Lines ended by a carriage return alone would be refused by the INI reader without a word of which file.
    if (line.find('\r') != std::string_view::npos) {
      refuse("Line " + std::to_string(place.line) +
             " ends with a carriage return that no line feed follows: the file's lines end with CR alone, and they "
             "must end with CR LF or LF." + file);
    }
    const size_t nul = line.find('\0');
    const std::string_view text = ZdTrimmed(line.substr(0, nul));
    place.key.clear();
    if (!text.empty() && text.front() == '[') {
      place.section = std::string(text.substr(0, text.find(']') == std::string_view::npos ? text.size() : text.find(']') + 1));
    } else if (!text.empty() && text.front() != ';') {
      place.key = std::string(ZdTrimmed(text.substr(0, text.find('='))));
    }
    if (nul != std::string_view::npos)
      refuse(PlaceText(place) + ": the line holds a NUL byte, which a text of settings can not hold." + file);
    at = end + 1;
    ++place.line;
  }
}

orvQddNumber orvReadQddNumber(std::string_view value, int16_t& number) noexcept {
  number = 0;
  const std::string_view text = ZdTrimmed(value);
  if (text.empty()) return orvQddNumber::Empty;
  int64_t parsed = 0;
  if (text.size() > 2 && text[0] == '0' && text[1] == 'x') {
    // A 32-bit pattern, as stored files have it: 0xffffffff is -1.
    if (text.size() > 10) return orvQddNumber::Invalid;
    uint32_t pattern = 0;
    for (const char c : text.substr(2)) {
      int digit = -1;
      if (ZdIsDigit(c)) digit = c - '0';
      else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      if (digit < 0) return orvQddNumber::Invalid;
      pattern = (pattern << 4) | static_cast<uint32_t>(digit);
    }
    parsed = static_cast<int32_t>(pattern);
  } else if (orvDbReadWholeNumber(text, parsed) != orvDbNumber::Valid) {
    return orvQddNumber::Invalid;
  }
  if (parsed < INT16_MIN || parsed > INT16_MAX) return orvQddNumber::Invalid;
  number = static_cast<int16_t>(parsed);
  return orvQddNumber::Valid;
}

namespace {

// Section [<section>], key "<key>": "<value>" followed by what is wrong with the value.
std::string KeyValueRefusal(std::string_view section, std::string_view key, std::string_view value,
                            std::string_view wrong) {
  std::string text = "Section [";
  text.append(section).append("], key \"").append(key).append("\": \"").append(value).append("\" ").append(wrong);
  return text;
}

}  // namespace

std::string orvQddNumberRefusal(std::string_view section, std::string_view key, std::string_view value) {
  return KeyValueRefusal(section, key, value, "is not a whole number from -32768 to 32767.");
}

bool orvIsQddNumberKey(std::string_view section, std::string_view key) {
  if (BeginsWithNoCase(key, "Number of ")) return true;
  for (const NumberKey& number : kNumberKeys) {
    if (number.section && !BeginsWithNoCase(section, number.section)) continue;
    if (Matches(key, number.key)) return true;
  }
  return false;
}

int16_t orvGetQddNumber(const ZdIniSection& section, const char* key, int16_t defaultValue) {
  const char* value = section.GetString(key, "");
  int16_t number = 0;
  switch (orvReadQddNumber(value, number)) {
    case orvQddNumber::Valid:
      return number;
    case orvQddNumber::Empty:
      return defaultValue;
    case orvQddNumber::Invalid:
      break;
  }
  const std::string bare = BareSectionName(section);
  orvQddNumberException e(orvQddNumberRefusal(bare, key, value).c_str(), "TDictionary", nullptr);
  e.SetSectionName(bare.c_str());
  throw e;
}

void orvNameQddFile(orvQddNumberException& e, const std::string& path) { orvNameQddRefusal(e, path); }

void orvNameQddRefusal(ZdException& e, const std::string& path) {
  const std::string message = e.GetErrorMessage();
  if (path.empty() || message.find(path) != std::string::npos) return;
  e.SetErrorMessage("%s", (message + "\nFile:  " + path).c_str());
}

orvINIException orvAsQddRefusal(const ZdException& e) {
  if (const auto* ini = dynamic_cast<const orvINIException*>(&e)) return *ini;
  orvINIException refusal(e.GetErrorMessage(), "TDictionary", nullptr);
  refusal.SetCallpath(e.GetCallpath());
  return refusal;
}

namespace {

// Refuses the dictionary at section, naming the file.
[[noreturn]] void RefuseInFile(const ZdIniSection& section, const std::string& refusal, const char* path) {
  const std::string bare = BareSectionName(section);
  const std::string message = refusal + "\nFile:  " + (path ? path : "");
  orvINIException e(message.c_str(), "TDictionary", nullptr);
  e.SetSectionName(bare.c_str());
  throw e;
}

// A number key's value by the one rule, or fallback where it is missing or no number (refused elsewhere).
int16_t NumberOr(const ZdIniSection& section, const char* key, int16_t fallback) {
  int16_t number = 0;
  return orvReadQddNumber(section.GetString(key, ""), number) == orvQddNumber::Valid ? number : fallback;
}

}  // namespace

std::string orvQddDecimalRefusal(std::string_view section, std::string_view key, std::string_view value) {
  return KeyValueRefusal(section, key, value, "is not a decimal number.");
}

bool orvIsQddDecimalKey(std::string_view section, std::string_view key) {
  for (const NumberKey& decimal : kDecimalKeys)
    if (BeginsWithNoCase(section, decimal.section) && Matches(key, decimal.key)) return true;
  return false;
}

double orvGetQddDecimal(const ZdIniSection& section, const char* key, double defaultValue) {
  const char* value = section.GetString(key, "");
  if (ZdTrimmed(value).empty()) return defaultValue;
  const char* end = value;
  const double number = ZdStrictStrtod(value, &end);
  if (end != value && *end == '\0') return number;
  const std::string bare = BareSectionName(section);
  orvQddNumberException e(orvQddDecimalRefusal(bare, key, value).c_str(), "TDictionary", nullptr);
  e.SetSectionName(bare.c_str());
  throw e;
}

std::string orvQddMissingKeyRefusal(std::string_view section, std::string_view key, std::string_view countKey,
                                    int32_t count) {
  std::string text = "Section [";
  text.append(section).append("], key \"").append(key).append("\" is missing: \"").append(countKey);
  text.append("\" is ").append(std::to_string(count)).append(", and every key it counts must be given.");
  return text;
}

void orvRequireQddKey(const ZdIniSection& section, const char* key, const char* countKey, int32_t count) {
  if (!ZdTrimmed(section.GetString(key, "")).empty()) return;
  const std::string bare = BareSectionName(section);
  orvQddNumberException e(orvQddMissingKeyRefusal(bare, key, countKey, count).c_str(), "TDictionary", nullptr);
  e.SetSectionName(bare.c_str());
  throw e;
}

void orvCheckQddNumbers(const ZdIniFile& qdd, const char* path) {
  for (int32_t i = 0; i < qdd.GetNumSections(); ++i) {
    const ZdIniSection& section = *qdd.GetSection(i);
    const std::string_view name = section.GetName();
    for (int32_t j = 0; j < section.GetNumLines(); ++j) {
      const ZdIniLine& line = *section.GetLine(j);
      int16_t number = 0;
      if (orvIsQddNumberKey(name, line.GetKey()) &&
          orvReadQddNumber(line.GetValue(), number) == orvQddNumber::Invalid)
        RefuseInFile(section, orvQddNumberRefusal(BareSectionName(section), line.GetKey(), line.GetValue()), path);
      if (orvIsQddDecimalKey(name, line.GetKey())) {
        // Empty reads as the reader's default; anything else is read whole by the strict decimal rule.
        try {
          orvGetQddDecimal(section, line.GetKey(), 0);
        } catch (orvQddNumberException&) {
          RefuseInFile(section, orvQddDecimalRefusal(BareSectionName(section), line.GetKey(), line.GetValue()), path);
        }
      }
    }
  }
  orvCheckQddFields(qdd, path);
}

namespace {

// The keys that give one column of a record, besides the fields.
constexpr const char* kColumnKeys[] = {"Size Column",  "Size Column#",       "Yes/No Column", "Duration Column",
                                       "Prop Column#", "Shared Prop Column", "Type Column#"};

// Refuses a question that reads a column past the record's length, [Line Format]'s "Length" (when it gives
// one): each record would be read beyond its end. Named are the question, its key and column, and the length.
void CheckColumnsWithinRecord(const ZdIniFile& qdd, const char* path) {
  const int32_t at = qdd.GetSectionIndex("Line Format");
  const int32_t length = at < 0 ? 0 : NumberOr(*qdd.GetSection(at), "Length", 0);
  if (length <= 0) return;
  for (int32_t i = 0; i < qdd.GetNumSections(); ++i) {
    if (i == at) continue;
    const ZdIniSection& section = *qdd.GetSection(i);
    // The generated sections list the questions' columns again: the question itself is named first.
    const std::string bare = BareSectionName(section);
    const std::string description(ZdTrimmed(section.GetString("Description", "")));
    const std::string question = description.empty() ? "Section [" + bare + "]"
                                                     : "The question \"" + description + "\" ([" + bare + "])";
    const auto refuse = [&](const std::string& uses, int32_t last) {
      RefuseInFile(section,
                   question + " " + uses + ", past the end of a record: a record has " + std::to_string(length) +
                       " characters ([Line Format], key \"Length\"), so column " + std::to_string(last) +
                       " is in none.\n\nMove the question to columns within the record, or make the record longer.",
                   path);
    };
    for (const auto& [startKey, lengthKey] : kFields) {
      const int32_t start = NumberOr(section, startKey, 0);
      if (start <= 0) continue;
      const int32_t count = std::max<int32_t>(1, NumberOr(section, lengthKey, 1));
      const int32_t last = start + count - 1;
      if (last <= length) continue;
      refuse(count == 1 ? "reads column " + std::to_string(start) + " (key \"" + startKey + "\")"
                        : "reads columns " + std::to_string(start) + " to " + std::to_string(last) + " (keys \"" +
                              startKey + "\" " + std::to_string(start) + " and \"" + lengthKey + "\" " +
                              std::to_string(count) + ")",
             last);
    }
    for (int32_t j = 0; j < section.GetNumLines(); ++j) {
      const ZdIniLine& line = *section.GetLine(j);
      if (std::none_of(std::begin(kColumnKeys), std::end(kColumnKeys),
                       [&](const char* pattern) { return Matches(line.GetKey(), pattern); }))
        continue;
      int16_t column = 0;
      if (orvReadQddNumber(line.GetValue(), column) != orvQddNumber::Valid || column <= length) continue;
      refuse("reads column " + std::to_string(column) + " (key \"" + line.GetKey() + "\")", column);
    }
  }
}

}  // namespace

void orvCheckQddFields(const ZdIniFile& qdd, const char* path) {
  for (int32_t i = 0; i < qdd.GetNumSections(); ++i) {
    const ZdIniSection& section = *qdd.GetSection(i);
    const std::string_view name = section.GetName();
    // A field ends within the columns a record can have: a column beyond 32767 wraps round into another.
    for (const auto& [startKey, lengthKey] : kFields) {
      const int32_t start = NumberOr(section, startKey, 0);
      const int32_t length = NumberOr(section, lengthKey, 0);
      if (start <= 0 || length <= 0 || start + length - 1 <= INT16_MAX) continue;
      RefuseInFile(section,
                   "Section [" + BareSectionName(section) + "], key \"" + lengthKey + "\": " +
                       std::to_string(length) + " columns from column " + std::to_string(start) + " (\"" + startKey +
                       "\") end at column " + std::to_string(start + length - 1) +
                       ", beyond the last column a record can have, 32767.",
                   path);
    }
    // A count of sections is 0 or more: one below 0 would be read as none by one reader and refused by another.
    // Only the lines the readers read are held to it: each count's first line in the first [Questionnaire]
    // (a later line of the key, a later section of that name and a key no reader knows are read by none).
    if (ZdEqualNoCase(name, "[Questionnaire]") && qdd.GetSectionIndex("Questionnaire") == i) {
      for (const char* key : kQuestionnaireCounts) {
        const int32_t at = section.FindKey(key);
        if (at < 0) continue;
        const ZdIniLine& line = *section.GetLine(at);
        int16_t count = 0;
        if (orvReadQddNumber(line.GetValue(), count) == orvQddNumber::Valid && count < 0)
          RefuseInFile(section,
                       KeyValueRefusal(BareSectionName(section), line.GetKey(), line.GetValue(),
                                       "is not a count: a count is a whole number from 0 to 32767."),
                       path);
      }
    }
    // Every key a count counts is there: a missing one would be read as its default and the count's loop run
    // on without it.
    for (const CountedKey& counted : kCountedKeys) {
      if (!BeginsWithNoCase(name, counted.section)) continue;
      const int32_t count = NumberOr(section, counted.count, 0);
      for (int32_t k = 1; k <= count; ++k) {
        const NumberedKey key(counted.key, k);
        if (ZdTrimmed(section.GetString(key, "")).empty())
          RefuseInFile(section, orvQddMissingKeyRefusal(BareSectionName(section), key.str(), counted.count, count),
                       path);
      }
    }
  }
  CheckColumnsWithinRecord(qdd, path);
}

namespace {

bool IsFolder(const char* path) {
  struct stat info;
  return ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::shared_ptr<const orvIniReading> orvIniReading::Read(const char* path, bool dictionary) {
  return ZdTraced("Read()", kClass, [&] {
    // As the INI reader says it: a reading never creates the file.
    if (!path || !ZdIOInterface::Exists(path))
      ZdGenerateFileException("\"%s\" does not exist.", "ZdIniFile", path ? path : "", path ? path : "");
    if (IsFolder(path)) ZdGenerateException("The file\n\n    %s\n\nis a folder, not a file.", kClass, path);
    // The bytes come from one open, and the sections from those bytes: one version, whatever the file becomes.
    const std::shared_ptr<const orvDbReading> bytes = orvDbReading::Read(path);
    orvCheckIniText(bytes->bytes, bytes->path.c_str(), dictionary);
    const MemoryFile memory(bytes->bytes);
    const std::string memoryName = memory.Name();
    auto reading = std::make_shared<orvIniReading>();
    reading->path = bytes->path;
    try {
      const ZdIniFile file(memoryName.c_str(), true, false, ZDIO_OPEN_READ);
      reading->sections = file.Clone();
    } catch (ZdException& e) {
      NameTheFile(e, memoryName, reading->path);
      throw;
    }
    return std::shared_ptr<const orvIniReading>(std::move(reading));
  });
}

std::shared_ptr<const orvIniReading> orvIniReading::ReadIfAny(const char* path) {
  // A folder of that name is no file either.
  if (path && *path && ZdIOInterface::Exists(path) && !IsFolder(path)) return Read(path);
  auto none = std::make_shared<orvIniReading>();
  none->path = path ? path : "";
  none->sections = std::make_shared<const ZdIniFile>();
  return none;
}

std::shared_ptr<const orvIniReading> orvIniReading::ReadDictionary(const char* path) {
  std::shared_ptr<const orvIniReading> reading = Read(path, true);
  orvCheckQddNumbers(*reading->sections, reading->path.c_str());
  return reading;
}
