// The database editor's main window: one foods and nutrients database at a time, copied to a working copy
// when it is opened, its foods and nutrient columns listed, new foods and nutrient values merged into the
// working copy through the two dialogs, and the working copy written back over the database on Save.
#pragma once

#include <functional>
#include <string>

#include "TControls.h"
#include "TDialogs.h"
#include "TForm.h"
#include "TLists.h"
#include "TMenus.h"
#include "dbMainModel.h"
#include "dbWorkingCopy.h"

class orvProgressSink;
class ZdException;

namespace ostrel {

class TformAbout;
class TformWelcome;

class TformMain : public TForm {
  Q_OBJECT
public:
  // Builds the window and runs Init (settings, recent files, default folder, geometry); a failure gets
  // the lines "Init()" and "TformMain()" and is passed on.
  explicit TformMain(QWidget* owner = nullptr);
  // Stores the window's geometry and the recent files; nothing that fails here is reported.
  ~TformMain() override;

  TToolBar* ToolBar1;
  TToolButton* sbToolOpen;
  TToolButton* sbToolSave;
  TToolButton* sbToolHelp;
  TLabel* labFoods;
  TListView* listFoods;
  TLabel* labNutrients;
  TListView* listNutrients;
  TButton* pbAddFood;
  TButton* pbAddNutrient;
  TStatusBar* StatusBar1;

  TActionList* ActionList1;
  TAction* FileOpen1;
  TAction* FileSave1;
  TAction* FileSaveAs1;
  TAction* FileExit1;
  TAction* HelpAbout1;
  TAction* HelpContents;
  TMainMenu* MainMenu1;
  TMenuItem* mnuFile;
  TMenuItem* mnuFileOpen;
  TMenuItem* mnuFileClose;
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
  TMenuItem* mnuHelp;
  TMenuItem* ContentsandIndex1;
  TMenuItem* GettingHelp1;
  TMenuItem* ORVontheWeb1;
  TMenuItem* ORVHomePage1;
  TMenuItem* FrequentlyAskedQuestions1;
  TMenuItem* mnuHelpAbout;

  // The windows made once with the main window and shown on demand.
  TformWelcome* formWelcome;
  TformAbout* formAbout;

  // Commands.
  void FileOpen1Execute();
  // One of the recent items: its place after MRU1 in the File menu names the entry.
  void MRUClick(TMenuItem* item);
  void FileSave1Execute();
  void FileSaveAs1Execute();
  void mnuFileCloseClick();
  // Closes the window, which asks about unsaved changes first.
  void FileExit1Execute();
  void FormCloseQuery(bool& canClose);
  // The welcome window at the first activation, when the settings ask for it.
  void FormActivate();
  // Each time the File menu opens: the recent databases as items "&1 <path>" ... "&5 <path>".
  void mnuFileClick();
  void mnuPreferencesClick();
  void pbAddFoodClick();
  void pbAddNutrientClick();
  void HelpAbout1Execute();
  void HelpContentsExecute();
  void ContentsandIndex1Click() { HelpContentsExecute(); }
  void GettingHelp1Click();
  // F1 on the lists and the add buttons.
  void MyKeyDown(int& key);
  void ORVHomePage1Click();
  void FrequentlyAskedQuestions1Click();

  // What the window holds.
  const dbWorkingCopy& WorkingCopy() const { return copy_; }
  const dbMRUList& MRUList() const { return mru_; }
  // The folder the open dialog starts in, ending with '/'.
  const std::string& DefaultDirectory() const { return defaultDir_; }
  bool Saved() const { return copy_.IsSaved(); }
  // True while a database is being read into the lists.
  bool Loading() const { return loading_; }
  // Whether the stored geometry asks for a maximised window (applied when the window is first shown).
  bool StartsMaximized() const { return startMaximized_; }

private:
  void Build();
  void BuildMenu();
  // Places the lists, their labels and buttons and the status bar within the client area.
  void LayOut();

  void Init();
  void ClearForm();
  void SetSaved(bool saved);
  void SetCaption();
  void SetupRegistry();
  void WriteRegistry();
  void GetDefaultDirectories();
  void RestoreWinSize();
  void SaveWinSize();
  // Runs a load of the lists under the loading dialog (made when the reading starts) and the hourglass;
  // true when the file was accepted. Refused while another load runs.
  bool LoadControls(const char* path, const std::function<bool(dbDatabaseLists&, orvProgressSink*)>& load);
  // Shows the lists of a database that was opened: saved, captioned, Close and Save As enabled.
  void Opened();
  void FillLists();
  // The two merge dialogs: shown modally; after OK the lists are read again.
  template <class Dialog>
  void RunMergeDialog();
  // A command's failure box; after a failed open the window is cleared.
  void ShowFailure(ZdException& e, const char* label);
  // Save or Save As of the working copy (save is dbSave or MySaveAs); a failure shows label's box.
  void SaveWith(bool (*save)(dbWorkingCopy&, dbMRUList&), const char* label);

  dbWorkingCopy copy_;
  dbMRUList mru_;
  dbDatabaseLists lists_;
  std::string defaultDir_;
  bool loading_ = false;
  bool firstActivation_ = true;
  bool startMaximized_ = false;
  bool shown_ = false;
};

}  // namespace ostrel
