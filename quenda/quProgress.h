// The progress window of an analysis run: the status line and bar of each phase, Cancel (the run flag
// the engine tests between steps), Minimize, and the completion panel with the run's counts.
#pragma once

#include <QElapsedTimer>
#include <functional>
#include <string>

#include "TControls.h"
#include "TForm.h"
#include "TLocalLoop.h"
#include "orvProgress.h"

class TformProgress : public TForm, public orvProgressSink {
  Q_OBJECT
public:
  explicit TformProgress(QWidget* owner);

  TLabel* labWait;
  TProgressBar* progAnalysis;
  TButton* pbOkCancel;
  TButton* pbMinimize;
  TPanel* panReport;
  TLabel* labNumInFile;
  TLabel* labNumAnalyzed;
  TLabel* labTime;
  TLabel* labNoRecords;
  TLabel* labNoDetail;
  // The run's percents of energy have no figure: no nutrient is typed energy in the Recommendations file.
  TLabel* labNoEnergy;
  // True from the window's showing or activation until its button is pressed (Cancel during a run, OK at
  // its end).
  TWaitFlag bRunning;

  void FormShow();
  void FormActivate();
  void pbOkCancelClick();
  void pbMinimizeClick();

  // Shows the completion panel's notes that apply, one below the other, the buttons below them; the note of
  // a run without an energy nutrient names the Recommendations file that types none.
  void ShowNotes(bool noRecords, bool noDetail, bool noEnergy, const std::string& recommendations = std::string());

  // Handles window events until the button has been pressed (OK on the completion panel).
  void WaitWhileRunning() { bRunning.WaitFor(false); }

  // The engine's view of the window.
  void SetRange(int64_t minimum, int64_t maximum) override { progAnalysis->SetRange(minimum, maximum); }
  void SetPosition(int64_t position) override { progAnalysis->SetPosition(position); }
  int64_t GetPosition() const override { return progAnalysis->Position(); }
  void SetStatusText(const char* text) override { labWait->SetCaption(text); }
  bool IsRunning() const override { return bRunning; }
  void ProcessMessages() override;

  // Test seam: called with the window at every step the engine reports (each record, each food loaded,
  // each report), before pending events are handled; the run waits while it runs. Null: none.
  using StepHook = std::function<void(TformProgress&)>;
  static void SetStepHook(StepHook hook);

private:
  QElapsedTimer sincePumped_;
};
