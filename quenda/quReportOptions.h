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
std::unique_ptr<TReportDat> quReportOptionsCopy(const TorvSession& session, const char* recommendFile);

class TfrmReportOptions : public TForm {
public:
  // Only the constructor with a definition makes a usable dialog; this one raises.
  explicit TfrmReportOptions(QWidget* owner);
  // Fills the controls from the definition, which stays the caller's and is changed only by OK.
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
  void SaveReportDat();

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
  void Build();
  void FitTabs();
  std::string ControlsState() const;

  TReportDat* pReportDat = nullptr;
  // The nutrient (its position in the definition's list) of each item of listPercent.
  std::vector<int16_t> percentNutrients_;
  // The controls as SetControls filled them.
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
