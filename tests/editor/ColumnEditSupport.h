// For the tests of the column edits: a scripted Insert/Share/Cancel prompt, and a checker of what every
// column edit must keep true of a dictionary.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "ZdIniFile.h"
#include "opVerify.h"

// Answers the prompt from a queue (an empty queue closes it: Cancel) and records what it was asked.
class ScriptedInsertPrompt : public opInsertPrompt {
public:
  struct Asked {
    int16_t uses;
    std::string message;
  };

  opInsertChoice AskInsertOrShare(int16_t uses, const char* message) override {
    asked.push_back({uses, message ? message : ""});
    if (choices.empty())
      return opInsertChoice::Cancel;
    const opInsertChoice choice = choices.front();
    choices.pop_front();
    return choice;
  }

  std::deque<opInsertChoice> choices;
  std::vector<Asked> asked;
};

// What breaks the rules the column edits keep, one line each (none when the dictionary is sound):
// (a) every column key of a variable, and the last column of its fields, lies in 1 .. "Length";
// (b) no Empty Field overlaps another or a column the column map records;
// (c) every numbered kind runs 1 .. its count without gaps, and no section lies beyond the count.
std::vector<std::string> InvariantViolations(ZdIniFile& qdd);
