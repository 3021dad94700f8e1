// The dictionary editor's main window (ORV*Prep): the variable list of the dictionary with its record
// columns, the commands on variables, the Settings dialogs, saving, the verify report and help. It holds
// the editor's model (TEditorContext), which every editor dialog is given, and is the host of the New and
// Insert Columns dialogs.
#pragma once

#include <memory>
#include <vector>

#include "TControls.h"
#include "TForm.h"
#include "TLists.h"
#include "TMenus.h"
#include "opEditorContext.h"
#include "opEditorHost.h"
#include "opVariableCommands.h"
#include "quEditorWindow.h"

class QWidget;
class TformFoodQuest;
class TformFormatList;
class TformGenFormat;
class TformAddField;
class TformInsertColumns;
class TformLoadCSV;
class TformOPAge;
class TformOPDate;
class TformOtherQuest;
class TformRespondent;
class TformSex;
class TformPageManager;
class TformSeason;
class TformServSizeRemove;
class TformSizeDefault;
class TformSupplement;
class ZdException;

class TORVMain : public quEditorWindow, public opEditorHost {
  Q_OBJECT
public:
  explicit TORVMain(QWidget* owner);
  ~TORVMain() override;

  // quEditorWindow
  void SetReportDirectory(ZdString folder) override;
  bool OpenDD(QObject* sender, const char* qddPath, const char* databasePath) override;
  void SetSessionFiles(std::vector<SessionFile> files) override;

  // opEditorHost
  TEditorContext& Context() override { return context_; }
  opDialogForms DialogForms() override;
  void LoadVarList() override;
  void NotAvailable() override;

  TToolBar* ToolBar1;
  TToolButton* sbSave;
  TToolButton* sbVerify;
  TToolButton* sbHelp;
  TLabel* labDatabase;
  TLabel* labCSVFile;
  TListView* listVariables;
  TButton* pbAddVar;
  TButton* pbEditVar;
  TButton* pbRemoveVar;
  TButton* pbMoveVariable;
  TButton* pbInsertCol;
  TStatusBar* StatusBar1;

  TMainMenu* MainMenu1;
  TMenuItem* menuFile;
  TMenuItem* menuSave;
  TMenuItem* menuSaveAs;
  TMenuItem* menuVerify;
  TMenuItem* menuExit;
  TMenuItem* menuSettings;
  TMenuItem* menuFormatGeneral;
  TMenuItem* menuFormatFreq;
  TMenuItem* menuServingSize;
  TMenuItem* SetDefaultServingSize1;
  TMenuItem* menuSizeFormat;
  TMenuItem* menuRemoveSize;
  TMenuItem* Age1;
  TMenuItem* menuSex;
  TMenuItem* menuProportion;
  TMenuItem* menuSeasonFormat;
  TMenuItem* menuPageLayout;
  TMenuItem* menuHelp;
  TMenuItem* menuContents;
  TMenuItem* menuUsingHelp;
  TMenuItem* menuAbout;

  // The Settings menu's format and serving-size dialogs.
  TformGenFormat* formGenFormat;
  TformFormatList* formFormatList;
  TformSizeDefault* formSizeDefault;
  TformServSizeRemove* formServSizeRemove;
  // The variable dialogs of age, the dates, sex, the respondent ID and other questions, made once.
  TformOPAge* formOPAge;
  TformOPDate* formOPDate;
  TformSex* formSex;
  TformRespondent* formRespondent;
  TformOtherQuest* formOtherQuest;
  // The supplement question wizard, opened by New and Edit.
  TformSupplement* formSupplement;

  // The loading dialog while a foods database is read (null otherwise).
  TformLoadCSV* LoadingDialog() const { return loading_; }

  void Init();
  void Free();
  void ClearQDD();
  void EnableControls(bool enable);
  void SetCaption();
  void ResizeForm();
  bool CheckIfNeedSave();
  bool SaveQDDFile();
  bool SaveQDDFileAs();

  void FormCreate();
  void FormShow();
  void FormCloseQuery(bool& canClose);
  void FormClose();
  void listVariablesChange();
  void listVariablesColumnClick(int column);
  void menuSaveClick();
  void menuSaveAsClick();
  void sbVerifyClick();
  void menuExitClick();
  void menuFormatGeneralClick();
  void menuFormatFreqClick();
  void menuSizeFormatClick();
  void SetDefaultServingSize1Click();
  void menuRemoveSizeClick();
  void menuContentsClick();
  void menuUsingHelpClick();
  void menuAboutClick();
  void menuSeasonFormatClick();
  void menuPageLayoutClick();
  void Age1Click();
  void menuSexClick();
  // The Settings dialogs, made with the window.
  TformSeason* SeasonDialog() const { return formSeason_; }
  TformPageManager* PageLayoutDialog() const { return formPageManager_; }
  // F1 on a control: the page of the help code's keyword.
  void ShowKeyHelp(int code);

  // The variable commands.
  void pbAddVarClick();
  void EditVariable();
  void pbRemoveVarClick();
  void listVariablesKeyDown(int& key);
  void RemoveVariables();
  void pbMoveVariableClick();
  void pbInsertColClick();
  // The selected rows, in list order, as the commands read them from the list.
  std::vector<TVarRow> SelectedRows() const;
  // Opens the dialog of a variable's kind for Edit; a kind without one says the command is not available.
  opDialogEnd RunVariableDialog(const opDialogCall& call);

private:
  // Fills the list from the model's rows, keeping the selection.
  void ShowRows();
  // The convention's error box for a command: its call path line, then the call path as text and the
  // message as caption.
  void ShowError(ZdException& e, const char* handler);
  // The format list on a scratch copy of the dictionary, put in place on OK.
  void EditFormats(bool frequency, const char* handler);
  // Save or Save As of the model: a failure is shown with the handler's line; the caption follows either
  // way. Returns whether the dictionary was saved.
  bool Save(bool (TEditorContext::*save)(), const char* handler);
  // The error box for an error that carries its handler's line already.
  void ShowErrorBox(const ZdException& e);
  void CreateLoadingDialog(const char* csvPath, int32_t records);
  void CloseLoadingDialog();

  TEditorContext context_;
  TformLoadCSV* loading_ = nullptr;
  TformSeason* formSeason_ = nullptr;
  TformPageManager* formPageManager_ = nullptr;
  TformAddField* addField_ = nullptr;
  TformInsertColumns* insertColumns_ = nullptr;
  TformFoodQuest* formFoodQuest_ = nullptr;
};

// The editor's windows, made once at the program's start through the seam's factory.
quEditorWindow* opCreateEditorForms(QWidget* owner);
