// The analysis program's main window: one analysis session's input files, results file and optional
// outputs, with the commands that open other windows and files, and the program's run from start-up to
// shutdown.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "TControls.h"
#include "TDialogs.h"
#include "TForm.h"
#include "TMenus.h"
#include "ZdString.h"
#include "orvWriteTarget.h"
#include "quEditorWindow.h"
#include "quMainChecks.h"

class TorvSession;
class TformWelcome;
class ZdException;

class TfrmMain : public TForm {
  Q_OBJECT
public:
  // Builds the window and runs Init; a failure gets the line "TfrmMain()" and is passed on.
  explicit TfrmMain(QWidget* owner = nullptr);
  ~TfrmMain() override;

  // Set when the person refused to name a Recommendations INI at start-up: the program ends at once.
  bool Terminated() const { return bTerminated; }
  // The welcome window offered at the first activation.
  void SetWelcomeForm(TformWelcome* welcome) { pWelcome = welcome; }

  TorvSession* pSession = nullptr;
  std::vector<std::string> pMRUList;
  ZdString sQuestDir;
  ZdString sOutputDir;
  ZdString sSessionDir;
  bool bSaved = true;

  TToolBar* ToolBar;
  TToolButton* sbNewSession;
  TToolButton* sbOpen;
  TToolButton* sbSaveSession;
  TToolButton* sbExecute;
  TToolButton* sbDataDictionary;
  TToolButton* sbHelp;
  TGroupBox* frameQuest;
  TEdit* ebQuestFile;
  TEdit* ebQDDFile;
  TEdit* ebDBFile;
  TButton* pbQuestBrowse;
  TButton* pbINIBrowse;
  TButton* pbDBBrowse;
  TGroupBox* frameOutput;
  TPanel* panResFile;
  TEdit* ebResultsFile;
  TButton* pbResultsBrowse;
  TGroupBox* GroupBox1;
  TCheckBox* cbReportFile;
  TButton* pbViewReport;
  TCheckBox* cbDumpFile;
  TCheckBox* cbExclusionFile;
  TLabel* labReport;
  TLabel* labDetail;
  TLabel* labExclusions;
  TStatusBar* StatusBar;

  TActionList* ActionList1;
  TAction* FileOpen1;
  TAction* FileSave1;
  TAction* FileSaveAs1;
  TAction* FileExit1;
  TAction* HelpAbout1;
  TAction* EditCut1;
  TAction* EditCopy1;
  TAction* EditPaste1;
  TMainMenu* MainMenu1;
  TMenuItem* mnuFile;
  TMenuItem* mnuFileClear;
  TMenuItem* mnuFileOpen;
  TMenuItem* mnuFileSave;
  TMenuItem* mnuFileSaveAs;
  TMenuItem* mnuPreferences;
  TMenuItem* mnuMRUSep;
  TMenuItem* MRU1;
  TMenuItem* MRU2;
  TMenuItem* MRU3;
  TMenuItem* MRU4;
  TMenuItem* MRU5;
  TMenuItem* mnuFileExit;
  TMenuItem* mnuEdit;
  TMenuItem* mnuEditQDD;
  TMenuItem* mnuOptions;
  TMenuItem* mnuReportOptions;
  TMenuItem* mnuSession;
  TMenuItem* mnuExecute;
  TMenuItem* mnuHelp;
  TMenuItem* menuHelpContents;
  TMenuItem* ORVontheWeb1;
  TMenuItem* ORVHomePage1;
  TMenuItem* FrequentlyAskedQuestions1;
  TMenuItem* mnuHelpAbout;
  TOpenDialog OpenDialog;
  TSaveDialog SaveDialog;

  void Init();
  void GetDefaultDirectories();
  void ClearControls();
  int ShowPreferences();
  void SetCaption();
  void SetupRegistry();
  void WriteRegistry();

  void FormActivate();
  // New, Clear Session: settings changed since the last save are offered for saving first.
  void FileNew1Execute();
  void FileExit1Execute() { close(); }
  void ebQuestFileChange();
  void ebQDDFileChange();
  void ebDBFileChange();
  void pbQuestBrowseClick();
  void pbINIBrowseClick();
  void pbDBBrowseClick();
  void pbResultsBrowseClick();
  void cbReportFileClick();
  void cbDumpFileClick();
  void cbExclusionFileClick();
  void pbViewReportClick();
  void mnuEditQDDClick();
  void mnuPreferencesClick();
  void mnuReportOptionsClick();
  void sbHelpClick();
  void menuHelpContentsClick();
  void ORVHomePage1Click();
  void FrequentlyAskedQuestions1Click();
  void HelpAbout1Execute();

  // Execute: checks the entries, asks before overwriting outputs, runs the analysis with the progress
  // window, writes the dictionary dump and the respondent reports, and removes outputs that hold nothing.
  void sbExecuteClick();
  // View... is enabled while reports are asked for and the report file exists: after a run, when the
  // report box or the results file changes, and whenever the window is activated (another window's run of
  // the same outputs may have written the report, or a person removed it).
  void UpdateViewReport();

  // Session commands and the recent sessions. AskSaveChanges: Yes saves a session that has a file to
  // that file, and asks for a name (Save As) only for one that has none.
  bool AskSaveChanges();
  // Asked before the window closes (Exit, the close box): AskSaveChanges, with a failure of the saving
  // shown and the window kept open.
  bool FormCloseQuery();
  void FileOpen1Execute();
  void FileSave1Execute();
  // Save of a session that has a file: the checks, then the file written; false when a check failed.
  bool SaveSession();
  void FileSaveAs1Execute();
  bool MySaveAs();
  // Loads a session file into the window; false, with the session and the window unchanged, after
  // saying why a file could not be read.
  bool SetControls(const char* path);
  void mnuFileClick();
  // One of the recent items, by its place in the list (0 for MRU1).
  void MRUClick(int index);
  void RemoveFromMRU(const std::string& path);

  // The checks of the entries (modes of quMainChecks); the trimmed texts go back into the edits.
  bool SetSessionVars(int mode, const char* sessionFileName);
  bool CheckControls(int mode, bool show);
  bool CheckRecommendations() { return checks_.CheckRecommendations(); }
  void GetOutputName(ZdString& out, const char* kind) const;
  const ZdString& RecommendFile() const { return checks_.RecommendFile(); }

private:
  void Build();
  void BuildMenu();
  // Makes room for captions that the desktop's font draws wider than the window's design allows.
  void FitCaptions();
  quMainEntries Entries() const;
  void PutBack(const quMainEntries& entries);
  // Runs the Browse dialog of an input edit; true when a file was chosen.
  bool BrowseFile(TEdit* edit, const char* filter, const char* title);
  void OptionClick(TCheckBox* box, TLabel* label, const char* kind);
  void OpenWebPage(const char* address);
  // A handler's own failure box: the call path with the handler's line as text, the message as caption.
  void ShowFailure(ZdException& e, const char* handler);
  // The files of the session that a dictionary must never be saved over: the data file, the foods
  // database, the Recommendations file, every output and the session file, as the window and the
  // session name them.
  std::vector<quEditorWindow::SessionFile> SessionFiles() const;
  // The files of the session that a write must never land on: what it reads (data file, foods database,
  // Recommendations file and, unless left out, the dictionary), with every output and the session file
  // when asked for, as the window and the session name them.
  struct TargetsOf {
    bool dictionary = true;
    bool outputs = true;
    bool sessionFile = true;
  };
  orvWriteTargets SessionTargets(TargetsOf which) const;
  // The session's own name refused when it is a file the session has another use for; true after a box
  // has said so.
  bool RefuseSessionName(const std::string& name);
  // The Recommendations INI the settings name, in the program's folder when named without one.
  static std::string RecommendationsPath();
  // Puts a session file at the top of the recent list, without a duplicate, keeping five entries.
  void AddToMRU(const std::string& path);
  // The two refusals of a recent item or an opened file; false after showing one of them.
  bool CheckSessionFile(const std::string& path, bool chosenInOpen = false);

  std::unique_ptr<TorvSession> session_;
  // Set by Clear Session while the session has a file: the window no longer shows the study that file
  // holds (the caption still names it), so Save does not replace it without the person choosing it again.
  bool clearedFromFile_ = false;
  quMainChecks checks_;
  TformWelcome* pWelcome = nullptr;
  bool bTerminated = false;
};

// The program from start to end (no arguments are used): starts the data-file library and the
// application, creates the windows, runs until the main window closes, shuts down. A failure that
// escapes is shown in a box. Returns the exit code.
int quRunProgram(int argc, char** argv);
