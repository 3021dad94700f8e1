// For the tests that cross from the editor to the analysis: a study (dictionary text and data records)
// changed by plain text, as each editor command is meant to change it, written without the editor's code.
// The editor's result and this one are both analysed; they must give the same outputs. Empty Fields are
// not kept here: the analysis does not read them, and the columns no variable uses are what they hold.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace plaintext {

// The lines of a text, their line ends (LF or CR LF) removed; a last line end starts no further line.
std::vector<std::string> SplitLines(const std::string& text);

struct Line {
  std::string key;
  std::string value;
};

struct Section {
  std::string name;  // without brackets
  std::vector<Line> lines;
};

class Study {
public:
  Study(const std::string& qddText, const std::string& dataText);

  // The dictionary as text, CR LF ended; the data records, one a line.
  std::string QddText() const;
  std::string DataText() const;

  // ------------------------------------------------------------------------------------------ reading
  const Section* Find(const std::string& name) const;
  Section* Find(const std::string& name);
  // The section whose "Description" is the text; null when none.
  const Section* Described(const std::string& description) const;
  std::string Get(const std::string& section, const std::string& key, const std::string& fallback = "") const;
  int GetInt(const std::string& section, const std::string& key, int fallback = 0) const;
  int Length() const { return GetInt("Line Format", "Length"); }
  // The descriptions of the variables, in dictionary order (Empty Fields have none here).
  std::vector<std::string> Variables() const;
  // The record columns a variable uses, ascending; an Add Food question's include the frequency columns of the
  // question whose frequency it takes, as the editor lists them.
  std::vector<int> ColumnsOf(const std::string& description) const;
  // The columns every variable uses together.
  std::set<int> UsedColumns() const;
  // The columns that are the second to last column of a multi-column field: nothing may be inserted or
  // moved there.
  std::set<int> InsideFields() const;

  // ------------------------------------------------------------------------------------------ changes
  void Set(const std::string& section, const std::string& key, const std::string& value);
  void Remove(const std::string& section, const std::string& key);
  // count columns in front of column `before` (Length + 1: at the end); the data get missing codes there.
  void Insert(int before, int count);
  // The answers of every record in one column: record r gets answers[r % size] (a record too short for the
  // column is padded with blanks first).
  void Answer(int column, const std::string& answers);
  // The columns taken out of the record; every later column moves down.
  void DeleteColumns(const std::vector<int>& columns);
  // The block first .. last put in front of column p (numbered as before the move).
  void Move(int first, int last, int p);
  // The variable's section removed, the later sections of its kind renumbered and the kind's count lowered.
  // A single supplement stays as an estimate that is not asked ("Description", "Supplement ID", "Unit").
  void RemoveVariable(const std::string& description);
  // [MARKED/UNMARKED COLUMNS] and [COLUMNS TO CHECK FOR MISSING DATA] made from the variables.
  void RebuildGenerated();

private:
  // Every column key of every variable mapped to its new column (0 for a column that goes).
  template <class Map>
  void Remap(Map map);

  std::vector<Section> sections_;
  std::vector<std::string> records_;
};

}  // namespace plaintext
