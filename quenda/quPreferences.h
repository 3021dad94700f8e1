// The analysis program's Preferences dialog: the Recommendations file, the default files for new sessions,
// the default browsing folders and the report editor, checked before they are stored in the settings.
#pragma once

#include <string>

#include "TControls.h"
#include "TDialogs.h"
#include "TForm.h"
#include "quTrimDir.h"
#include "ZdString.h"

// The seven entries of the dialog, as typed; the checks and the storing work on these without a window.
struct quPreferenceEntries {
  std::string recINI;        // "Recommendations File"
  std::string qddFile;       // "QDD File"
  std::string databaseFile;  // "Database File"
  std::string sessionDir;    // "SessionDir"
  std::string questDir;      // "QuestDir"
  std::string outputDir;     // "OutputDir"
  std::string editor;        // "Editor"

  // The values stored under the analysis program's key; a Recommendations file named without a folder
  // is shown in the program's folder. Missing values give empty entries.
  static quPreferenceEntries Load();
  // Trims every entry; folders also lose their trailing separators (the root folder stays "/"), and a
  // Recommendations file without a folder is taken from the program's folder, as it is shown.
  void Tidy();
  // The first failing check's message, or empty when the entries may be stored; given caption, it gets the
  // caption of the message's box, which says what is wrong ("Recommendations File Not Found").
  std::string Check(std::string* caption = nullptr) const;
  // Writes the seven values in the dialog's order, creating the key on a first start.
  void Store() const;
};

class TformPreferences : public TForm {
public:
  explicit TformPreferences(QWidget* owner);

  TGroupBox* gbRequired;
  TGroupBox* gbDefaultFiles;
  TGroupBox* gbDefaultFolders;
  TGroupBox* gbEditor;
  TEdit* ebRecINI;
  TEdit* ebQDDFile;
  TEdit* ebDatabaseFile;
  TEdit* ebSessionDir;
  TEdit* ebQuestDir;
  TEdit* ebOutputDir;
  TEdit* ebEditor;
  TButton* pbRecBrowse;
  TButton* pbQDDBrowse;
  TButton* pbDatabaseFile;
  TButton* pbSessionBrowse;
  TButton* pbQuestBrowse;
  TButton* pbOutputBrowse;
  TButton* pbEditorBrowse;
  TButton* pbOk;
  TButton* pbCancel;
  TButton* pbHelp;
  TOpenDialog OpenDialog;

  // Reloads every entry from the settings; runs each time the dialog is shown.
  void FormActivate();
  void pbOkClick();
  void pbHelpClick();
  // A key pressed in any control of the dialog; F1 (code 112) opens the help topic.
  void OnAnyKeyDown(int key);
  void pbRecBrowseClick();
  void pbQDDBrowseClick();
  void pbDatabaseFileClick();
  void pbEditorBrowseClick();
  void pbSessionBrowseClick();
  void pbQuestBrowseClick();
  void pbOutputBrowseClick();

  // The folder picker: out is set only when a folder was chosen.
  void CallDirBrowse(ZdString& out, const char* title, const char* startFolder = "");
  void TrimDirEdit(TEdit* edit);

  quPreferenceEntries Entries() const;
  void SetEntries(const quPreferenceEntries& entries);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void BrowseFile(TEdit* edit, const char* filter, const char* title, const std::string& startFolder);
  void BrowseFolder(TEdit* edit, const char* title);
};
