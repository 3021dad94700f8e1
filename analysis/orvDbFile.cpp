#include "orvDbFile.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "ZdConvert.h"
#include "ZdException.h"
#include "ZdIO.h"
#include "ZdString.h"
#include "orvUtil.h"

namespace {

constexpr const char* kClass = "orvDbFile";
constexpr const char* kBadFormat =
    "Incorrect format of database file: Check that all food names in database have quotation marks.";
// The byte-order mark that spreadsheets put in front of a "CSV UTF-8" file; no part of the first name.
// The file is read in blocks of this size.
constexpr size_t kBlock = size_t{1} << 20;

// Whether the strict parser reads the whole text as one number.
bool ReadStrictDecimal(std::string_view text, double& value) {
  const std::string copy(text);
  const char* end = nullptr;
  const double parsed = ZdStrictStrtod(copy.c_str(), &end);
  if (end == copy.c_str() || *end != '\0') return false;
  value = parsed;
  return true;
}

// A line that holds no row: nothing but blanks (a NUL byte is no blank here: it is refused where it stands).
bool IsBlankLine(const char* begin, const char* end) noexcept {
  for (const char* p = begin; p < end; ++p) {
    if (*p == '\0' || !ZdIsTrimmedByte(*p)) return false;
  }
  return true;
}

// A value as a refusal shows it: in quotes, cut after the characters a number is read from.
std::string Shown(std::string_view value) {
  std::string text = "\"";
  if (value.size() > kOrvDbNumberLength) {
    text.append(value.substr(0, kOrvDbNumberLength)).append("...");
  } else {
    text.append(value);
  }
  return text + "\"";
}

}  // namespace

std::string_view orvDbValue(std::string_view text) noexcept {
  text = ZdTrimmed(text);
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = ZdTrimmed(text.substr(1, text.size() - 2));
  return text;
}

std::string orvDbName(std::string_view text) {
  const std::string_view trimmed = ZdTrimmed(text);
  const std::string_view value = orvDbValue(text);
  std::string name(value);
  if (trimmed.size() >= 2 && trimmed.front() == '"' && trimmed.back() == '"') {
    for (size_t at = 0; (at = name.find("\"\"", at)) != std::string::npos; ++at) name.erase(at, 1);
  }
  return name;
}

orvDbNumber orvDbReadNumber(std::string_view text, double& value) noexcept {
  value = 0;
  // A NUL byte would end the text early for a parser of C strings: no number holds one.
  if (text.find('\0') != std::string_view::npos) return orvDbNumber::Invalid;
  const std::string_view number = orvDbValue(text);
  if (number.empty()) return orvDbNumber::Empty;
  double parsed = 0;
  if (!ZdReadSimpleDecimal(number.data(), number.data() + number.size(), parsed)) {
    try {
      if (!ReadStrictDecimal(number, parsed)) return orvDbNumber::Invalid;
    } catch (...) {
      // Out of memory for the copy of a long text: no number this reader can take.
      return orvDbNumber::Invalid;
    }
  }
  value = parsed;
  return number.size() > kOrvDbNumberLength ? orvDbNumber::TooLong : orvDbNumber::Valid;
}

orvDbNumber orvDbReadWholeNumber(std::string_view text, int64_t& value) noexcept {
  value = 0;
  if (text.find('\0') != std::string_view::npos) return orvDbNumber::Invalid;
  const std::string_view number = orvDbValue(text);
  if (number.empty()) return orvDbNumber::Empty;
  // A minus sign may stand in front (a code below 0 is refused as such by its reader); a plus sign is no part
  // of a whole number here, as the database editor writes the number as it stands.
  const bool negative = number[0] == '-';
  size_t i = negative ? 1 : 0;
  if (i == number.size()) return orvDbNumber::Invalid;
  uint64_t magnitude = 0;
  for (; i < number.size(); ++i) {
    if (!ZdIsDigit(number[i])) return orvDbNumber::Invalid;
    const auto digit = static_cast<uint64_t>(number[i] - '0');
    if (magnitude > (static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) - digit) / 10)
      return orvDbNumber::Invalid;
    magnitude = magnitude * 10 + digit;
  }
  value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  return number.size() > kOrvDbNumberLength ? orvDbNumber::TooLong : orvDbNumber::Valid;
}

namespace {

std::string TooLongProblem() {
  return "is longer than the " + std::to_string(kOrvDbNumberLength) + " characters a number is read from.";
}

}  // namespace

std::string orvDbNumberProblem(std::string_view text, double& value) {
  switch (orvDbReadNumber(text, value)) {
    case orvDbNumber::Valid:
    case orvDbNumber::Empty:
      return std::string();
    case orvDbNumber::TooLong:
      value = 0;
      return TooLongProblem();
    case orvDbNumber::Invalid:
      break;
  }
  return "is not a number.";
}

std::string orvDbShortProblem(std::string_view text, int16_t& value) {
  value = 0;
  int64_t number = 0;
  switch (orvDbReadWholeNumber(text, number)) {
    case orvDbNumber::Valid:
      if (number < INT16_MIN || number > INT16_MAX) return "is not a whole number from -32768 to 32767.";
      value = static_cast<int16_t>(number);
      return std::string();
    case orvDbNumber::TooLong:
      return TooLongProblem();
    case orvDbNumber::Empty:
    case orvDbNumber::Invalid:
      break;
  }
  return "is not a whole number.";
}

std::string orvDbValueRefusal(int64_t line, std::string_view column, std::string_view value,
                              std::string_view problem, std::string_view file) {
  std::string text = "Line " + std::to_string(line) + ", column \"";
  text.append(column).append("\": ").append(Shown(orvDbValue(value))).append(" ").append(problem);
  text.append("\nFile:  ").append(file);
  return text;
}

orvDbLineSplit orvDbSplitLine(std::string_view line, std::vector<std::pair<size_t, size_t>>& spans, size_t base) {
  spans.clear();
  orvDbLineSplit split;
  bool quoted = false;
  size_t start = 0;
  for (size_t at = 0; at < line.size(); ++at) {
    const char c = line[at];
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      spans.emplace_back(base + start, at - start);
      start = at + 1;
    } else if (c == '\0') {
      split.problem = orvDbLineSplit::Problem::NulByte;
      split.column = spans.size();
      return split;
    }
  }
  // A quote left open would run on into the next rows; the value it opened in stands where it stopped.
  if (quoted) {
    split.problem = orvDbLineSplit::Problem::OpenQuote;
    split.column = spans.size();
  }
  spans.emplace_back(base + start, line.size() - start);
  return split;
}

std::string orvDbLayoutProblem(const std::vector<std::string>& names, bool namesRead) {
  const auto count = names.size();
  const auto find = [&](const char* name) -> int64_t {
    for (size_t i = 0; i < count; ++i)
      if (ZdEqualNoCase(names[i], name)) return static_cast<int64_t>(i);
    return -1;
  };
  if (count == 0) return "It is empty: it has no line of column names.";
  if (count < 6) {
    return "It has " + std::to_string(count) + (count == 1 ? " column" : " columns") +
           "; a foods database has at least six: Food ID, Name, Age Group, Sex, Size, and the gram weight and the "
           "nutrients.";
  }
  if (find("Food ID") < 0) return "It has no column \"Food ID\".";
  // A gram weight file has the six columns of a database and no nutrient.
  static constexpr const char* kKeyColumns[] = {"Food ID", "Name", "Age Group", "Sex", "Size", "Gram Weight",
                                                "Amount of food in grams"};
  const bool nutrients = std::any_of(names.begin(), names.end(), [](const std::string& name) {
    return std::none_of(std::begin(kKeyColumns), std::end(kKeyColumns),
                        [&](const char* key) { return ZdEqualNoCase(name, key); });
  });
  if (!nutrients) {
    return "Its only column besides Food ID, Name, Age Group, Sex and Size is the gram weight: it looks like a gram "
           "weight file.  A foods database has a column for each nutrient as well.";
  }
  const auto misplaced = [&](const char* key, const char* read, size_t wanted) {
    return std::string("Its column \"") + key + "\" is column " + std::to_string(find(key) + 1) +
           ", but the analysis reads " + read + " from column " + std::to_string(wanted + 1) + " (here \"" +
           names[wanted] + "\").";
  };
  if (find("Food ID") != 0) return misplaced("Food ID", "the Food ID", 0);
  if (find("Name") >= 0 && find("Name") != 1) return misplaced("Name", "the food's name", 1);
  for (const char* key : {"Age Group", "Sex", "Size"}) {
    const int64_t i = find(key);
    if (i < 0) return std::string("It has no column \"") + key + "\".";
    if (i < 2 || i > 4) {
      return std::string("Its column \"") + key + "\" is column " + std::to_string(i + 1) +
             ", but the analysis reads Age Group, Sex and Size from columns 3 to 5 and a nutrient from every "
             "column after them.";
    }
  }
  // A key column in the name's place is told as such by every reader, the one that reads no name included.
  if (namesRead && find("Name") < 0) return "It has no column \"Name\".";
  // Without a column "Name", the name is read from column 2 whatever its heading: a key column there would be
  // lost.
  for (const char* key : kKeyColumns) {
    if (ZdEqualNoCase(names[1], key) && !ZdEqualNoCase(names[1], "Name")) {
      return std::string("Its column \"") + names[1] +
             "\" is column 2, but the analysis reads the food's name from column 2, and so would not read this "
             "column.";
    }
  }
  // A name is one column's: a key column's name again would be read as a nutrient of that name, and a column
  // without a name as a nutrient without one.
  for (size_t i = 0; i < count; ++i) {
    if (names[i].empty()) {
      return "Its column " + std::to_string(i + 1) +
             " has no name (a comma at the end of the line of column names, or two side by side, leaves a column "
             "without one); every column of a foods database is named on its first line.";
    }
  }
  for (const char* key : kKeyColumns) {
    const int64_t first = find(key);
    if (first < 0) continue;
    for (size_t i = static_cast<size_t>(first) + 1; i < count; ++i) {
      if (!ZdEqualNoCase(names[i], key)) continue;
      return std::string("Its column \"") + key + "\" is column " + std::to_string(first + 1) + " and again column " +
             std::to_string(i + 1) + ": a column's name is its own, and the analysis would read column " +
             std::to_string(i + 1) + " as a nutrient named \"" + names[i] + "\".";
    }
  }
  return std::string();
}

// ------------------------------------------------------------------------------------------------ orvDbFile

std::shared_ptr<const orvDbReading> orvDbReading::Read(const char* path) {
  return ZdTraced("orvDbFile()", kClass, [&] {
    auto reading = std::make_shared<orvDbReading>();
    reading->path = path ? path : "";
    std::string& bytes = reading->bytes;
    // One open for every byte: whatever replaces or changes the file later, the reading holds one version.
    ZdIO input(reading->path.c_str(), ZDIO_OPEN_READ);
    const int64_t length = input.GetLength();
    // Room for the last block's read too, so that the bytes are never moved while they are read.
    if (length > 0) bytes.reserve(static_cast<size_t>(length) + kBlock);
    for (;;) {
      const size_t at = bytes.size();
      bytes.resize(at + kBlock);
      const int32_t count = input.Read(bytes.data() + at, static_cast<int32_t>(kBlock), false);
      bytes.resize(at + static_cast<size_t>(count > 0 ? count : 0));
      if (count <= 0) break;
    }
    input.Close();
    return std::shared_ptr<const orvDbReading>(std::move(reading));
  });
}

orvDbFile::orvDbFile(const char* path, const char* kind)
    : orvDbFile(orvDbReading::Read(path), kind) {}

orvDbFile::orvDbFile(std::shared_ptr<const orvDbReading> reading, const char* kind)
    : path_(reading ? reading->path : std::string()), kind_(kind ? kind : ""), reading_(std::move(reading)) {
  if (!reading_) ZdGenerateException("No reading of the foods database was given", kClass);
  bytes_ = reading_->bytes;
  Parse();
}

void orvDbFile::Parse() {
  ZdTraced("orvDbFile()", kClass, [&] {
    size_t at = ZdStartsWithByteOrderMark(bytes_) ? kZdByteOrderMark.size() : 0;
    // The header is the first line that is not blank.
    int64_t line = 1;
    for (; at < bytes_.size(); ++line) {
      const size_t end = LineEnd(at);
      const size_t next = end < bytes_.size() ? end + 1 : end;
      if (!IsBlankLine(bytes_.data() + at, bytes_.data() + end)) {
        headerBegin_ = at;
        crlf_ = end > at && bytes_[end - 1] == '\r';
        headerLength_ = end - at - (crlf_ ? 1 : 0);
        // Lines ended by a carriage return alone would all be read as one line, the whole file as its header.
        if (std::memchr(bytes_.data() + at, '\r', headerLength_) != nullptr) {
          ZdGenerateException("Line %lld ends with a carriage return that no line feed follows: the file's lines end "
                              "with CR alone, and the lines of %s must end with CR LF or LF.%s",
                              kClass, static_cast<long long>(line), kind_.empty() ? "a foods database" : kind_.c_str(),
                              FileText().c_str());
        }
        SplitLine(at, end, line);
        names_.reserve(spans_.size());
        for (const auto& [begin, length] : spans_) names_.push_back(orvDbName(std::string_view(bytes_).substr(begin, length)));
        if (names_.size() > static_cast<size_t>(INT16_MAX))
          ZdGenerateException("The foods database has %lu columns; at most %d can be read.%s", kClass,
                              static_cast<unsigned long>(names_.size()), static_cast<int>(INT16_MAX),
                              FileText().c_str());
        at = next;
        ++line;
        break;
      }
      at = next;
    }
    rowsBegin_ = at;
    firstRowLine_ = line;
    Rewind();
  });
}

void orvDbFile::RequireFoodsDatabase(bool namesRead) const {
  const std::string problem = orvDbLayoutProblem(names_, namesRead);
  if (!problem.empty())
    ZdGenerateException("File is not a valid Quenda Food Database.\n%s%s", kClass, problem.c_str(), FileText().c_str());
}

const std::string& orvDbFile::GetFieldName(int16_t i) const {
  if (i < 0 || static_cast<size_t>(i) >= names_.size())
    ZdGenerateException("Invalid column %d of the foods database (it has %d)", kClass, static_cast<int>(i),
                        static_cast<int>(names_.size()));
  return names_[static_cast<size_t>(i)];
}

int16_t orvDbFile::GetFieldNumber(std::string_view name) const {
  for (size_t i = 0; i < names_.size(); ++i) {
    if (ZdEqualNoCase(names_[i], name)) return static_cast<int16_t>(i);
  }
  return -1;
}

size_t orvDbFile::LineEnd(size_t at) const {
  const void* found = std::memchr(bytes_.data() + at, '\n', bytes_.size() - at);
  return found ? static_cast<size_t>(static_cast<const char*>(found) - bytes_.data()) : bytes_.size();
}

bool orvDbFile::HasRows() const { return CountRows() > 0; }

int32_t orvDbFile::CountRows() const {
  int32_t rows = 0;
  for (size_t at = rowsBegin_; at < bytes_.size();) {
    const size_t end = LineEnd(at);
    if (!IsBlankLine(bytes_.data() + at, bytes_.data() + end) && rows < INT32_MAX) ++rows;
    at = end + 1;
  }
  return rows;
}

void orvDbFile::Rewind() {
  next_ = rowsBegin_;
  nextLine_ = firstRowLine_;
  begin_ = end_ = 0;
  line_ = 0;
  rowNumber_ = 0;
  spans_.clear();
}

bool orvDbFile::NextRow() {
  while (next_ < bytes_.size()) {
    const size_t begin = next_;
    const size_t end = LineEnd(begin);
    next_ = end < bytes_.size() ? end + 1 : end;
    const int64_t line = nextLine_++;
    if (IsBlankLine(bytes_.data() + begin, bytes_.data() + end)) continue;
    SplitLine(begin, end, line);
    if (spans_.size() != names_.size()) RefuseValueCount(line, spans_.size());
    begin_ = begin;
    end_ = end;
    line_ = line;
    ++rowNumber_;
    return true;
  }
  spans_.clear();
  line_ = 0;
  return false;
}

void orvDbFile::Seek(const Position& position) {
  if (position.row <= 0) {
    Rewind();
    return;
  }
  SplitLine(position.begin, position.end, position.line);
  begin_ = position.begin;
  end_ = position.end;
  next_ = position.next;
  line_ = position.line;
  nextLine_ = position.line + 1;
  rowNumber_ = position.row;
}

void orvDbFile::SplitLine(size_t begin, size_t end, int64_t line) {
  // A carriage return right before the line feed belongs to the line end.
  if (end > begin && bytes_[end - 1] == '\r') --end;
  const orvDbLineSplit split = orvDbSplitLine(std::string_view(bytes_).substr(begin, end - begin), spans_, begin);
  if (split.problem == orvDbLineSplit::Problem::None) return;
  if (split.problem == orvDbLineSplit::Problem::OpenQuote) RefuseOpenQuote(line, split.column);
  // A NUL byte would cut the value, and the line, short for some readers: the file is not text there.
  const std::string where = ColumnText(split.column);
  if (kind_.empty()) {
    ZdGenerateException("Line %lld, %s: the value holds a NUL byte, which a foods database can not hold.%s", kClass,
                        static_cast<long long>(line), where.c_str(), FileText().c_str());
  }
  const std::string message = "Line " + std::to_string(line) + ", " + where +
                              ": the value holds a NUL byte, which " + kind_ + " can not hold." + FileText();
  ThrowQuestException(message.c_str(), kClass);
}

std::string orvDbFile::ColumnText(size_t column) const {
  return column < names_.size() ? "column \"" + names_[column] + "\"" : "column " + std::to_string(column + 1);
}

void orvDbFile::RefuseOpenQuote(int64_t line, size_t column) const {
  if (kind_.empty()) RefuseLine(line, column);
  const std::string message = "Line " + std::to_string(line) + ", " + ColumnText(column) +
                              ": a double quote opens in this value and does not close on its line." + FileText();
  ThrowQuestException(message.c_str(), kClass);
}

void orvDbFile::RefuseValueCount(int64_t line, size_t count) const {
  if (kind_.empty()) RefuseLine(line, std::min(count, names_.size()));
  const auto values = [](size_t n) { return std::to_string(n) + (n == 1 ? " value" : " values"); };
  const std::string counts = " (it has " + values(count) + "; the first line names " + std::to_string(names_.size()) +
                             (names_.size() == 1 ? " column)." : " columns).");
  // The first column without a value, or the first value without a column.
  const std::string what = count < names_.size() ? ": the line ends before this column's value" + counts
                                                 : ": the line has a value beyond the last column" + counts;
  const std::string message =
      "Line " + std::to_string(line) + ", " + ColumnText(std::min(count, names_.size())) + what + FileText();
  ThrowQuestException(message.c_str(), kClass);
}

void orvDbFile::RefuseLine(int64_t line, size_t column) const {
  // The analysis's own wording, with the column where the line goes wrong.
  const std::string message = std::string(kBadFormat) + "\nLine:  " + std::to_string(line) + "\nColumn:  " +
                              (column < names_.size() ? "\"" + names_[column] + "\"" : std::to_string(column + 1)) +
                              FileText();
  ThrowQuestException(message.c_str(), kClass);
}

std::string_view orvDbFile::GetValue(int16_t i) const { return orvDbValue(GetRawValue(i)); }

std::string_view orvDbFile::GetRawValue(int16_t i) const {
  if (i < 0 || static_cast<size_t>(i) >= spans_.size())
    ZdGenerateException("Invalid column %d of the foods database's current row (it has %d)", kClass,
                        static_cast<int>(i), static_cast<int>(spans_.size()));
  const auto& [begin, length] = spans_[static_cast<size_t>(i)];
  return std::string_view(bytes_).substr(begin, length);
}

std::string_view orvDbFile::GetLineText() const {
  if (line_ == 0) return std::string_view();
  const size_t end = end_ > begin_ && bytes_[end_ - 1] == '\r' ? end_ - 1 : end_;
  return std::string_view(bytes_).substr(begin_, end - begin_);
}

double orvDbFile::GetNumber(int16_t i) const {
  double value = 0;
  const std::string problem = orvDbNumberProblem(GetValue(i), value);
  if (!problem.empty()) RefuseValue(i, problem);
  return value;
}

int16_t orvDbFile::GetShort(int16_t i) const {
  int16_t value = 0;
  const std::string problem = orvDbShortProblem(GetValue(i), value);
  if (!problem.empty()) RefuseValue(i, problem);
  return value;
}

void orvDbFile::RefuseValue(int16_t i, const std::string& problem) const {
  const std::string name = i >= 0 && static_cast<size_t>(i) < names_.size() ? names_[static_cast<size_t>(i)] : "";
  const std::string message = orvDbValueRefusal(line_, name, GetValue(i), problem, path_);
  ThrowQuestException(message.c_str(), kClass);
}
