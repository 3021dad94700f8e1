// The output files of one analysis run, written under temporary names beside the files they replace and
// put in place together once the run has completed, so that a failed, canceled or killed run leaves the
// outputs of the run before it as they were; a journal makes the renames one set, even for a run killed among
// them. An output named by a symbolic link replaces the file the link leads to, and the link stays.
#pragma once

#include <string>
#include <vector>

class ZdException;

class quRunOutputs {
public:
  // The outputs of a run, by the order in which they are put in place.
  enum Kind { kResults, kDetail, kDictionary, kReport, kExclusions, kKinds };

  // The results file, the detail and report files (empty when not wanted) and whether the exclusions file
  // (named after the results file, as the engine names it) is wanted. Two outputs that lead to one file are
  // refused. What a killed run left under the temporary names of every output of this results file
  // (those not wanted now too) is removed.
  quRunOutputs(const std::string& results, const std::string& detail, const std::string& report, bool exclusions);
  quRunOutputs(const quRunOutputs&) = delete;
  quRunOutputs& operator=(const quRunOutputs&) = delete;
  // Removes the temporary files of a run that was not put in place.
  ~quRunOutputs();

  // The names the run writes to (empty for an output not wanted): the engine takes the results, detail and
  // exclusions names, the dictionary dump the dictionary name and the respondent reports the report and
  // results names. Each lies beside the file its output replaces.
  const std::string& Written(Kind kind) const { return outputs_[kind].written; }
  // The output as the person named it (empty for an output not wanted).
  const std::string& Target(Kind kind) const { return outputs_[kind].target; }

  // A failure of the run names the outputs as the person named them: every temporary name in its message
  // and call path is replaced by its output's name; the rest of the message stays as it was.
  void NameTargets(ZdException& failure) const;

  // Puts every output written in place of its earlier file, after every one of them reached the disk. An
  // output in dropped (one that holds nothing) is removed instead, with its earlier file (a link's file: the
  // link stays). Afterwards the temporary names are free again. The renames and removals are first written
  // to a journal (and to the disk), so that a run killed among them is finished by the next run of these
  // outputs or the program's next start: the outputs are then all the earlier run's or all this run's.
  void Commit(const std::vector<Kind>& dropped = {});
  // Removes the temporary files; the earlier outputs stay as they were.
  void Discard() noexcept;

  // The temporary name of an output: in its own folder, its file name after ".quenda-run.", so that it
  // keeps the ending the engine names the other outputs by.
  static std::string TemporaryName(const std::string& path);

  // The temporary names of every output a run of this results file can write, wanted or not: results,
  // detail, its dictionary, report and exclusions, each beside the file it replaces.
  static std::vector<std::string> LeftoverNames(const std::string& results);
  // Removes what a killed run of this results file left under those names: plain files only, so a folder
  // or a link a person gave such a name stays, as does every file of another name. Failures are ignored.
  static void RemoveLeftovers(const std::string& results) noexcept;

  // The journal of a run of this results file that is putting its outputs in place: in the user's settings
  // folder, named after the file the results replace.
  static std::string JournalName(const std::string& results);
  // The folder of the journals.
  static std::string JournalFolder();
  // Finishes the journal a run killed while putting its outputs in place left (none: nothing to do; one
  // that a live run holds is left to it): each new file it names is put in place and each earlier file it
  // drops removed, when every one of them is the very file the run wrote or dropped; the journal is
  // removed. Returns what the person must be told: empty when all was finished; else which outputs could
  // not be (a new file missing or changed since, a damaged journal), whose files may then come from two runs.
  static std::string FinishJournal(const std::string& journal);
  // The same for the journal of this results file (at the start of its next run), with the removal of one
  // a killed run of it left half written.
  static std::string FinishEarlierRun(const std::string& results);
  // The same for every journal in the folder (at the program's start).
  static std::string FinishInterruptedRuns();

private:
  struct Output {
    std::string target;
    // The file the output replaces: the target, or the file it leads to when it is a symbolic link.
    std::string replaced;
    std::string written;
  };
  Output outputs_[kKinds];
  bool done_ = false;
};
