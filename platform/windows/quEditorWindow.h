// The seam between the analysis program and the dictionary editor: the editor's main window as the
// analysis window's Data Dictionary command uses it, and the hook through which the program's start
// creates the editor's windows. The program registers the editor's creation; until an editor is
// registered, a stand-in window says that the editor is not available.
#pragma once

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "TForm.h"
#include "ZdString.h"

class quEditorWindow : public TForm {
  Q_OBJECT
public:
  quEditorWindow(QWidget* owner, const char* name, const char* caption, int clientWidth, int clientHeight);

  // The start folder of the dialogs of the editor's verify report.
  virtual void SetReportDirectory(ZdString folder);
  const ZdString& GetReportDirectory() const { return sReportDirectory; }
  // A file the analysis session names besides its dictionary, and what it is to the person ("the
  // questionnaire data file"): a dictionary is never saved over it.
  struct SessionFile {
    std::string path;
    std::string role;
  };
  // The session's files, handed over before OpenDD; the stand-in keeps nothing.
  virtual void SetSessionFiles(std::vector<SessionFile> /*files*/) {}

  // Loads the dictionary with the foods database; false after the editor has shown why it could not (the
  // window is then not shown).
  virtual bool OpenDD(QObject* sender, const char* qddPath, const char* databasePath) = 0;

  // Told the path of every dictionary the editor saves under a new name, while it is set.
  using SavedPathCallback = std::function<void(const char* path)>;
  void SetSavedPathCallback(SavedPathCallback callback) { savedPath_ = std::move(callback); }

protected:
  // The editor calls this once a dictionary was saved under a new name.
  void DictionarySavedAs(const char* path) const {
    if (savedPath_) savedPath_(path);
  }

  ZdString sReportDirectory;

private:
  SavedPathCallback savedPath_;
};

// The stand-in for a program without the dictionary editor: it keeps what it is given and says that the
// editor is not available.
class quEditorStub : public quEditorWindow {
  Q_OBJECT
public:
  explicit quEditorStub(QWidget* owner);
  bool OpenDD(QObject* sender, const char* qddPath, const char* databasePath) override;
};

// The editor's main window made at start-up, or null before (or once its owner has freed it).
quEditorWindow* ORVMain();

// Creates the editor's windows, once each, owned by owner and living to the end of the program, through
// the registered factory; without one, only the stand-in is made.
void quCreateEditorForms(QWidget* owner);
using quEditorFormsFactory = std::function<quEditorWindow*(QWidget* owner)>;
void quSetEditorFormsFactory(quEditorFormsFactory factory);
