#include "quExecute.h"

#include "ZdException.h"
#include "ZdIO.h"
#include "ZdPlatform.h"
#include "ZdString.h"
#include "orvDatabase.h"
#include "orvSupplement.h"
#include "orvUtil.h"
#include "orvWriteTarget.h"
#include "quDumpDictionary.h"
#include "quRunOutputs.h"

namespace {
constexpr const char* kClass = "TfrmMain";
}

std::vector<quExecute::ExistingFile> quExecute::RunOutputs(const std::string& results, const std::string& report,
                                                           const std::string& detail, const std::string& exclusions) {
  std::vector<ExistingFile> outputs;
  const auto add = [&outputs](const std::string& path, bool optional, const char* what) {
    if (!path.empty()) outputs.push_back({path, optional, what});
  };
  add(results, false, "the analysis results file");
  add(report, true, "the respondent report file");
  add(detail, true, "the detailed analysis file");
  if (!detail.empty())
    add(TDumpDictionary::GetDumpFileName(detail.c_str()), true, "the dictionary of the detailed analysis file");
  add(exclusions, true, "the excluded records file");
  return outputs;
}

std::string quExecute::RefusedOutput(const orvWriteTargets& session, const std::vector<ExistingFile>& outputs) {
  for (const ExistingFile& output : outputs) {
    const std::string refused = session.Refuse({output.path}, "The analysis cannot write " + output.what + " over it");
    if (!refused.empty()) return refused;
  }
  // Nor does the file the run writes an output under first, beside the file it replaces.
  for (const ExistingFile& output : outputs) {
    const std::string temporary = quRunOutputs::TemporaryName(ZdPlatform::ReplacementTarget(output.path));
    const std::string refused =
        session.Refuse({temporary}, "The analysis writes " + output.what + " " + output.path +
                                        " under that name before it puts it in place");
    if (!refused.empty()) return refused;
  }
  if (!outputs.empty()) {
    const std::string refused =
        session.Refuse({quRunOutputs::RunFileName(outputs.front().path)},
                       "The analysis keeps its run file of " + outputs.front().what + " " + outputs.front().path +
                           " under that name while it runs");
    if (!refused.empty()) return refused;
  }
  return {};
}

std::string quExecute::OverwriteQuestion(const std::vector<ExistingFile>& existing) {
  if (existing.empty()) return {};
  bool anyOptional = false;
  for (const ExistingFile& file : existing) anyOptional = anyOptional || file.optional;
  std::string text(anyOptional ? "The following output files already exist:\n\n"
                               : "The Analysis Results File exists.   Filename:\n\n");
  for (const ExistingFile& file : existing) {
    text.append("    ").append(file.path);
    // A link stays: the file replaced is the one it leads to, which the person is told of by name.
    const std::string replaced = ZdPlatform::ReplacementTarget(file.path);
    if (replaced != file.path) text.append("\n        (a link: it replaces ").append(replaced).append(")");
    text.append("\n");
  }
  text += "\n";
  text += existing.size() == 1 ? "Do you want to overwrite this file?\n" : "Do you want to overwrite these files?\n";
  return text;
}

namespace {

// What became of the outputs of a run that did not complete: the earlier ones (those named that exist)
// stay as they were, or none was written.
std::string EarlierOutputsText(const std::vector<std::string>& earlierOutputs) {
  if (earlierOutputs.empty()) return "\n\nNo output file was written.";
  std::string text = "\n\nThe earlier output files were left as they were:\n";
  for (const std::string& path : earlierOutputs) text.append("\n    ").append(path);
  return text;
}

}  // namespace

quExecute::Box quExecute::RunFailureBox(ZdException& e, const std::vector<std::string>& earlierOutputs) {
  Box box = FailureOfItsKind(e);
  box.text += EarlierOutputsText(earlierOutputs);
  if (!box.details.empty()) box.text.append("\n\n").append(box.details);
  return box;
}

quExecute::Box quExecute::RunFailureBox(ZdException& e) {
  Box box = FailureOfItsKind(e);
  if (!box.details.empty()) box.text.append("\n\n").append(box.details);
  return box;
}

quExecute::Box quExecute::FailureOfItsKind(ZdException& e) {
  Box box;
  if (auto* quest = dynamic_cast<orvQuestException*>(&e)) {
    if (quest->GetRecordNumber() > 0)
      box.text.append("Record Number:  ").append(std::to_string(quest->GetRecordNumber())).append("\n");
    if (quest->GetColumn() > 0) box.text.append("Column:  ").append(std::to_string(quest->GetColumn())).append("\n\n");
    box.text.append(e.GetErrorMessage()).append("\n\n");
    if (auto* code = dynamic_cast<orvQuestionCodeException*>(&e)) {
      // The record answers a code its question gives no value for: the question is as likely at fault as
      // the record (one made with fewer codes than the questionnaire offers, sharing another's columns).
      box.text += "Analysis cannot continue.  Please verify the question in the data dictionary";
      if (!code->GetDictionary().empty()) box.text.append("\n\n    ").append(code->GetDictionary()).append("\n\n");
      else box.text += " ";
      box.text += "against the questionnaire: it needs a value for every code its column holds (the dictionary "
                  "editor's Supplements... gives a supplement its amounts).  Correct the question, or the record "
                  "where it is wrong, and repeat the analysis.";
      box.caption = "Analysis Terminated Due to Error in QDD File";
    } else if (dynamic_cast<orvFoodsException*>(&e)) {
      // The record is sound; the foods database is not the one its dictionary was made for.
      box.text += "Analysis cannot continue.  Please verify the foods database against the data dictionary, correct "
                  "errors, and repeat the analysis.";
      box.caption = "Analysis Terminated Due to Error in Foods Database";
    } else {
      box.text += "Analysis cannot continue.  Please verify this data file, correct errors, and repeat the analysis.";
      box.caption = "Analysis Terminated Due to Error in Data File";
    }
  } else if (auto* ini = dynamic_cast<orvINIException*>(&e)) {
    box.text.append("QDD Section:  ").append(ini->GetSectionName()).append("\n");
    box.text.append(e.GetErrorMessage()).append("\n\n");
    box.text += "Analysis cannot continue.  There is an error in the questionnaire definition file.";
    box.caption = "Analysis Terminated Due to Error in QDD File";
  } else if (auto* orv = dynamic_cast<orvException*>(&e)) {
    box.text = e.GetErrorMessage();
    box.caption = orv->GetTitle();
  } else {
    // The message is read in the box (a title bar shows only what fits of it); the functions it passed
    // through follow it, for a report to the developers.
    e.AddCallpath("sbExecuteClick", kClass, nullptr);
    box.text.append(e.GetErrorMessage()).append("\n\nAnalysis cannot continue.");
    box.details.append("Details:\n").append(e.GetCallpath());
    box.caption = "Analysis Terminated Due to Error";
  }
  return box;
}

quExecute::Box quExecute::CanceledBox(int32_t recordNumber, const std::vector<std::string>& earlierOutputs) {
  Box box;
  box.caption = "Analysis Canceled";
  box.text = "The analysis was canceled by the user";
  if (recordNumber > 0) box.text.append(" at record ").append(std::to_string(recordNumber));
  box.text += ".";
  box.text += EarlierOutputsText(earlierOutputs);
  return box;
}

bool quExecute::IsDumpEmpty(const char* detailPath) {
  return ZdTraced("IsDumpEmpty", kClass, [&] {
    ZdIO detail(detailPath, ZDIO_OPEN_READ);
    ZdString line;
    int lines = 0;
    while (lines < 3 && detail.ReadLine(line) > 0) ++lines;
    detail.Close();
    return lines < 2;
  });
}
