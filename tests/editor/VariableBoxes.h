// For the tests of the variable dialogs: the boxes their checks and column edits show, as a person reads
// them, with the answer the person gives; a runner that expects exactly those boxes; one case's scratch
// copy of a dictionary; what a dialog changed outside its own section; and a fixed current date.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SectionDiff.h"
#include "StrictServices.h"
#include "ZdIniFile.h"
#include "opDateEdit.h"
#include "opUtil.h"
#include "orvWindowServices.h"

struct ExpectedBox {
  std::string caption;
  std::string text;
  orvButtons buttons = orvButtons::OK;
  orvAnswer answer = orvAnswer::OK;
};

// A refusal of a check: OK only.
inline ExpectedBox Refusal(const std::string& caption, const std::string& text) {
  return {caption, text, orvButtons::OK, orvAnswer::OK};
}

// The question about columns no longer used, one run from first to last, with the person's answer.
inline ExpectedBox GiveBack(int first, int last, orvAnswer answer) {
  const std::string columns = first == last ? "column " + std::to_string(first)
                                            : "columns " + std::to_string(first) + "-" + std::to_string(last);
  return {"Adjust column positions?",
          "You are no longer using " + columns + ".\n\nShould the " + (first == last ? "column" : "columns") +
              " be deleted from the record and all subsequent variable locations adjusted?\n\n"
              "YES:  delete column (adjust columns specified in other variables)\n"
              "NO:    keep column in record, designated in an \"Empty Field\"",
          orvButtons::YesNoCancel, answer};
}

// The OK/Cancel box that offers to insert n columns at an occupied column, which one variable uses.
inline ExpectedBox InsertAt(int n, int column, const std::string& use, orvAnswer answer) {
  const std::string word = n > 1 ? "columns" : "column";
  return {"Insert " + std::to_string(n) + " " + word + " and adjust all variable locations?",
          "Column " + std::to_string(column) + " is being used by another variable.\n\nIt is being used as:\n\n   " +
              use + "\n\nClick OK to insert " + std::to_string(n) + " " + word +
              " at this position.  Shift locations of data currently in columns " + std::to_string(column) +
              " and beyond.",
          orvButtons::OKCancel, answer};
}

// The box of a column inside another variable's field.
inline ExpectedBox MultiColumnField(int column, const std::string& description, const std::string& name) {
  return {"ERROR:  The column you specified is not available",
          "Column " + std::to_string(column) + " is one column of a multi-column field in:  " + description +
              "\n\nIf you simply specified the wrong column for " + name +
              ", click OK and correct it.\n\nOtherwise, click OK and then cancel to get back to the main screen.  "
              "Insert columns to adjust variable locations and then re-define this variable.\n",
          orvButtons::OK, orvAnswer::OK};
}

// Makes the services strict with the boxes expected, in order.
inline void ExpectBoxes(orvScriptedWindowServices& services, const std::vector<ExpectedBox>& boxes) {
  for (const ExpectedBox& box : boxes)
    services.ExpectMessage(box.caption.c_str(), box.text.c_str(), box.buttons, box.answer);
}

// After a case: every expected box was shown, and no other.
inline void CheckBoxesShown(orvScriptedWindowServices& services, const std::vector<ExpectedBox>& boxes) {
  EXPECT_TRUE(services.VerifyExpectedShown());
  EXPECT_EQ(boxes.size(), services.messages.size());
  for (const orvShownMessage& shown : services.messages)
    if (boxes.empty())
      ADD_FAILURE() << "unexpected box [" << shown.caption << "] " << shown.text;
}

// One case of a dialog's checks: a dictionary of the case's text, the scratch copy the dialog works on, and
// strict window services installed for the case.
struct ScratchCase {
  explicit ScratchCase(const std::string& text) : dictionary(text) {
    CopyIniSections(dictionary.get(), &scratch);
    testsupport::FailTestsOn(services);
  }
  TestDictionary dictionary;
  ZdIniFile scratch;
  orvScriptedWindowServices services;
  orvWindowServicesScope scope{services};
};

// The differences of after against before outside the section of that name.
inline std::vector<std::string> DiffOutside(ZdIniFile& before, ZdIniFile& after, const std::string& name) {
  std::vector<std::string> lines;
  for (const std::string& line : DiffSections(before, after))
    if (line.rfind("[" + name + "]", 0) != 0 && line != "removed [" + name + "]" && line != "added [" + name + "]")
      lines.push_back(line);
  return lines;
}

// Fixes the current date for the life of a scope.
class FixedClock {
public:
  explicit FixedClock(TDateParts date) : previous_(opSetClock([date] { return date; })) {}
  ~FixedClock() { opSetClock(previous_); }
  FixedClock(const FixedClock&) = delete;
  FixedClock& operator=(const FixedClock&) = delete;

private:
  opClock previous_;
};
