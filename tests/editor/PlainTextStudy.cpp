/*
 * Holds a study as plain data: the dictionary text parsed into ordered sections of key/value
 * lines, and the data records as strings, with section names and keys matched without regard to
 * case. Column edits (Insert, DeleteColumns, Move) send every column key of every variable through
 * one mapping in Remap and shift the record characters with the same numbers. RemoveVariable
 * renumbers the later sections of the same kind. The two generated sections are derived from the
 * variables and Length, but only RebuildGenerated refreshes them, so it has to run after the
 * changes it should reflect.
 */
#include "PlainTextStudy.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace plaintext {

namespace {

std::string Trim(const std::string& text) {
  size_t first = 0;
  size_t last = text.size();
  // Every byte up to and including space counts as blank, so tabs and other control characters are
  // trimmed too; the unsigned cast keeps bytes above 127 from comparing as negative.
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ')
    ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ')
    --last;
  return text.substr(first, last - first);
}

bool Same(const std::string& a, const std::string& b) {
  // Case-insensitive equality; every section and key lookup in this file goes through it.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && Same(text.substr(0, prefix.size()), prefix);
}

bool IsDigits(const std::string& text) {
  // False on empty text, so a family name with no number after it does not count as a numbered
  // key; a sign is not accepted.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The keys that hold a record column: the plain ones and the numbered families.
bool IsColumnKey(const std::string& key) {
  for (const char* plain : {"Start Column", "Yes/No Column", "Frequency Column", "Shared Prop Column", "Size Column",
                            "Duration Column", "List Supp Column", "Type Column"})
    if (Same(key, plain))
      return true;
  // A family name followed only by digits is a column key, e.g. "Size Column12" or "Prop Column3".
  for (const char* family : {"Size Column", "Prop Column", "Type Column"})
    if (StartsWith(key, family) && IsDigits(key.substr(std::string(family).size())))
      return true;
  return false;
}

bool IsGenerated(const std::string& name) {
  return Same(name, "MARKED/UNMARKED COLUMNS") || Same(name, "COLUMNS TO CHECK FOR MISSING DATA");
}

const std::string* Value(const Section& section, const std::string& key) {
  // The first line with the key wins. The returned pointer refers into the section's lines and
  // does not stay valid once lines are added or erased.
  for (const Line& line : section.lines)
    if (Same(line.key, key))
      return &line.value;
  return nullptr;
}

int IntOf(const Section& section, const std::string& key, int fallback) {
  const std::string* value = Value(section, key);
  if (!value)
    return fallback;
  // Only an optional leading minus and digits are accepted after trimming; "12a", "-" or blank
  // text gives the fallback.
  const std::string text = Trim(*value);
  if (text.empty() || !(IsDigits(text) || (text[0] == '-' && IsDigits(text.substr(1)))))
    return fallback;
  return std::atoi(text.c_str());
}

// A variable of the record: a section with a description that is neither a generated one nor the frame's.
bool IsVariable(const Section& section) {
  return Value(section, "Description") && !IsGenerated(section.name) && !Same(section.name, "Questionnaire") &&
         !StartsWith(section.name, "Empty Field");
}

std::string KindOf(const std::string& name) {
  size_t end = name.size();
  // Strips trailing digits: "Food Question12" gives "Food Question".
  while (end > 0 && std::isdigit(static_cast<unsigned char>(name[end - 1])))
    --end;
  return name.substr(0, end);
}

}  // namespace

// "a\r\nb\n" gives {"a", "b"}; "a\n\nb" keeps the empty middle line; empty text gives no lines.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    lines.push_back(std::move(line));
  }
  return lines;
}

Study::Study(const std::string& qddText, const std::string& dataText) : records_(SplitLines(dataText)) {
  for (const std::string& line : SplitLines(qddText)) {
    const std::string trimmed = Trim(line);
    // Blank lines and lines starting with ';' are skipped.
    if (trimmed.empty() || trimmed[0] == ';')
      continue;
    if (trimmed[0] == '[') {
      const size_t close = trimmed.find(']');
      // A header without ']' takes the rest of the line as its name.
      sections_.push_back({trimmed.substr(1, close == std::string::npos ? std::string::npos : close - 1), {}});
      continue;
    }
    if (sections_.empty())
      throw std::runtime_error("a key line before the first section");
    // The key is trimmed, but the value is kept exactly as written after the first '='. A line
    // with no '=' becomes a key with an empty value.
    const size_t equals = line.find('=');
    sections_.back().lines.push_back(
        {Trim(line.substr(0, equals)), equals == std::string::npos ? std::string() : line.substr(equals + 1)});
  }
  // Empty Fields are the unused columns; they are not kept as sections.
  sections_.erase(std::remove_if(sections_.begin(), sections_.end(),
                                 [](const Section& s) { return StartsWith(s.name, "Empty Field"); }),
                  sections_.end());
  // Empty Field sections have been dropped, so their count is removed too.
  if (Find("Questionnaire"))
    Remove("Questionnaire", "Number of Empty Fields");
}

std::string Study::QddText() const {
  std::string text;
  for (const Section& section : sections_) {
    // Sections with no lines are left out of the text.
    if (section.lines.empty())
      continue;
    text += "[" + section.name + "]\r\n";
    for (const Line& line : section.lines)
      text += line.key + "=" + line.value + "\r\n";
    text += "\r\n";
  }
  return text;
}

std::string Study::DataText() const {
  std::string text;
  for (const std::string& record : records_)
    text += record + "\r\n";
  return text;
}

const Section* Study::Find(const std::string& name) const {
  for (const Section& section : sections_)
    if (Same(section.name, name))
      return &section;
  return nullptr;
}

Section* Study::Find(const std::string& name) {
  // The non-const overload reuses the const search.
  return const_cast<Section*>(static_cast<const Study*>(this)->Find(name));
}

const Section* Study::Described(const std::string& description) const {
  for (const Section& section : sections_) {
    const std::string* value = Value(section, "Description");
    // The description is trimmed and compared case-insensitively; the first matching section wins.
    if (value && Same(Trim(*value), description))
      return &section;
  }
  return nullptr;
}

std::string Study::Get(const std::string& section, const std::string& key, const std::string& fallback) const {
  const Section* found = Find(section);
  const std::string* value = found ? Value(*found, key) : nullptr;
  // The value comes back untrimmed, as stored.
  return value ? *value : fallback;
}

int Study::GetInt(const std::string& section, const std::string& key, int fallback) const {
  const Section* found = Find(section);
  return found ? IntOf(*found, key, fallback) : fallback;
}

std::vector<std::string> Study::Variables() const {
  std::vector<std::string> names;
  for (const Section& section : sections_)
    if (IsVariable(section))
      names.push_back(Trim(*Value(section, "Description")));
  return names;
}

std::vector<int> Study::ColumnsOf(const std::string& description) const {
  std::set<int> columns;
  const Section* section = Described(description);
  if (!section)
    throw std::runtime_error("no variable " + description);
  const int start = IntOf(*section, "Start Column", 0);
  // The field's columns run from Start Column for Length columns, with a missing or non-positive
  // Length counted as 1; Start 10 with Length 3 gives 10, 11 and 12.
  if (start > 0)
    for (int c = start; c < start + std::max(1, IntOf(*section, "Length", 1)); ++c)
      columns.insert(c);
  const int frequency = IntOf(*section, "Frequency Column", 0);
  if (frequency > 0)
    for (int c = frequency; c < frequency + std::max(1, IntOf(*section, "Frequency Length", 1)); ++c)
      columns.insert(c);
  // An Add Food question is listed with the frequency columns of the question whose frequency it takes.
  const std::string* shared = Value(*section, "Shared Freq Question");
  // Used only when the question has no frequency column of its own. The Shared Freq Question value
  // is matched by trimmed, case-insensitive text against each section's "Food Question ID", and
  // the first match is taken.
  if (frequency <= 0 && shared && IntOf(*section, "Shared Freq Question", 0) > 0)
    for (const Section& base : sections_) {
      const std::string* id = Value(base, "Food Question ID");
      if (!id || !Same(Trim(*id), Trim(*shared)))
        continue;
      const int from = IntOf(base, "Frequency Column", 0);
      for (int c = from; from > 0 && c < from + std::max(1, IntOf(base, "Frequency Length", 1)); ++c)
        columns.insert(c);
      break;
    }
  for (const Line& line : section->lines) {
    // Every other column key adds one column. Start Column and Frequency Column are skipped
    // because they were counted above with their lengths.
    if (!IsColumnKey(line.key) || Same(line.key, "Start Column") || Same(line.key, "Frequency Column"))
      continue;
    const int column = IntOf(*section, line.key, 0);
    if (column > 0)
      columns.insert(column);
  }
  return std::vector<int>(columns.begin(), columns.end());
}

std::set<int> Study::UsedColumns() const {
  std::set<int> used;
  for (const std::string& name : Variables())
    for (int column : ColumnsOf(name))
      used.insert(column);
  return used;
}

std::set<int> Study::InsideFields() const {
  std::set<int> inside;
  for (const Section& section : sections_) {
    if (!IsVariable(section))
      continue;
    const int start = IntOf(section, "Start Column", 0);
    const int length = IntOf(section, "Length", 0);
    // Start 10 with Length 3 adds 11 and 12; a two-column frequency at 20 adds 21.
    if (start > 0)
      for (int c = start + 1; c < start + length; ++c)
        inside.insert(c);
    const int frequency = IntOf(section, "Frequency Column", 0);
    if (frequency > 0 && IntOf(section, "Frequency Length", 0) == 2)
      inside.insert(frequency + 1);
  }
  return inside;
}

void Study::Set(const std::string& section, const std::string& key, const std::string& value) {
  Section* found = Find(section);
  // A missing section is appended at the end. An existing key keeps its place and gets the new
  // value; a new key is appended.
  if (!found) {
    sections_.push_back({section, {}});
    found = &sections_.back();
  }
  for (Line& line : found->lines)
    if (Same(line.key, key)) {
      line.value = value;
      return;
    }
  found->lines.push_back({key, value});
}

void Study::Remove(const std::string& section, const std::string& key) {
  Section* found = Find(section);
  if (!found)
    return;
  auto& lines = found->lines;
  // Every line with the key is removed; a missing section is left alone.
  lines.erase(std::remove_if(lines.begin(), lines.end(), [&](const Line& line) { return Same(line.key, key); }),
              lines.end());
}

template <class Map>
void Study::Remap(Map map) {
  for (Section& section : sections_) {
    // Only variable sections are renumbered, so generated and frame sections keep their values.
    if (!IsVariable(section))
      continue;
    for (Line& line : section.lines) {
      if (!IsColumnKey(line.key))
        continue;
      const int column = IntOf(section, line.key, 0);
      // The value is rewritten as a plain number, so any spacing around it is lost; non-positive
      // or non-numeric values stay as they are.
      if (column > 0)
        line.value = std::to_string(map(column));
    }
  }
}

void Study::Insert(int before, int count) {
  // Every column at or after `before` moves up by count; with before 5 and count 2, column 7
  // becomes 9.
  Remap([&](int c) { return c >= before ? c + count : c; });
  Set("Line Format", "Length", std::to_string(Length() + count));
  for (std::string& record : records_) {
    // A record shorter than before - 1 is padded with blanks first, so the inserted 'M' codes land
    // at column `before`.
    if (static_cast<int>(record.size()) < before - 1)
      record.resize(static_cast<size_t>(before - 1), ' ');
    record.insert(static_cast<size_t>(before - 1), static_cast<size_t>(count), 'M');
  }
}

void Study::Answer(int column, const std::string& answers) {
  if (column < 1 || answers.empty())
    throw std::runtime_error("no column or no answers");
  for (size_t r = 0; r < records_.size(); ++r) {
    std::string& record = records_[r];
    if (static_cast<int>(record.size()) < column)
      record.resize(static_cast<size_t>(column), ' ');
    // With answers "12" and three records, the records get '1', '2' and '1'.
    record[static_cast<size_t>(column - 1)] = answers[r % answers.size()];
  }
}

void Study::DeleteColumns(const std::vector<int>& columns) {
  std::vector<int> gone(columns);
  std::sort(gone.begin(), gone.end());
  // Duplicates are collapsed, so each column is counted once in the shift and in the new Length.
  gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
  Remap([&](int c) {
    // Renumbering throws if a variable still names a deleted column. Any other column moves down
    // by the number of deleted columns below it: with {3, 5} deleted, 7 becomes 5 and 4 becomes 3.
    if (std::binary_search(gone.begin(), gone.end(), c))
      throw std::runtime_error("a column that goes is still named: " + std::to_string(c));
    return c - static_cast<int>(std::lower_bound(gone.begin(), gone.end(), c) - gone.begin());
  });
  Set("Line Format", "Length", std::to_string(Length() - static_cast<int>(gone.size())));
  for (std::string& record : records_)
    for (auto c = gone.rbegin(); c != gone.rend(); ++c)
      if (*c <= static_cast<int>(record.size()))
        record.erase(static_cast<size_t>(*c - 1), 1);
}

void Study::Move(int first, int last, int p) {
  const int n = last - first + 1;
  auto map = [&](int c) {
    // When p > last the block ends just before p: first 3, last 4, p 8 (n 2) send 3 to 6 and 4 to
    // 7, and 5 .. 7 to 3 .. 5. When p is at or before first, first 6, last 7, p 2 send 6 to 2 and
    // 7 to 3, and 2 .. 5 to 4 .. 7.
    if (p > last) {
      if (c >= first && c <= last)
        return c + (p - first - n);
      if (c > last && c < p)
        return c - n;
    } else {
      if (c >= first && c <= last)
        return c + (p - first);
      if (c >= p && c < first)
        return c + n;
    }
    return c;
  };
  Remap(map);
  for (std::string& record : records_) {
    std::string moved(record);
    // Each character is copied into a copy of the record at its mapped column, using the same map
    // as the dictionary; targets past the record's length are dropped.
    for (int c = 1; c <= static_cast<int>(record.size()); ++c) {
      const int to = map(c);
      if (to <= static_cast<int>(moved.size()))
        moved[static_cast<size_t>(to - 1)] = record[static_cast<size_t>(c - 1)];
    }
    record = moved;
  }
}

void Study::RemoveVariable(const std::string& description) {
  const Section* found = Described(description);
  if (!found)
    throw std::runtime_error("no variable " + description);
  // The index, name and kind are taken before anything is erased, because `found` points into
  // sections_.
  const size_t index = static_cast<size_t>(found - sections_.data());
  const std::string name = found->name;
  const std::string kind = KindOf(name);
  // A single supplement is replaced in place by a section with only its Description, Supplement ID
  // and Unit, plus "Is Question=false".
  if (kind == "Single Supplement") {
    Section kept{name, {}};
    for (const char* key : {"Description", "Supplement ID", "Unit"})
      if (const std::string* value = Value(*found, key))
        kept.lines.push_back({key, *value});
    kept.lines.push_back({"Is Question", "false"});
    sections_[index] = kept;
    return;
  }
  sections_.erase(sections_.begin() + static_cast<std::ptrdiff_t>(index));
  const std::string number = name.substr(kind.size());
  if (!IsDigits(number))
    return;
  const std::string countKey = "Number of " + kind + "s";
  const int count = GetInt("Questionnaire", countKey);
  // Removing "Food Question2" with a count of 4 renames 3 to 2 and 4 to 3, then sets the count to
  // 3; a name without a trailing number stops after the erase.
  for (int i = std::atoi(number.c_str()) + 1; i <= count; ++i)
    if (Section* later = Find(kind + std::to_string(i)))
      later->name = kind + std::to_string(i - 1);
  Set("Questionnaire", countKey, std::to_string(count - 1));
}

void Study::RebuildGenerated() {
  const int length = Length();
  std::vector<int> marked;
  // Sections of a kind are found by number from 1 to the kind's count, skipping numbers that have
  // no section.
  auto sectionsOf = [&](const std::string& kind) {
    std::vector<const Section*> found;
    for (int i = 1; i <= GetInt("Questionnaire", "Number of " + kind + "s"); ++i)
      if (const Section* section = Find(kind + std::to_string(i)))
        found.push_back(section);
    return found;
  };
  auto twoColumnFrequencies = [&](const std::string& kind) {
    for (const Section* section : sectionsOf(kind))
      if (IntOf(*section, "Frequency Length", 0) == 2)
        marked.push_back(IntOf(*section, "Frequency Column", 0));
  };
  auto allColumns = [&](const std::string& kind) {
    for (const Section* section : sectionsOf(kind)) {
      // Other Questions add their columns only when Missing Format is exactly "Zeroes"; this
      // comparison is case-sensitive.
      if (kind == "Other Question" && (!Value(*section, "Missing Format") || *Value(*section, "Missing Format") != "Zeroes"))
        continue;
      const int start = IntOf(*section, "Start Column", 0);
      for (int c = start; c < start + IntOf(*section, "Length", 0); ++c)
        marked.push_back(c);
    }
  };
  // Marked columns are collected in this fixed order of kinds: the first column of each two-column
  // frequency, then every column of food list questions, open food lists, list supplements and
  // zero-filled Other Questions.
  twoColumnFrequencies("Food Question");
  twoColumnFrequencies("Food List Question");
  allColumns("Food List Question");
  twoColumnFrequencies("Single Supplement");
  twoColumnFrequencies("MultiVitamin");
  allColumns("Open Food List");
  allColumns("List Supplement");
  allColumns("Other Question");

  // Every column 1 .. length starts as checked, at index c - 1; skip ignores columns outside that
  // range.
  std::vector<bool> checked(static_cast<size_t>(std::max(length, 0)), true);
  auto skip = [&](int first, int count) {
    for (int c = first; c < first + count; ++c)
      if (c >= 1 && c <= length)
        checked[static_cast<size_t>(c - 1)] = false;
  };
  if (const Section* birth = Find("Birth Date")) {
    const int start = IntOf(*birth, "Start Column", 0);
    const std::string format = Value(*birth, "Date Format") ? *Value(*birth, "Date Format") : "";
    // A format starting with 'Y' skips start and start + 1; "MY" skips start + 2 and start + 3;
    // any other format skips start + 4 and start + 5. Start 20 with "DMY" skips 24 and 25.
    if (start > 0)
      skip(!format.empty() && format[0] == 'Y' ? start : format == "MY" ? start + 2 : start + 4, 2);
  }
  // Columns of Other Questions with Missing Format "None" and of the Respondent ID are not checked
  // for missing data.
  for (const Section* other : sectionsOf("Other Question"))
    if (Value(*other, "Missing Format") && *Value(*other, "Missing Format") == "None")
      skip(IntOf(*other, "Start Column", 0), IntOf(*other, "Length", 1));
  if (const Section* id = Find("Respondent ID"))
    skip(IntOf(*id, "Start Column", 0), IntOf(*id, "Length", 1));

  Section marks{"MARKED/UNMARKED COLUMNS", {}};
  // Keys are numbered from 1 in the order collected, and duplicate columns are kept.
  for (size_t k = 0; k < marked.size(); ++k)
    marks.lines.push_back({"Marked Column" + std::to_string(k + 1), std::to_string(marked[k])});
  Section ranges{"COLUMNS TO CHECK FOR MISSING DATA", {}};
  int count = 0;
  // Checked columns are grouped into runs. With length 10 and columns 1 to 4 and 7 unchecked, the
  // ranges are 5-6 and 8-10; setting c to end lets the loop's increment jump past each run.
  for (int c = 1; c <= length; ++c) {
    if (!checked[static_cast<size_t>(c - 1)])
      continue;
    int end = c;
    while (end < length && checked[static_cast<size_t>(end)])
      ++end;
    ranges.lines.push_back({"Range" + std::to_string(++count), std::to_string(c) + "-" + std::to_string(end)});
    c = end;
  }
  // The count is known only after the scan, so its line is inserted in front of the ranges.
  ranges.lines.insert(ranges.lines.begin(), {"Number of Ranges", std::to_string(count)});
  // An existing generated section keeps its place and gets the new lines; a missing one is
  // appended at the end.
  for (Section* made : {&marks, &ranges}) {
    if (Section* old = Find(made->name))
      old->lines = made->lines;
    else
      sections_.push_back(*made);
  }
}

}  // namespace plaintext
