// The seam to the dictionary editor: its main window as the analysis window's Data Dictionary command
// uses it, and the hook through which the program's entry creates the editor's windows. Until the editor
// is linked in, TORVMain only keeps what it is given and says that the editor is not available.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "TForm.h"
#include "ZdString.h"

class TORVMain : public TForm {
  Q_OBJECT
public:
  explicit TORVMain(QWidget* owner);

  // The start folder of the dialogs of the editor's verify report.
  void SetReportDirectory(ZdString folder);
  const ZdString& GetReportDirectory() const { return sReportDirectory; }
  // Loads the dictionary with the foods database; false after the editor has shown why it could not.
  bool OpenDD(QObject* sender, const char* qddPath, const char* databasePath);

private:
  ZdString sReportDirectory;
};

// The editor's main window made at start-up, or null before.
TORVMain* ORVMain();

// Creates the editor's windows, once each, owned by owner and living to the end of the program. The
// editor installs its own creation through quSetEditorFormsFactory; without it only TORVMain is made.
void quCreateEditorForms(QWidget* owner);
using quEditorFormsFactory = std::function<TORVMain*(QWidget* owner)>;
void quSetEditorFormsFactory(quEditorFormsFactory factory);
