/*
 * Checks and carries out two whole-record commands on the questionnaire dictionary: moving a
 * contiguous block of variables to another column, and inserting empty columns. A move takes three
 * calls. opCheckMoveSelection validates the selected rows and fills an opMoveBlock.
 * opCheckMoveLocation validates the target that opMoveTarget derives from the dialog.
 * opMoveVariables then applies opShiftMovedBlock to a scratch copy and puts that copy in place.
 * Insertion validates its inputs, then grows "Line Format" Length and adds an Empty Field on a
 * scratch copy; each refusal shows a box through Box and returns before anything is put in place.
 */
#include "opColumnCommands.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ZdException.h"
#include "ZdFormatRange.h"
#include "ZdIniFile.h"
#include "opUtil.h"
#include "opVariableCommands.h"
#include "opVerify.h"
#include "orvUtil.h"
#include "orvWindowServices.h"

namespace {

const char kClass[] = "TORVMain";
const char kMoveClass[] = "TformMoveVariable";
const char kInsertClass[] = "TformInsertColumns";
const char kPageSection[] = "Starting Columns - Page Pairs";

// Every box here has only an OK button; the icon is Error unless the caller passes another.
orvAnswer Box(const ZdString& text, const char* caption, orvIcon icon = orvIcon::Error) {
  return orvGetWindowServices().MessageBox(text, caption, orvButtons::OK, icon);
}

// A dictionary without [Line Format] reads as a record of 0 columns, so there is no column to move
// to or insert before.
int32_t RecordLength(ZdIniFile& qdd) {
  const ZdIniSection* lineFormat = FindSection(qdd, "Line Format");
  return lineFormat ? lineFormat->GetInt("Length", 0) : 0;
}

// The section's index in the dictionary, -1 when it is not there.
int32_t IndexOf(const ZdIniFile& qdd, const ZdIniSection* section) {
  // Sections are matched by pointer, not by name, so two sections with the same name are told
  // apart.
  for (int32_t i = 0; i < qdd.GetNumSections(); ++i)
    if (qdd.GetSection(i) == section)
      return i;
  return -1;
}

// Page sets whose start column lies in from .. to move by delta; "N/A" and other non-numbers stay. True
// when two sets now share a start that did not before.
bool ShiftPageSets(ZdIniFile& qdd, int32_t from, int32_t to, int32_t delta) {
  ZdIniSection* pages = FindSection(qdd, kPageSection);
  // No page section, or an empty one, means there are no page sets to move and so no shared start.
  if (!pages || pages->GetNumLines() == 0)
    return false;
  // An old page layout is brought to page sets first, as every column edit does.
  if (pages->FindKey("Facing Pages1") >= 0 && pages->FindKey("First Page") < 0) {
    AddFirstPageLines(&qdd);
    // The section is looked up again after the conversion, which works on the whole dictionary
    // rather than on this pointer.
    pages = FindSection(qdd, kPageSection);
  }
  // Only the start column decides: with from 8, to 11 and delta -3, a set starting at 10 moves to
  // 7 and one starting at 12 stays.
  return opMovePageSets(*pages, [from, to, delta](int32_t start) {
    return start >= from && start <= to ? start + delta : start;
  });
}

bool IsEmptyField(const ZdIniSection& section) {
  // The name compared includes the opening bracket; a section with that name but no lines is not
  // taken as an Empty Field.
  return section.GetNumLines() > 0 && std::strncmp(section.GetName(), "[Empty Field", 12) == 0;
}

}  // namespace

// ------------------------------------------------------------------------------------------------ Move

bool opCheckMoveSelection(TEditorContext& context, const std::vector<TVarRow>& selected, opMoveBlock& block) {
  return ZdTraced("pbMoveVariableClick", kClass, [&] {
    // The block is cleared first, so a refusal leaves it empty rather than holding an earlier
    // selection.
    block = opMoveBlock();
    ZdIniFile* dictionary = context.GetDictionary();
    if (!dictionary)
      ZdGenerateException("Invalid call:  dictionary information has not been loaded from the QDD file.", kClass);
    if (context.GetSortColumn() != 1) {
      Box(ZdString("Please sort variables by Column(s).") << "\n" << "(Click on the 'Column(s)' column header.)",
          "Notice", orvIcon::Information);
      return false;
    }
    if (selected.empty()) {
      Box("Please select the item(s) to be moved.", "Notice", orvIcon::Information);
      return false;
    }
    TScratchEdit edit(*dictionary);
    ZdString columns;
    for (const TVarRow& row : selected) {
      // Each selected variable is deleted from the scratch copy only, so the map built below holds
      // only the other variables; this scratch copy is not put in place.
      DeleteSection(row.caption, &edit.Scratch(), false);
      // The index is taken in the dictionary, not in the scratch copy that has just lost sections;
      // a caption with no matching section gives -1.
      block.sections.push_back(IndexOf(*dictionary, dictionary->FindFirstSection("Description", row.caption)));
      if (!columns.IsEmpty())
        columns << ',';
      columns << row.columns;
    }
    const std::vector<int16_t> list = opColumnsOf(Compress(columns));
    // Contiguity is tested as span against count: columns 5, 6, 7, 8 span 8 - 5 + 1 = 4, equal to
    // their count, while 5, 6, 8 span 4 against a count of 3 and are refused.
    if (list.empty() || list.back() - list.front() + 1 != static_cast<int32_t>(list.size())) {
      Box("The selected variables MUST use contiguous column positions.",
          "Error:  Specified variables are not contiguous");
      return false;
    }
    TVerify map;
    map.LoadFromFile(&edit.Scratch());
    // With the selected variables gone from the scratch copy, a column for which IsColumnThisType
    // holds belongs to an unselected variable, and the first such column refuses the move.
    for (int16_t column : list) {
      if (!IsColumnThisType(&map, column))
        continue;
      ZdString text("Column  ");
      text << column << " is used by another variable." << "\n"
           << "You may either edit the unselected variable which uses this column" << "\n"
           << "or remove the variable with this column from the selection list.";
      Box(text, "Error:  Specified variable column is used elsewhere");
      return false;
    }
    block.first = list.front();
    block.last = list.back();
    return true;
  });
}

int16_t opMoveTarget(ZdIniFile& qdd, bool moveGiven, const char* text) {
  // Without a given column the target is just past the end: a record of 80 columns gives 81.
  const int32_t target = moveGiven ? opNumberOf(text) : RecordLength(qdd) + 1;
  // Clamping keeps the cast in range: "40000" becomes 32767, and a non-number gives 0, which
  // opCheckMoveLocation refuses.
  return static_cast<int16_t>(std::clamp<int32_t>(target, 0, INT16_MAX));
}

bool opCheckMoveLocation(ZdIniFile& qdd, int16_t first, int16_t last, int16_t c) {
  return ZdTraced("CheckLocation()", kMoveClass, [&] {
    const int32_t length = RecordLength(qdd);
    const int32_t count = last - first + 1;
    // c = length + 1 is accepted and means the block goes to the end of the record.
    if (c <= 0 || c > length + 1) {
      Box("The column given is outside the record length.\nIf this was a mistake, please correct the column.\n"
          "Otherwise, use Insert Columns to add additional space.",
          "Error:  Specified column is not allowed");
      return false;
    }
    if (c >= first && c <= last) {
      Box("The column given is inside the block to be moved.", "Error:  Specified column is not allowed");
      return false;
    }
    // Only a target inside the record is checked against the fields, with the block's width; the
    // end position needs no map.
    if (c <= length) {
      TVerify map;
      map.LoadFromFile(&qdd);
      return CheckInsertColumn(&map, c, count, false);
    }
    return true;
  });
}

void opShiftMovedBlock(ZdIniFile& qdd, const opMoveBlock& block, int16_t p) {
  ZdTraced("pbMoveVariableClick", kClass, [&] {
    const int16_t first = block.first;
    const int16_t last = block.last;
    // A p of 0 or less, a p inside the block or a block out of order is a caller error and raises
    // instead of showing a box.
    if (first < 1 || last < first || p < 1 || (p >= first && p <= last))
      ZdGenerateException("Invalid call to move the variables", kClass);
    const auto n = static_cast<int16_t>(last - first + 1);
    // p lies outside the block, so p > first also means p > last: the block moves right.
    const bool right = p > first;
    // Where the move takes each record column.
    auto target = [&](int32_t c) -> int32_t {
      // Example, block 5..7 (n = 3): moving right to p = 12 puts it at 9..11 and brings 8..11 down
      // to 5..8; block 10..12 moving left to p = 4 lands at 4..6 and pushes 4..9 up to 7..12.
      if (c >= first && c <= last)
        return c + (right ? p - first - n : p - first);
      if (right && c > last && c < p)
        return c - n;
      if (!right && c >= p && c < first)
        return c + n;
      return c;
    };
    // An Empty Field follows its columns one by one: the target may lie inside it, and then the block splits
    // it in two (the part before the target stays, the rest moves on with the columns beyond).
    std::vector<std::pair<int16_t, int16_t>> split;
    for (int32_t i = 0; i < qdd.GetNumSections(); ++i) {
      ZdIniSection* section = qdd.GetSection(i);
      if (!IsEmptyField(*section))
        continue;
      const int32_t start = section->GetInt("Start Column", 0);
      const int32_t length = section->GetInt("Length", 0);
      if (start <= 0 || length <= 0)
        ZdGenerateException("Error in QDD File - Empty Section", kClass);
      std::vector<int16_t> columns;
      // The upper bound stops the loop at the last column an int16 can name.
      for (int32_t c = start; c < start + length && c <= INT16_MAX; ++c)
        columns.push_back(static_cast<int16_t>(target(c)));
      // The sorted targets are cut into runs: an Empty Field 10..13, with block 5..7 moving to p =
      // 12, maps to 7, 8, 12, 13, so the section keeps 7..8 and 12..13 is queued in split.
      std::sort(columns.begin(), columns.end());
      const auto runs = opColumnRuns(columns);
      section->SetInt("Start Column", runs.front().first);
      section->SetInt("Length", runs.front().second);
      split.insert(split.end(), runs.begin() + 1, runs.end());
    }
    // Empty Fields were moved column by column above and are skipped; every other section is
    // matched by its index against the block.
    for (int32_t i = 0; i < qdd.GetNumSections(); ++i) {
      ZdIniSection* section = qdd.GetSection(i);
      if (IsEmptyField(*section))
        continue;
      const bool moved = std::find(block.sections.begin(), block.sections.end(), i) != block.sections.end();
      if (moved)
        AdjustSection(section, first, 0, static_cast<int16_t>(right ? p - first - n : p - first));
      else if (right)
        AdjustSection(section, static_cast<int16_t>(last + 1), static_cast<int16_t>(p - 1), static_cast<int16_t>(-n));
      else
        AdjustSection(section, p, static_cast<int16_t>(first - 1), n);
    }
    // The extra Empty Field pieces are created only after the index-matched pass, so that pass
    // sees the sections at the indexes the block was taken from.
    for (const auto& [start, count] : split)
      CreateEmpty(start, count, &qdd);
    // Page sets shift over the same ranges as the unmoved sections, so sets starting inside the
    // block keep their start columns.
    const bool shared = right ? ShiftPageSets(qdd, last + 1, p - 1, -n) : ShiftPageSets(qdd, p, first - 1, n);
    if (shared)
      Box("The page layout now gives two page sets the same start column.  Please check Settings > Page Layout.",
          "Notice", orvIcon::Information);
  });
}

void opMoveVariables(TEditorContext& context, const opMoveBlock& block, int16_t p) {
  ZdTraced("pbMoveVariableClick", kClass, [&] {
    ZdIniFile* dictionary = context.GetDictionary();
    if (!dictionary)
      ZdGenerateException("Invalid call:  dictionary information has not been loaded from the QDD file.", kClass);
    // The scratch copy keeps the dictionary's order, so the block's section indexes hold in it.
    TScratchEdit edit(*dictionary);
    opShiftMovedBlock(edit.Scratch(), block, p);
    // The generated sections name record columns: they move with the block.
    edit.PutInPlace(context);
    context.LoadVarList();
  });
}

// ---------------------------------------------------------------------------------------------- Insert

int32_t opNumberOf(const char* text) {
  // Null or empty text counts as 0.
  if (!text || !*text)
    return 0;
  int64_t value = 0;
  for (const char* c = text; *c; ++c) {
    // Any character other than a digit, including a sign or a space, makes the whole text 0: "-5"
    // and "12a" both give 0.
    if (*c < '0' || *c > '9')
      return 0;
    // The value saturates at INT32_MAX and never exceeds it, so value * 10 + 9 always fits in
    // int64; "99999999999" gives 2147483647.
    value = std::min<int64_t>(value * 10 + (*c - '0'), INT32_MAX);
  }
  return static_cast<int32_t>(value);
}

ZdString opAddToEndCaption(ZdIniFile& qdd) {
  ZdString caption("Add columns to end of record (after column ");
  // A record of 80 columns gives "Add columns to end of record (after column 80)".
  caption << RecordLength(qdd) << ")";
  return caption;
}

bool opInsertColumns(TEditorContext& context, bool addToEnd, bool insertBefore, int32_t pos, int32_t n) {
  return ZdTraced("MakeChanges()", kInsertClass, [&] {
    ZdIniFile* dictionary = context.GetDictionary();
    if (!dictionary)
      ZdGenerateException("Invalid call:  dictionary information has not been loaded from the QDD file.", kInsertClass);
    const int32_t length = RecordLength(*dictionary);
    // When both choices are set, addToEnd takes precedence below.
    if (!addToEnd && !insertBefore) {
      Box("Specify the position of the columns to be inserted.", "Error");
      return false;
    }
    if (n <= 0) {
      Box("Please specify the number of columns to insert.", "Error");
      return false;
    }
    // The sum is taken in 64 bits so a huge n cannot overflow before the comparison; with length
    // 32760, n = 8 is refused and n = 7 accepted.
    if (static_cast<int64_t>(length) + n > INT16_MAX) {
      ZdString text("The record can not be longer than ");
      text << static_cast<int32_t>(INT16_MAX) << " characters.  There are " << length
           << " characters currently in the record.";
      Box(text, "Error");
      return false;
    }
    TScratchEdit edit(*dictionary);
    ZdIniFile& scratch = edit.Scratch();
    if (!addToEnd) {
      // Insert-before is allowed only at an existing column; columns after the last one come only
      // from Add to End.
      if (pos < 1 || pos > length) {
        ZdString text("Invalid entry for \"Insert Column Before\".  There are ");
        text << length << " characters currently in the record.  Use \"Add to End\" to increase the record length.";
        Box(text, "Error");
        return false;
      }
      TVerify map;
      map.LoadFromFile(&scratch);
      if (!CheckInsertColumn(&map, static_cast<int16_t>(pos), n, true))
        return false;
    }
    // Example, length 80 and n 5: at the end, the Empty Field covers 81..85 and Length becomes 85;
    // inserted before column 10, it starts at 10.
    const int32_t place = addToEnd ? length + 1 : pos;
    scratch.GetSection("Line Format")->SetInt("Length", length + n);
    // Both casts fit because length + n was checked against INT16_MAX above.
    CreateEmpty(static_cast<int16_t>(place), static_cast<int16_t>(n), &scratch);
    edit.PutInPlace(context);
    return true;
  });
}
