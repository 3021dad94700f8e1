/*
 * Splits a typed search text into words, turns each word into one query statement and runs the
 * statements in turn against the pick list. Each statement narrows the selection left by the one
 * before, and the surviving lines are then read out in file order. A separate helper joins chosen
 * lines into one selection text. The statement's quoting depends on the splitter having already
 * removed every double quote and every blank from each word.
 */
#include "opFoodSearch.h"

#include "TXDFile.h"
#include "ZdException.h"
#include "ZdFileRecord.h"
#include "ZdIO.h"
#include "ZdSearch.h"
#include "ZdSet.h"

namespace {

const char kUnit[] = "opFoodSearch";

// The search's narrowing mode: each statement keeps only lines that are still selected.
constexpr uint8_t kNarrowSelection = 1;

// Blanks in the sense of the library's trimming: every byte from 0 to 32.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

}  // namespace

std::vector<std::string> opFoodSearchWords(std::string_view text) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && IsBlank(text[at]))
      ++at;
    std::string word;
    // A double quote inside a word is dropped without ending the word, so "milk" and mi"lk both
    // give milk.
    for (; at < text.size() && !IsBlank(text[at]); ++at)
      if (text[at] != '"')
        word += text[at];
    if (!word.empty())
      words.push_back(std::move(word));
  }
  return words;
}

std::string opFoodSearchStatement(std::string_view word) {
  std::string statement;
  statement.reserve(word.size() + 24);
  statement.append("{").append(kPickListFieldName).append("}").append(" & ").append("\"");
  statement.append(word).append("\"").append("\r\n");
  return statement;
}

std::vector<std::string> opSearchPickList(const char* pickListName, const char* structureName,
                                          std::string_view text) {
  return ZdTraced("opSearchPickList()", kUnit, [&] {
    const std::vector<std::string> words = opFoodSearchWords(text);
    std::vector<std::string> lines;
    // A failure leaves through the file's destructor, which closes it before anyone shows the failure.
    TXDFile file;
    file.Open(pickListName, ZDIO_OPEN_READ, nullptr, structureName, nullptr);
    // Every record starts out selected, so the first word narrows the whole file. A text without
    // words leaves every record in the selection.
    file.AllRecords();
    for (const std::string& word : words) {
      ZdSearchFile(&file, opFoodSearchStatement(word).c_str(), kNarrowSelection, nullptr);
      if (file.GetRecordsInSelection() == 0)
        break;  // nothing left to narrow
    }
    const ZdSet& selection = file.GetSelectionSet();
    lines.reserve(static_cast<size_t>(file.GetRecordsInSelection()));
    char line[256];
    // GetNextInSet(0) gives the first selected record, and a returned 0 ends the walk.
    for (int32_t n = selection.GetNextInSet(0); n != 0; n = selection.GetNextInSet(n)) {
      file.GotoRecord(n, nullptr);
      // The field is read into a fixed 256-byte buffer whose size is passed along.
      file.GetCurrentRecord()->GetAlpha(0, line, sizeof line, true);
      lines.emplace_back(line);
    }
    file.Close();
    return lines;
  });
}

ZdString& opJoinFoodLines(ZdString& selection, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    // The separator goes only between lines, so when the selection already holds text, a separator
    // also precedes the first new line.
    if (selection.GetLength() > 0)
      selection.Append(kFoodLineSeparator);
    selection.Append(line.c_str());
  }
  return selection;
}
