#include "quProgress.h"

#include <QCoreApplication>

#include <algorithm>

TformProgress::TformProgress(QWidget* owner) : TForm(owner, "formProgress", "Quenda Analysis", 331, 182) {
  // It has no close box: the run ends through its own button.
  SetBorderStyle(TBorderStyle::Dialog, false);
  TForm::SetPosition(TFormPosition::ScreenCenter);  // the sink's SetPosition moves the bar

  labWait = new TLabel("labWait", this, QRect(16, 12, 299, 16), "Analyzing questionnaire data, please wait...");
  progAnalysis = new TProgressBar("progAnalysis", this, QRect(16, 36, 299, 18));
  progAnalysis->SetRange(0, 100);

  panReport = new TPanel("panReport", this, QRect(16, 32, 299, 62));
  panReport->SetBevel(false);
  const struct {
    const char* name;
    const char* caption;
  } rows[] = {{"labInFile", "Number of records in file:"},
              {"labAnalyzed", "Number of records analyzed:"},
              {"labSessionTime", "Session Time:"}};
  TLabel** values[] = {&labNumInFile, &labNumAnalyzed, &labTime};
  const char* valueNames[] = {"labNumInFile", "labNumAnalyzed", "labTime"};
  // The captions take the width the font needs (at least 170), the values what is left of the panel.
  TLabel* captions[3];
  int captionWidth = 170;
  for (int i = 0; i < 3; ++i) {
    captions[i] = new TLabel(rows[i].name, panReport, QRect(0, 4 + 20 * i, 170, 16), rows[i].caption);
    captions[i]->SetAlignment(Qt::AlignRight | Qt::AlignVCenter);
    captionWidth = std::max(captionWidth, captions[i]->sizeHint().width());
  }
  captionWidth = std::min(captionWidth, 299 - 8 - 60);
  for (int i = 0; i < 3; ++i) {
    captions[i]->setGeometry(0, 4 + 20 * i, captionWidth, 16);
    *values[i] = new TLabel(valueNames[i], panReport, QRect(captionWidth + 8, 4 + 20 * i, 299 - captionWidth - 8, 16),
                            "");
  }
  panReport->hide();

  labNoRecords = new TLabel("labNoRecords", this, QRect(16, 98, 299, 40),
                            "No records in the data file were analyzed.   All results files and report files were "
                            "deleted. ");
  labNoDetail = new TLabel("labNoDetail", this, QRect(16, 98, 299, 40),
                           "0 food frequencies for all respondents.  The detailed analysis file contained 0 records "
                           "and was deleted. ");
  labNoEnergy = new TLabel("labNoEnergy", this, QRect(16, 98, 299, 40),
                           "No nutrient is typed energy in the Recommendations file: the results' \"% Energy "
                           "from\" columns are blank and the reports print NA for them.");
  for (TLabel* label : {labNoRecords, labNoDetail, labNoEnergy}) {
    label->SetBold(true);
    label->SetWordWrap(true);
    label->hide();
  }

  pbOkCancel = new TButton("pbOkCancel", this, QRect(80, 146, 75, 25), "Cancel");
  pbMinimize = new TButton("pbMinimize", this, QRect(176, 146, 75, 25), "Minimize");
  pbOkCancel->OnClick = [this] { pbOkCancelClick(); };
  pbMinimize->OnClick = [this] { pbMinimizeClick(); };
  OnShow = [this] { FormShow(); };
  OnActivate = [this] { FormActivate(); };
}

void TformProgress::ShowNotes(bool noRecords, bool noDetail, bool noEnergy, const std::string& recommendations) {
  if (noEnergy && !recommendations.empty()) {
    // The file and the fix. A path breaks into lines after each '/' (a mark of no width there), so that a
    // long one is shown whole.
    const bool ascii = std::all_of(recommendations.begin(), recommendations.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    std::string shown;
    for (const char c : recommendations) {
      shown += c;
      if (c == '/' && ascii) shown += "\u200b";
    }
    labNoEnergy->SetCaption(("No nutrient is typed energy in the Recommendations file " + shown +
                             ", so the results' \"% Energy from\" columns are blank and the reports print NA for "
                             "them.  To have them, add the line Type=energy to the section of the nutrient that "
                             "counts energy in that file.")
                                .c_str());
  }
  // The first note stands where the window has room for it; each further one grows the window.
  int top = 98;
  for (auto [label, shown] : {std::pair{labNoRecords, noRecords}, {labNoDetail, noDetail}, {labNoEnergy, noEnergy}}) {
    label->setVisible(shown);
    if (!shown) continue;
    const int height = std::max(40, label->heightForWidth(299));
    label->setGeometry(16, top, 299, height);
    top += height + 4;
  }
  const int buttons = std::max(146, top + 4);
  pbOkCancel->move(pbOkCancel->x(), buttons);
  pbMinimize->move(pbMinimize->x(), buttons);
  SetClientHeight(buttons + 36);
}

// A desktop may activate a new window late or not at all (focus-stealing prevention), and a run must not
// count as cancelled before the person could press anything: showing the window starts the run too.
void TformProgress::FormShow() { bRunning = true; }

void TformProgress::FormActivate() { bRunning = true; }

void TformProgress::pbOkCancelClick() { bRunning = false; }

void TformProgress::pbMinimizeClick() { Application->Minimize(); }

namespace {
TformProgress::StepHook& Hook() {
  static TformProgress::StepHook hook;
  return hook;
}
}  // namespace

void TformProgress::SetStepHook(StepHook hook) { Hook() = std::move(hook); }

// The engine calls this at every step (each food, each record); handling events some sixty times a second
// keeps the window live and a Cancel seen at once without paying for the event loop at every step.
void TformProgress::ProcessMessages() {
  if (Hook()) Hook()(*this);
  if (sincePumped_.isValid() && sincePumped_.elapsed() < 16) return;
  QCoreApplication::processEvents();
  sincePumped_.start();
}
