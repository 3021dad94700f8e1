// What the Execute command decides without a window: the question before overwriting outputs, the box that
// reports a failed run (by the kind of failure), and whether a detailed analysis file holds any food line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ZdException;
class orvWriteTargets;

class quExecute {
public:
  // One output of a run, as the overwrite question names it.
  struct ExistingFile {
    std::string path;
    bool optional;  // report, detail, its dictionary or exclusions; false for the results file
    std::string what;  // what it is to the person ("the detailed analysis file")
  };
  // A message box: its text and caption.
  struct Box {
    std::string text;
    std::string caption;
    // What ends the text, for the developers (a failure's call path).
    std::string details;
  };

  // The outputs a run writes, in the order the question names them: results, report, detail, the detail's
  // dictionary (named after the detail file), exclusions; an output not wanted (an empty name) is left out.
  static std::vector<ExistingFile> RunOutputs(const std::string& results, const std::string& report,
                                              const std::string& detail, const std::string& exclusions);
  // The refusal of the first output that is, or leads to, a file of the session; else of the first name the
  // run writes under before it puts an output in place (its temporary names, its run file) that is one; empty
  // when none is. The first output is the results file.
  static std::string RefusedOutput(const orvWriteTargets& session, const std::vector<ExistingFile>& outputs);

  // The "Confirm" question listing the outputs that already exist, in the order given (results, report,
  // detail, its dictionary, exclusions); empty when none exists.
  static std::string OverwriteQuestion(const std::vector<ExistingFile>& existing);

  // The box that reports a failed run: a data-file error with its record and column, a dictionary error
  // with its section, an error with its own title, or any other failure with its call path (which gets the
  // command's line).
  static Box RunFailureBox(ZdException& e);
  // The same box for a run that had begun, followed by what became of the outputs: that the earlier output
  // files (those named, which exist) were left as they were, or that no output file was written.
  static Box RunFailureBox(ZdException& e, const std::vector<std::string>& earlierOutputs);

  // The box that reports a run the person canceled: where it stopped (the record being analysed, when
  // one was) and that the output files of the run before it (those named, which exist) were left as they
  // were. A cancel is no error in the data.
  static Box CanceledBox(int32_t recordNumber, const std::vector<std::string>& earlierOutputs);

  // True when the detailed analysis file has fewer than two lines (its header only, or nothing).
  static bool IsDumpEmpty(const char* detailPath);

private:
  // The box of a failure by its kind, its details apart.
  static Box FailureOfItsKind(ZdException& e);
};
