// The questionnaire's page layout as the page layout dialog edits it: the number of pages, the side of
// the first page and the start column of each page set (one page, or a pair of facing pages), kept in
// [Starting Columns - Page Pairs]. No window: the dialog shows the rows and hands the person's changes in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ZdIniFile;
class ZdIniSection;

inline constexpr const char* kPageSetSection = "Starting Columns - Page Pairs";
// The start column of a set of blank pages, which hold no data.
inline constexpr const char* kBlankPageSet = "N/A";
// The most pages the dialog counts (its arrows stop there).
inline constexpr int32_t kMaxPages = 32767;

// The number of page sets of a questionnaire of that many pages. First page on the right: page 1 alone,
// then the pairs 2-3, 4-5, ... (pages / 2 + 1 sets). On the left: the pairs 1-2, 3-4, ..., the last page
// alone when the count is odd.
int32_t PageSetCount(int32_t pages, bool firstOnRight);
// The pages of set row (from 1): "1", "2-3", or the last page alone ("5").
std::string PageSetLabel(int32_t row, int32_t pages, bool firstOnRight);

// One page set: its start column as text and whether it is a set of blank pages ("N/A").
struct TPageSetRow {
  std::string start;
  bool blank = false;
};

// The dialog's state: the dictionary's section (in a scratch copy), the page count, the side and the rows,
// which always number PageSetCount(Pages(), FirstOnRight()).
class TPageLayout {
public:
  // Takes the dictionary to edit (not owned) and starts afresh: an old section of facing pages without
  // "First Page" is brought to page sets first (first page on the right); otherwise the side is "First
  // Page" = "Right" (exact case). Nothing is loaded until Load.
  void Edit(ZdIniFile* qdd);
  // Reads the page count and the rows from the section: "Page Set<i>" as it stands, blank for "N/A".
  void Load();

  int32_t Pages() const { return pages_; }
  bool FirstOnRight() const { return firstOnRight_; }
  const std::vector<TPageSetRow>& Rows() const { return rows_; }
  int32_t RowCount() const { return static_cast<int32_t>(rows_.size()); }
  std::string Label(int32_t row) const { return PageSetLabel(row, pages_, firstOnRight_); }
  // Blank sets added (less those removed) since Edit, for the side switch.
  int16_t BlankSets() const { return blankSets_; }
  // The dialog reports a change (set by side switches, blank sets and a successful OK).
  bool Changed() const { return changed_; }
  // Whether the loaded section had "First Page".
  bool HadFirstPage() const { return hadFirstPage_; }

  // A new page count (clamped to 0 .. kMaxPages): rows are added empty at the end, or dropped there; a
  // dropped last row that was blank counts as a blank set removed.
  void SetPages(int32_t pages);
  // The first page on the other side: the rows are relabelled and keep their start columns; a pairing
  // that ends in a page beyond the last drops the last row, otherwise the last row takes the section's
  // page set at its place (less the blank sets added) and is not blank.
  void SetFirstOnRight(bool firstOnRight);
  // Marks (a set of blank pages is inserted at the row: two pages more, the row's start column "N/A",
  // its former start column and those below one row down) or clears (the blank set goes, the rows below
  // move up, two pages fewer) "Blank Pages" of a row (from 1). Nothing happens when the row already is so.
  void SetBlank(int32_t row, bool blank);
  // The start column the person typed into a row (from 1).
  void SetStart(int32_t row, const char* text);

  // OK's check against the record length: one message for the non-blank rows whose start column is not a
  // number from 1 to the length ("Start Columns of non-blank pages must be between 1 and <length>.", then
  // how many page sets fail and the first kListedStarts of them, by their pages and what was typed), or,
  // when all are, one when they do not rise from one non-blank set to the next.
  static constexpr int32_t kListedStarts = 10;
  std::vector<std::string> CheckStarts(int32_t recordLength) const;
  // The record length, [Line Format] "Length" (0 when missing).
  int32_t RecordLength() const;
  // OK: the section emptied and written ("Number of Pages", "First Page", "Page Set<i>" for each row with
  // a start column); the layout reports a change. Only after CheckStarts passed.
  void WriteSection();

private:
  ZdIniSection* Section() const;

  ZdIniFile* qdd_ = nullptr;
  bool hadFirstPage_ = false;
  bool changed_ = false;
  int16_t blankSets_ = 0;
  int32_t pages_ = 0;
  bool firstOnRight_ = true;
  std::vector<TPageSetRow> rows_;
};
