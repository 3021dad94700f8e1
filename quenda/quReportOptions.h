// The Report Options dialog, which edits a session's respondent-report definition (identifiers,
// introduction, the three estimate tables, the closing lines), and the window with the sample introduction.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "TControls.h"
#include "TForm.h"
#include "TLists.h"

class TReportDat;
class TorvSession;

// The definition Report Options edits for a session: a copy of the session's own, which the dialog never
// touches, following the foods database the session names now and the Recommendations file by name (the
// standard layout for that database when the session has none). Rows whose nutrient the database lacks, or
// that its columns of one name no longer tell apart, are not in the copy: a box names them and says that
// OK will leave them out of the respondent reports. The caller gives the copy to the session on OK.
// rowsLeftOut, when given, tells whether the copy left such rows out (so that it differs from the session's
// own definition even when the person changes nothing).
std::unique_ptr<TReportDat> quReportOptionsCopy(const TorvSession& session, const char* recommendFile,
                                                bool* rowsLeftOut = nullptr);

class TfrmReportOptions : public TForm {
public:
  // Only the constructor with a definition makes a usable dialog; this one raises.
  explicit TfrmReportOptions(QWidget* owner);
  // Fills the controls from the definition, which stays the caller's and is changed only by OK. Each table's
  // list shows the table's rows first, in the order the report prints them, then the other nutrients it
  // offers in the database's column order; the report prints the ticked items in the list's order.
  TfrmReportOptions(QWidget* owner, TReportDat* reportDat);

  TPageControl* pcOptions;
  TTabSheet* tsPersonal;
  TTabSheet* tsIntro;
  TTabSheet* tsNutrient;
  TTabSheet* tsPercent;
  TTabSheet* tsPyramid;
  TTabSheet* tsInfo;
  TCheckBox* cbSex;
  TCheckBox* cbAge;
  TCheckBox* cbBirthDate;
  TCheckBox* cbQDate;
  TCheckBox* cbIntro;
  TMemo* mIntro;
  TButton* pbSample;
  TCheckBox* cbNutrient;
  TEdit* ebNutrientCaption;
  TCheckListBox* listNutrient;
  TCheckBox* cbPercent;
  TEdit* ebPercentCaption;
  TCheckListBox* listPercent;
  TCheckBox* cbPyramid;
  TEdit* ebPyramidCaption;
  TCheckListBox* listPyramid;
  TCheckBox* cbInfo;
  TEdit* ebInfoCaption;
  TMemo* mInfo;
  TButton* pbOK;
  TButton* pbCancel;
  TButton* pbHelp;

  void SetControls();
  void SetNutrientLists();
  void SetSelections();
  // Stores in the definition what the person changed: a part left as it was shown (the introduction, a
  // table's rows, the information lines) stays as it was, rows and lines alike.
  void SaveReportDat();
  // Whether any choice differs from what the dialog showed: OK with nothing changed changes nothing.
  bool Changed() const { return ControlsState() != shownState_; }

  void cbIntroClick();
  void cbNutrientClick();
  void cbPercentClick();
  void cbPyramidClick();
  void cbInfoClick();
  void pbSampleClick();
  void pbOKClick();
  void pbCancelClick();
  void pbHelpClick();

private:
  // The parts of the dialog's choices, each stored on OK only when it changed.
  enum class Part { Switches, Intro, Daily, Percent, Pyramid, Info };
  void Build();
  void FitTabs();
  std::string PartState(Part part) const;
  std::string ControlsState() const;

  TReportDat* pReportDat = nullptr;
  // The nutrient (its position in the definition's list) of each item of the three lists.
  std::vector<int16_t> dailyNutrients_;
  std::vector<int16_t> percentNutrients_;
  std::vector<int16_t> pyramidNutrients_;
  // The controls as SetControls filled them, part by part.
  std::vector<std::string> shownParts_;
  std::string shownState_;
};

class TfrmIntroDefault : public TForm {
public:
  explicit TfrmIntroDefault(QWidget* owner);

  TLabel* lblReplace;
  TLabel* lblCopy;
  TMemo* mSample;
  TButton* pbReplace;
  TButton* pbClose;

  void pbReplaceClick();
  void pbCloseClick();
};
