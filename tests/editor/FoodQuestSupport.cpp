/*
 * Test helpers for the food question wizard. Orphans and Study work out a study's column layout
 * through the TVerify column map: Orphans finds columns nothing holds, and Study writes a
 * generated dictionary to a temporary file, reloads it and fills each unused run of columns with
 * an Empty Field. The FoodQuestTest methods write the wizard's scratch copy as a dictionary, load
 * that file in the analysis, and open the wizard on an existing variable. Edit reads the editor
 * context's rows, so a study must be opened before it is called.
 */
#include "FoodQuestSupport.h"

#include <map>

#include "ZdException.h"
#include "ZdFileName.h"
#include "opUtil.h"
#include "orvUtil.h"

namespace foodquest {

Lines Orphans(ZdIniFile& qdd) {
  TVerify map;
  map.LoadFromFile(&qdd);
  const ZdIniSection* lineFormat = FindSection(qdd, "Line Format");
  const int32_t length = lineFormat ? lineFormat->GetInt("Length", 0) : 0;
  // Indexed by column number 1 .. length, so slot 0 is unused and the vector needs length + 1
  // entries.
  std::vector<bool> held(static_cast<size_t>(length) + 1, false);
  for (int32_t i = 0; i < qdd.GetNumSections(); ++i) {
    const ZdIniSection* section = qdd.GetSection(i);
    ZdString kind;
    GetSectionType(section, kind);
    if (kind != "Empty Field")
      continue;
    const int32_t first = section->GetInt("Start Column", 0);
    // Only columns 1 .. length are marked, so a field with Start Column 0 or one running past the
    // record end writes nothing out of range; for example Start Column 9, Length 3 and length 10
    // mark 9 and 10.
    for (int32_t c = first; c > 0 && c < first + section->GetInt("Length", 0) && c <= length; ++c)
      held[static_cast<size_t>(c)] = true;
  }
  Lines orphans;
  // A column is an orphan when no Empty Field covers it and the verify map returns no variable for
  // it.
  for (int32_t c = 1; c <= length; ++c)
    if (!held[static_cast<size_t>(c)] && !map.GetColumn(static_cast<int16_t>(c)))
      orphans.push_back("column " + std::to_string(c));
  return orphans;
}

std::string Study(const std::string& sections, int length) {
  std::map<std::string, int> counts;
  // Sections are counted by kind: trailing digits are stripped from each bracketed name, so "[Food
  // Question2]" counts as "Food Question".
  for (size_t at = sections.find('['); at != std::string::npos; at = sections.find('[', at + 1)) {
    const size_t end = sections.find(']', at);
    std::string name = sections.substr(at + 1, end - at - 1);
    while (!name.empty() && name.back() >= '0' && name.back() <= '9')
      name.pop_back();
    ++counts[name];
  }
  std::string text =
      "[Questionnaire]\nDescription=Columns study\nNumber of Frequency Formats=1\nNumber of Size Formats=1\n"
      "Number of Season Formats=1\nNext Unique ID=50\n";
  // Each kind gets a "Number of <kind>s" key; a kind with no sections gets 0, because the map
  // default-inserts it.
  for (const char* kind : {"Food Question", "Food List Question", "Open Food List", "Food Type Question",
                           "Food Group"})
    text += std::string("Number of ") + kind + "s=" + std::to_string(counts[kind]) + "\n";
  text += "\n[Respondent ID]\nDescription=Respondent ID\nStart Column=1\nLength=4\n"
          "\n[Line Format]\nLength=" + std::to_string(length) + "\nStart Code=0\n"
          "\n[Prop Format]\nNum Prop Codes=5\nProp0=0\nProp1=0.25\nProp2=0.5\nProp3=0.75\nProp4=1\n"
          "\n[Frequency Format1]\nDescription=Weekly\nFormat Type=0\nNumber of Codes=1\nTimes0=1\nUnit0=per Week\n"
          "Freq Text0=Weekly\n"
          "\n[Size Format1]\nDescription=Small, large\nNumber of Codes=2\nCode0=0\nCode1=1\n"
          "\n[Season Format1]\nDescription=All year\nProportion=1\n\n" +
          sections;
  // The unused columns go to Empty Fields, as the editor keeps them.
  testsupport::TempDir dir;
  testsupport::WriteFile(dir.file("s.qdd"), text);
  ZdIniFile qdd(dir.file("s.qdd").c_str(), true, false, 0x301);
  TVerify map;
  map.LoadFromFile(&qdd);
  int run = 0;
  // Columns 1 to 4 are the Respondent ID, so the scan starts at 5. It runs to length + 1 so that a
  // run reaching the last column is flushed; with length 10 and columns 7 to 10 unused, c = 11
  // gives CreateEmpty(7, 4).
  for (int c = 5; c <= length + 1; ++c) {
    if (c <= length && !map.GetColumn(static_cast<int16_t>(c))) {
      ++run;
      continue;
    }
    if (run > 0)
      CreateEmpty(static_cast<int16_t>(c - run), static_cast<int16_t>(run), &qdd);
    run = 0;
  }
  // Written back so that the returned text includes the Empty Field sections just created.
  qdd.Write(true, 0x301);
  return testsupport::ReadFile(dir.file("s.qdd"));
}

std::string FoodQuestTest::SaveScratch(const char* name) {
  const std::string path = dir_.file(name);
  ZdIniFile saved(path.c_str(), true, true, 0x301);
  CopyIniSections(&Scratch(), &saved);
  saved.Write(true, 0x301);
  return path;
}

std::unique_ptr<TDictionary> FoodQuestTest::LoadAnalysis(const char* name) {
  try {
    return std::make_unique<TDictionary>(ZdFileName(dir_.file(name).c_str()), dir_.file("foods.csv").c_str());
  } catch (ZdException& e) {
    // The exception becomes a non-fatal failure carrying its message and call path, and the caller
    // gets null.
    ADD_FAILURE() << "the analysis refused the dictionary: " << e.GetErrorMessage() << "\n" << e.GetCallpath();
    return nullptr;
  }
}

void FoodQuestTest::Edit(const char* description) {
  int16_t type = -1;
  // If several rows share the caption, the last one's type wins; type stays -1 when none matches,
  // and the assertion ends Edit.
  for (const TVarRow& row : context_.GetRows())
    if (std::string(row.caption.GetCString()) == description)
      type = row.variableType;
  ASSERT_GE(type, 0) << description;
  // Each call replaces any earlier scratch edit; the wizard's mode comes from the edit dispatch of
  // the variable's type.
  edit_ = std::make_unique<TScratchEdit>(qdd(), description, true);
  wizard_.EditSection(static_cast<uint8_t>(opGetEditDispatch(type).mode), edit_->Section(), &edit_->Scratch(),
                      edit_->Position());
}

}  // namespace foodquest
