/*
 * Finds what tells two dictionaries apart and helps tests build them. `Sections` reads each file
 * into its non-empty sections, keeping only the first line of each key. `DiffSections` then pairs
 * sections in order: first those unchanged under the same name, then those whose lines are
 * unchanged under another name (renames), then those with the same name whose keys differ.
 * Whatever is left over is reported as added or removed. The `matched` flag, shared by all these
 * passes, keeps any section from being paired twice. `TestDictionary` writes one text to two files
 * and opens both, so the copy that is edited can be diffed against the untouched one.
 */
#include "SectionDiff.h"

#include <algorithm>

#include "ZdString.h"

namespace {

struct Line {
  std::string key;
  std::string value;
};

struct Section {
  std::string name;
  std::vector<Line> lines;  // first line of each key only, as every reader sees them
  bool matched = false;
};

std::vector<Section> Sections(ZdIniFile& qdd) {
  std::vector<Section> sections;
  for (int32_t i = 0; i < qdd.GetNumSections(); ++i) {
    const ZdIniSection* section = qdd.GetSection(i);
    if (section->GetNumLines() == 0)
      continue;
    Section s{section->GetName(), {}};
    for (int32_t j = 0; j < section->GetNumLines(); ++j) {
      const ZdIniLine* line = section->GetLine(j);
      // `FindKey` gives where the key first occurs, so a later line repeating a key already seen
      // is skipped here.
      if (section->FindKey(line->GetKey()) == j)
        s.lines.push_back({line->GetKey(), line->GetValue()});
    }
    sections.push_back(std::move(s));
  }
  return sections;
}

const Line* FindLine(const Section& section, const std::string& key) {
  for (const Line& line : section.lines)
    if (ZdEqualNoCase(line.key, key))
      return &line;
  return nullptr;
}

// Both sections must have the same number of keys, and each key of `a` must be found in `b` with
// exactly the same value. So {A=1, B=2} and {b=2, a=1} are the same, while A=1 and A=01 are not.
bool SameLines(const Section& a, const Section& b) {
  if (a.lines.size() != b.lines.size())
    return false;
  for (const Line& line : a.lines) {
    const Line* other = FindLine(b, line.key);
    if (!other || other->value != line.value)
      return false;
  }
  return true;
}

Section* Named(std::vector<Section>& sections, const std::string& name) {
  for (Section& s : sections)
    if (ZdEqualNoCase(s.name, name))
      return &s;
  return nullptr;
}

}  // namespace

std::vector<std::string> DiffSections(ZdIniFile& before, ZdIniFile& after) {
  std::vector<Section> old = Sections(before);
  std::vector<Section> now = Sections(after);
  std::vector<std::string> out;

  // Unchanged sections first, so that a rename is only looked for among the rest.
  for (Section& s : now) {
    Section* same = Named(old, s.name);
    // The `matched` test stops two after sections, whose names differ only by case, from both
    // claiming one before section.
    if (same && !same->matched && SameLines(*same, s))
      same->matched = s.matched = true;
  }
  for (Section& s : now) {
    if (s.matched)
      continue;
    for (Section& o : old) {
      // The first unmatched before section with the same lines is taken, so before sections with
      // identical contents are paired in their own order.
      if (!o.matched && SameLines(o, s)) {
        out.push_back("renamed " + o.name + " to " + s.name);
        o.matched = s.matched = true;
        break;
      }
    }
    if (s.matched)
      continue;
    Section* o = Named(old, s.name);
    // A same-named before section already taken, for instance by a rename, makes this one count as
    // added.
    if (!o || o->matched) {
      out.push_back("added " + s.name);
      s.matched = true;
      continue;
    }
    // Changed and added keys are listed in after's key order, then removed keys in before's.
    o->matched = s.matched = true;
    for (const Line& line : s.lines) {
      const Line* was = FindLine(*o, line.key);
      if (!was)
        out.push_back(s.name + " added " + line.key + "=" + line.value);
      else if (was->value != line.value)
        out.push_back(s.name + " " + line.key + ": " + was->value + " -> " + line.value);
    }
    for (const Line& line : o->lines)
      if (!FindLine(s, line.key))
        out.push_back(s.name + " removed " + line.key + "=" + line.value);
  }
  // Sections of before that nothing paired are listed last.
  for (const Section& o : old)
    if (!o.matched)
      out.push_back("removed " + o.name);
  return out;
}

std::vector<std::string> SectionLines(ZdIniFile& qdd, const char* name) {
  std::vector<std::string> lines;
  // A negative index means the section is absent, and the result is empty.
  const int32_t index = qdd.GetSectionIndex(name);
  if (index < 0)
    return lines;
  const ZdIniSection* section = qdd.GetSection(index);
  // Every line is listed here, repeated keys included, unlike in `Sections`.
  for (int32_t i = 0; i < section->GetNumLines(); ++i)
    lines.push_back(std::string(section->GetLine(i)->GetKey()) + "=" + section->GetLine(i)->GetValue());
  return lines;
}

// `dir_` is declared before `path_`, so the folder exists when `path_` is built from it.
TestDictionary::TestDictionary(const std::string& text) : path_(dir_.file("test.qdd")) {
  testsupport::WriteFile(path_, text);
  const std::string originalPath = dir_.file("original.qdd");
  testsupport::WriteFile(originalPath, text);
  qdd_ = std::make_unique<ZdIniFile>(path_.c_str(), true, true, 0x301);
  original_ = std::make_unique<ZdIniFile>(originalPath.c_str(), true, true, 0x301);
}

void TestDictionary::WriteAndReopen() {
  qdd_->Write(true, 0x301);
  // Replacing the object means later reads come from the written file. `original_` keeps the text
  // it was opened from.
  qdd_ = std::make_unique<ZdIniFile>(path_.c_str(), true, true, 0x301);
}
