/*
 * Keeps the page layout dialog's rows in step with its page count and side. Edit binds a
 * dictionary and resets every field, and Load fills the rows from the page-set section. The Set
 * methods change pages, side, blank sets and typed start columns only in memory. WriteSection
 * replaces the section. PageSetCount and PageSetLabel fix how many rows there are and which pages
 * each one names, so every change of pages or side resizes the rows through them.
 */
#include "opPageSets.h"

#include <algorithm>
#include <cstring>

#include "ZdConvert.h"
#include "ZdException.h"
#include "ZdIniFile.h"
#include "ZdString.h"
#include "opUtil.h"
#include "orvUtil.h"

namespace {

const char kUnit[] = "opPagesManager";

// A start column the person typed: its text without surrounding blanks must be wholly digits; anything
// else reads as 0. Values too long for a column read as above every record length.
int32_t StartColumn(const std::string& text) {
  const std::string_view digits = ZdTrimmed(text);
  if (digits.empty())
    return 0;
  int64_t value = 0;
  for (const char c : digits) {
    if (!ZdIsDigit(c))
      return 0;
    // Once the value passes INT32_MAX it stops growing, so the int64 cannot overflow however many
    // digits follow; "99999999999" reads as INT32_MAX.
    if (value <= INT32_MAX)
      value = value * 10 + (c - '0');
  }
  return value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}

bool IsBlankSet(const TPageSetRow& row) { return row.start == kBlankPageSet; }

}  // namespace

int32_t PageSetCount(int32_t pages, bool firstOnRight) {
  if (pages < 0)
    pages = 0;
  // Example: 4 pages give 3 sets on the right (1, 2-3, 4) and 2 on the left (1-2, 3-4); 0 pages on
  // the right still give one set.
  return firstOnRight ? pages / 2 + 1 : pages / 2 + pages % 2;
}

std::string PageSetLabel(int32_t row, int32_t pages, bool firstOnRight) {
  if (firstOnRight && row == 1)
    return "1";
  // Row r begins at page 2r-2 on the right and 2r-1 on the left; when that is the last page the
  // set is one page, so row 3 of 4 pages on the right is "4".
  const int32_t first = firstOnRight ? 2 * row - 2 : 2 * row - 1;
  std::string label = std::to_string(first);
  if (first != pages)
    label.append("-").append(std::to_string(first + 1));
  return label;
}

void TPageLayout::Edit(ZdIniFile* qdd) {
  ZdTraced("EditPageSection()", kUnit, [&] {
    // Every field is reset before the dictionary is checked, so a failed call keeps no earlier
    // dictionary and later Section calls throw.
    qdd_ = nullptr;
    hadFirstPage_ = false;
    changed_ = false;
    blankSets_ = 0;
    pages_ = 0;
    firstOnRight_ = true;
    rows_.clear();
    if (!qdd)
      ZdGenerateException("Invalid call to EditPageSection", kUnit);
    qdd_ = qdd;
    ZdIniSection* section = qdd_->GetSection(kPageSetSection);
    if (section->FindKey("First Page") < 0) {
      AddFirstPageLines(qdd_);
    } else {
      hadFirstPage_ = true;
      firstOnRight_ = std::strcmp(section->GetString("First Page", ""), "Right") == 0;
    }
  });
}

ZdIniSection* TPageLayout::Section() const {
  if (!qdd_)
    ZdGenerateException("Invalid call:  no dictionary to edit the page layout of.", kUnit);
  return qdd_->GetSection(kPageSetSection);
}

void TPageLayout::Load() {
  ZdTraced("LoadGrid()", kUnit, [&] {
    const ZdIniSection* section = Section();
    // blankSets_ is left as it is here.
    pages_ = std::clamp(section->GetInt("Number of Pages", 0), 0, kMaxPages);
    rows_.assign(static_cast<size_t>(PageSetCount(pages_, firstOnRight_)), TPageSetRow());
    for (size_t i = 0; i < rows_.size(); ++i) {
      rows_[i].start = section->GetString(NumberedKey("Page Set", static_cast<int32_t>(i + 1)), "");
      rows_[i].blank = IsBlankSet(rows_[i]);
    }
  });
}

void TPageLayout::SetPages(int32_t pages) {
  pages_ = std::clamp(pages, 0, kMaxPages);
  const size_t count = static_cast<size_t>(PageSetCount(pages_, firstOnRight_));
  // Rows go one by one from the end so each blank row dropped lowers blankSets_; resize then only
  // adds empty rows.
  while (rows_.size() > count) {
    if (rows_.back().blank)
      --blankSets_;
    rows_.pop_back();
  }
  rows_.resize(count);
}

void TPageLayout::SetFirstOnRight(bool firstOnRight) {
  ZdTraced("cbxFirstPageOnRightClick()", kUnit, [&] {
    if (firstOnRight == firstOnRight_)
      return;
    firstOnRight_ = firstOnRight;
    // pages_ / 2 + 1 is the right-side row count, the most either side needs. Example: 5 pages
    // switched to the left keep 3 rows, and 4 pages keep 3 and then pop one.
    rows_.resize(static_cast<size_t>(pages_ / 2 + 1));
    // On the left with an even number of pages the last pair ends on the last page: one set fewer.
    const bool dropped = !firstOnRight_ && pages_ % 2 == 0;
    if (dropped) {
      rows_.pop_back();
    } else {
      // The saved set is looked up at the row's position less the blank sets added since Edit,
      // which pushed saved sets down; with no such set left the row reads "0".
      const int32_t set = static_cast<int32_t>(rows_.size()) - blankSets_;
      const int32_t start = set >= 1 ? Section()->GetInt(NumberedKey("Page Set", set), 0) : 0;
      rows_.back() = TPageSetRow{std::to_string(start), false};
    }
    changed_ = true;
  });
}

void TPageLayout::SetBlank(int32_t row, bool blank) {
  if (row < 1 || row > RowCount())
    return;
  const size_t index = static_cast<size_t>(row - 1);
  if (rows_[index].blank == blank)
    return;
  if (blank) {
    if (pages_ + 2 > kMaxPages)
      return;
    const std::string former = rows_[index].start;
    ++blankSets_;
    // Two pages more add exactly one row on either side, so the new last row is the only empty
    // one.
    SetPages(pages_ + 2);
    // The new row at the end makes room: the rows from this one move one down.
    for (size_t i = rows_.size() - 1; i > index + 1; --i)
      rows_[i] = rows_[i - 1];
    // Example: rows a, b, c with row 2 marked become a, b, c, empty, then a, b, c, c after the
    // loop, and a, N/A, b, c here.
    rows_[index + 1] = TPageSetRow{former, false};
    rows_[index] = TPageSetRow{kBlankPageSet, true};
  } else {
    --blankSets_;
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(index));
    // The rows below moved up; the emptied last row is the one two pages fewer drop.
    rows_.emplace_back();
    SetPages(pages_ - 2);
  }
  changed_ = true;
}

void TPageLayout::SetStart(int32_t row, const char* text) {
  if (row < 1 || row > RowCount())
    return;
  rows_[static_cast<size_t>(row - 1)].start = text ? text : "";
}

int32_t TPageLayout::RecordLength() const {
  if (!qdd_)
    return 0;
  const ZdIniSection* lineFormat = FindSection(*qdd_, "Line Format");
  // 0 without a dictionary or [Line Format]; a length of 0 makes CheckStarts fail every non-blank
  // row.
  return lineFormat ? lineFormat->GetInt("Length", 0) : 0;
}

std::vector<std::string> TPageLayout::CheckStarts(int32_t recordLength) const {
  std::vector<std::string> messages;
  // One message however many rows fail (a damaged layout may have thousands): the first rows and the count.
  std::string listed;
  int32_t failing = 0;
  for (size_t i = 0; i < rows_.size(); ++i) {
    const TPageSetRow& row = rows_[i];
    if (IsBlankSet(row))
      continue;
    const int32_t start = StartColumn(row.start);
    if (start >= 1 && start <= recordLength)
      continue;
    // Failures past kListedStarts are only counted: 13 failures list 10 and end with "... and 3
    // more".
    if (++failing > kListedStarts)
      continue;
    const std::string label = Label(static_cast<int32_t>(i + 1));
    // A label with a dash names two pages, so it takes "Pages"; "1" takes "Page".
    listed.append("   ").append(label.find('-') == std::string::npos ? "Page " : "Pages ").append(label).append(":  ");
    const std::string_view typed = ZdTrimmed(row.start);
    listed.append(typed.empty() ? std::string_view("(empty)") : typed).append("\n");
  }
  if (failing > 0) {
    std::string text = "Start Columns of non-blank pages must be between 1 and " + std::to_string(recordLength) + ".\n\n";
    text.append(failing == 1 ? "This page set has another start column:\n"
                             : std::to_string(failing) + " page sets have another start column:\n");
    text.append(listed);
    if (failing > kListedStarts)
      text.append("   ... and ").append(std::to_string(failing - kListedStarts)).append(" more\n");
    messages.push_back(std::move(text));
    return messages;
  }
  // The analysis takes each set to end where the next begins.
  int32_t previous = 0;
  for (const TPageSetRow& row : rows_) {
    if (IsBlankSet(row))
      continue;
    const int32_t start = StartColumn(row.start);
    if (start <= previous) {
      messages.emplace_back("Start Columns of non-blank pages must rise from one page set to the next.");
      break;
    }
    previous = start;
  }
  return messages;
}

void TPageLayout::WriteSection() {
  ZdTraced("btnOkClick()", kUnit, [&] {
    ZdIniSection* section = Section();
    // Emptying first keeps keys of rows that no longer exist from surviving a smaller page count.
    section->ClearSection();
    section->SetInt("Number of Pages", pages_);
    section->SetString("First Page", firstOnRight_ ? "Right" : "Left");
    for (size_t i = 0; i < rows_.size(); ++i) {
      const NumberedKey key("Page Set", static_cast<int32_t>(i + 1));
      // Keys follow row positions, blank rows included; a start column that does not parse gets no
      // key.
      if (IsBlankSet(rows_[i]))
        section->SetString(key, kBlankPageSet);
      else if (const int32_t start = StartColumn(rows_[i].start); start > 0)
        section->SetInt(key, start);
    }
    changed_ = true;
  });
}
