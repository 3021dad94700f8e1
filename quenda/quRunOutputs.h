// The output files of one analysis run, written under temporary names beside the files they replace and
// put in place together once the run has completed, so that a failed, canceled or killed run leaves the
// outputs of the run before it as they were. An output named by a symbolic link replaces the file the link
// leads to, and the link stays.
//
// A run holds its results file from before it touches a name until its outputs are in place: a run file
// beside the file the results replace (".quenda-run.<name>.run") carries an exclusive lock for as long as
// the run lives, the temporary names it writes, and, while it puts its outputs in place, the journal of
// its renames. A second run of the same results file (another window, another account) is refused naming
// the first; the next run of a killed one, whoever runs it, finds its run file beside the results and
// finishes it. Only what a run file names is ever removed: a file of someone else's under a run's name is
// refused as in the way, never deleted. A run file is trusted only for the names a run of its results file
// makes: a name it gives that is no temporary name of an output of that results file (in that output's
// folder, as the system reads the folder), and a journal that gives one, is told and left, whoever wrote it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ZdException;

class quRunOutputs {
public:
  // The outputs of a run, by the order in which they are put in place.
  enum Kind { kResults, kDetail, kDictionary, kReport, kExclusions, kKinds };

  // The results file, the detail and report files (empty when not wanted) and whether the exclusions file
  // (named after the results file, as the engine names it) is wanted. Two outputs that lead to one file are
  // refused. Takes the results file's run file: another live run of it is refused naming that run
  // ("Analysis Run In Progress"); a killed run of it is finished first (EarlierRunTold says what the person
  // must hear of it: names its run file gave that were not its run's, a run file found damaged beside its
  // run's files) and what it left under its temporary names removed. A file under a temporary name that no
  // killed run wrote is refused ("File In The Way", "Folder In The Way").
  quRunOutputs(const std::string& results, const std::string& detail, const std::string& report, bool exclusions);
  quRunOutputs(const quRunOutputs&) = delete;
  quRunOutputs& operator=(const quRunOutputs&) = delete;
  // Removes the temporary files of a run that was not put in place and lets go of the results file.
  ~quRunOutputs();

  // The names the run writes to (empty for an output not wanted): the engine takes the results, detail and
  // exclusions names, the dictionary dump the dictionary name and the respondent reports the report and
  // results names. Each lies beside the file its output replaces.
  const std::string& Written(Kind kind) const { return outputs_[kind].written; }
  // The output as the person named it (empty for an output not wanted).
  const std::string& Target(Kind kind) const { return outputs_[kind].target; }
  // What became of an earlier run of these outputs that was killed while it put them in place, when not
  // all of it could be finished; empty when there was none or it was finished whole.
  const std::string& EarlierRunTold() const { return told_; }

  // A failure of the run names the outputs as the person named them: every temporary name in its message
  // and call path is replaced by its output's name; the rest of the message stays as it was.
  void NameTargets(ZdException& failure) const;

  // Puts every output written in place of its earlier file, after every one of them reached the disk. An
  // output in dropped (one that holds nothing) is removed instead, with its earlier file (a link's file: the
  // link stays). The renames and removals, with the files they replace, are first written to the run file's
  // journal (and to the disk), so that a run killed among them is finished by the next run of these outputs
  // or the program's next start: the outputs are then all the earlier run's or all this run's. Afterwards
  // the results file is free for the next run.
  void Commit(const std::vector<Kind>& dropped = {});
  // Removes the temporary files and lets go of the results file; the earlier outputs stay as they were.
  // Once Commit has begun to put outputs in place, what is left is its journal's, and stays.
  void Discard() noexcept;
  // True once Commit has written its journal: from then on the outputs are this run's, or are made so by
  // the next run or start.
  bool CommitBegun() const { return commitBegun_; }

  // The temporary name of an output: in its own folder, its file name after ".quenda-run.", so that it
  // keeps the ending the engine names the other outputs by.
  static std::string TemporaryName(const std::string& path);
  // The run file of a results file: beside the file the results replace (links followed).
  static std::string RunFileName(const std::string& results);

  // Execute's check before a run that the output named path can be written, touching no name (the check
  // never makes the output's own name, which another run may be putting its file under meanwhile): the file
  // a run replaces (links followed), when it is there, opens for reading and writing; else its folder takes
  // a new file, made unnamed and gone as it is closed. 0, or the reason as an errno value.
  static int CheckWritable(const std::string& path);

  // The folder where this account notes the runs it has under way (by their results files), so that the
  // program's next start finishes those that were killed.
  static std::string JournalFolder();
  // Finishes a killed run of this results file (at the start of its next run): returns what the person
  // must be told, empty when there was nothing to do, it was finished whole, or a live run holds the file.
  static std::string FinishEarlierRun(const std::string& results);
  // The same for every run this account noted (at the program's start).
  static std::string FinishInterruptedRuns();

private:
  struct Output {
    std::string target;
    // The file the output replaces: the target, or the file it leads to when it is a symbolic link.
    std::string replaced;
    std::string written;
  };
  void Release() noexcept;

  Output outputs_[kKinds];
  std::string runFile_;
  std::string noted_;
  std::string told_;
  int runFd_ = -1;
  int64_t recordSize_ = 0;
  bool commitBegun_ = false;
  bool done_ = false;
};

// The account that owns the file under path, as a person is told of it ("the account alice", "the account
// numbered 1004", or "another account" when the file cannot be looked at).
std::string quOwnerOf(const std::string& path);
