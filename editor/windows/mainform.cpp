/*
 * Builds the editor's main window around one TEditorContext. The constructor lays out the tool
 * bar, variable list, command buttons and menus, creates the reusable dialogs once, and hooks the
 * context's list-changed and saved-as callbacks. OpenDD shows a loading window while the context
 * reads the database, then enables the controls; closing stores the window placement and column
 * widths and frees the context. Several Settings handlers edit a scratch copy of the dictionary
 * and copy it back only on OK. Failures arrive as ZdException and are shown with the handler's
 * name added to the call path.
 */
#include "mainform.h"

#include <algorithm>
#include <set>
#include <string>

#include "OPWarning.h"
#include "TKeys.h"
#include "ZdException.h"
#include "ZdIniFile.h"
#include "opAddField.h"
#include "opColumnCommands.h"
#include "opAge.h"
#include "opDate.h"
#include "opDefSex.h"
#include "opFoodQuestion.h"
#include "opFormatList.h"
#include "opGeneralFormat.h"
#include "opHelpKeys.h"
#include "opInsertColumns.h"
#include "opInsertMessage.h"
#include "oploadcsv.h"
#include "opMoveVariable.h"
#include "opPagesManager.h"
#include "opSeason.h"
#include "opOtherQuest.h"
#include "opRespondent.h"
#include "opServSizeRemove.h"
#include "opSex.h"
#include "opSizeDefault.h"
#include "opSupplement.h"
#include "opUtil.h"
#include "opVariableDialogs.h"
#include "orvUtil.h"
#include "quAbout.h"
#include "quHelp.h"
#include "quRegistry.h"

namespace {

const char kClass[] = "TORVMain";

// The smallest client area the controls are laid out for.
constexpr int kMinClientWidth = 612;
constexpr int kMinClientHeight = 300;

}  // namespace

TORVMain::TORVMain(QWidget* owner)
    : quEditorWindow(owner, "ORVMain", "ORV*Prep - Create Questionnaire Definition File", 680, 440) {
  ToolBar1 = new TToolBar("ToolBar1", this, QRect(0, 0, 640, 30));
  sbSave = new TToolButton("sbSave", ToolBar1, "Save");
  sbSave->SetHint("Save|Save Questionnaire Description");
  sbSave->OnClick = [this] { menuSaveClick(); };
  sbVerify = new TToolButton("sbVerify", ToolBar1, "Verify");
  sbVerify->SetHint("Verify|Verify Questionnaire Data...");
  sbVerify->OnClick = [this] { sbVerifyClick(); };
  ToolBar1->AddDivider();
  sbHelp = new TToolButton("sbHelp", ToolBar1, "Help");
  sbHelp->SetHint("Help|Display context-sensitive help");
  sbHelp->OnClick = [this] { menuContentsClick(); };

  labDatabase = new TLabel("labDatabase", this, QRect(8, 38, 180, 18), "Food and Nutrient Database:");
  labCSVFile = new TLabel("labCSVFile", this, QRect(192, 38, 440, 18), "");

  listVariables = new TListView("listVariables", this, QRect(8, 62, 504, 320));
  listVariables->AddColumn("Analysis Variables", 240);
  listVariables->AddColumn("Column(s)", 110);
  listVariables->AddColumn("Variable Type", 140);
  listVariables->SetMultiSelect(true);
  listVariables->SetRowSelect(true);
  listVariables->SetReadOnly(true);
  listVariables->OnChange = [this](TListItem*) { listVariablesChange(); };
  listVariables->OnColumnClick = [this](int column) { listVariablesColumnClick(column); };
  listVariables->OnKeyDown = [this](int& key) { listVariablesKeyDown(key); };
  listVariables->OnDblClick = [this] { EditVariable(); };

  // The five variable command buttons are made alike at one spot; ResizeForm later stacks them
  // down the right side.
  const struct {
    TButton** button;
    const char* name;
    const char* caption;
  } buttons[] = {{&pbAddVar, "pbAddVar", "&New..."},
                 {&pbEditVar, "pbEditVar", "&Edit..."},
                 {&pbRemoveVar, "pbRemoveVar", "&Remove"},
                 {&pbMoveVariable, "pbMoveVariable", "&Move Variables..."},
                 {&pbInsertCol, "pbInsertCol", "&Insert Columns..."}};
  for (const auto& b : buttons) {
    *b.button = new TButton(b.name, this, QRect(520, 62, 112, 27), b.caption);
  }
  pbAddVar->OnClick = [this] { pbAddVarClick(); };
  pbEditVar->OnClick = [this] { EditVariable(); };
  pbRemoveVar->OnClick = [this] { pbRemoveVarClick(); };
  pbMoveVariable->OnClick = [this] { pbMoveVariableClick(); };
  pbInsertCol->OnClick = [this] { pbInsertColClick(); };
  // F1 on a variable command's button asks for the main screen's page; the move button has none.
  for (TButton* button : {pbAddVar, pbEditVar, pbRemoveVar, pbInsertCol}) {
    // Zeroing key marks the press as handled here.
    button->OnKeyDown = [this](int& key) {
      if (key == TKeys::F1) {
        // ShowKeyHelp does nothing when opHelpKeyword has no keyword for the code.
        ShowKeyHelp(5);
        key = 0;
      }
    };
  }

  StatusBar1 = new TStatusBar("StatusBar1", this);
  SetStatusBar(StatusBar1);

  MainMenu1 = new TMainMenu("MainMenu1", this);
  menuFile = new TMenuItem("menuFile", MainMenu1, "&File");
  menuSave = new TMenuItem("menuSave", menuFile, "&Save");
  menuSave->SetShortCut("Ctrl+S");
  menuSave->OnClick = [this] { menuSaveClick(); };
  menuSaveAs = new TMenuItem("menuSaveAs", menuFile, "Save &As...");
  menuSaveAs->OnClick = [this] { menuSaveAsClick(); };
  new TMenuItem("N1", menuFile, "-");
  menuVerify = new TMenuItem("menuVerify", menuFile, "Create &Verify Report");
  menuVerify->OnClick = [this] { sbVerifyClick(); };
  new TMenuItem("N2", menuFile, "-");
  menuExit = new TMenuItem("menuExit", menuFile, "E&xit");
  menuExit->OnClick = [this] { menuExitClick(); };

  menuSettings = new TMenuItem("menuSettings", MainMenu1, "&Settings");
  menuFormatGeneral = new TMenuItem("menuFormatGeneral", menuSettings, "&General Formats...");
  menuFormatFreq = new TMenuItem("menuFormatFreq", menuSettings, "&Frequency Formats...");
  menuServingSize = new TMenuItem("menuServingSize", menuSettings, "&Serving Size...");
  SetDefaultServingSize1 = new TMenuItem("SetDefaultServingSize1", menuServingSize, "Set Default Serving Size");
  menuSizeFormat = new TMenuItem("menuSizeFormat", menuServingSize, "Serving Size Formats");
  menuRemoveSize = new TMenuItem("menuRemoveSize", menuServingSize, "Remove Serving Size");
  Age1 = new TMenuItem("Age1", menuSettings, "&Age");
  menuSex = new TMenuItem("menuSex", menuSettings, "S&ex");
  menuProportion = new TMenuItem("menuProportion", menuSettings, "&Proportion...");
  // EnableControls leaves this item alone, so it stays disabled even with a dictionary open.
  menuProportion->SetEnabled(false);
  menuSeasonFormat = new TMenuItem("menuSeasonFormat", menuSettings, "&Seasons...");
  menuPageLayout = new TMenuItem("menuPageLayout", menuSettings, "Page Layout");
  Age1->OnClick = [this] { Age1Click(); };
  menuSex->OnClick = [this] { menuSexClick(); };
  menuFormatGeneral->OnClick = [this] { menuFormatGeneralClick(); };
  menuFormatFreq->OnClick = [this] { menuFormatFreqClick(); };
  SetDefaultServingSize1->OnClick = [this] { SetDefaultServingSize1Click(); };
  menuSizeFormat->OnClick = [this] { menuSizeFormatClick(); };
  menuRemoveSize->OnClick = [this] { menuRemoveSizeClick(); };
  menuSeasonFormat->OnClick = [this] { menuSeasonFormatClick(); };
  menuPageLayout->OnClick = [this] { menuPageLayoutClick(); };
  // The season and food-question dialogs are given the context itself rather than a dictionary.
  formSeason_ = new TformSeason(this, context_);
  formPageManager_ = new TformPageManager(this);

  menuHelp = new TMenuItem("menuHelp", MainMenu1, "&Help");
  menuContents = new TMenuItem("menuContents", menuHelp, "&Contents");
  menuContents->OnClick = [this] { menuContentsClick(); };
  menuUsingHelp = new TMenuItem("menuUsingHelp", menuHelp, "&Using Help");
  menuUsingHelp->OnClick = [this] { menuUsingHelpClick(); };
  new TMenuItem("N3", menuHelp, "-");
  menuAbout = new TMenuItem("menuAbout", menuHelp, "&About ORV");
  menuAbout->OnClick = [this] { menuAboutClick(); };

  // The format and serving-size dialogs of the Settings menu, made once and reused.
  formGenFormat = new TformGenFormat(this);
  formFormatList = new TformFormatList(this);
  formSizeDefault = new TformSizeDefault(this);
  formServSizeRemove = new TformServSizeRemove(this);
  formSupplement = new TformSupplement(this);

  formOPAge = new TformOPAge(this);
  formOPDate = new TformOPDate(this);
  formSex = new TformSex(this);
  formRespondent = new TformRespondent(this);
  formOtherQuest = new TformOtherQuest(this);

  addField_ = new TformAddField(this, *this);
  insertColumns_ = new TformInsertColumns(this, *this);
  formFoodQuest_ = new TformFoodQuest(this, context_);

  // The context calls back whenever its rows change, so the list is rebuilt through ShowRows;
  // after a save-as it passes the new path to DictionarySavedAs.
  context_.OnListChanged = [this] { ShowRows(); };
  context_.OnSavedAs = [this](const char* path) { DictionarySavedAs(path); };

  OnShow = [this] { FormShow(); };
  OnCloseQuery = [this](bool& canClose) { FormCloseQuery(canClose); };
  OnClose = [this] { FormClose(); };
  OnResize = [this](int, int) { ResizeForm(); };

  // Restores the stored placement and the last database shown; the controls then start disabled
  // because no dictionary is open.
  FormCreate();
  // Empty until a dictionary is opened; the label keeps the database last shown.
  EnableControls(false);
  SetCaption();
}

TORVMain::~TORVMain() {
  // Both callbacks capture this, so they are cleared before the window goes, so that the context
  // cannot call into it.
  context_.OnListChanged = nullptr;
  context_.OnSavedAs = nullptr;
  // FormDestroy: the foods database last shown is kept for the next start.
  try {
    // Stores whatever the label shows, which is empty after ClearQDD or when no recent database
    // was found.
    opSaveDataRecent(labCSVFile->Caption().c_str());
  } catch (...) {
    // The setting is lost; nothing else is.
  }
}

quEditorWindow* opCreateEditorForms(QWidget* owner) {
  auto* main = new TORVMain(owner);
  // The column edits ask through this prompt when a claimed column serves other variables in the same
  // role: made once with the editor and freed with it, when it takes itself out again.
  opSetInsertPrompt(new TformInsertMessage(main));
  return main;
}

// ------------------------------------------------------------------------------------ start and close

void TORVMain::FormCreate() {
  try {
    bool maximized = false;
    int32_t x = 0;
    int32_t y = 0;
    // The current client size seeds width and height; the values read back are used only when
    // GetWinSize returns true.
    int32_t width = ClientWidth();
    int32_t height = ClientHeight();
    if (GetWinSize(maximized, x, y, width, height)) {
      SetLeft(x);
      SetTop(y);
      // A stored size below the layout minimum is raised to it; for example, a stored 500 by 250
      // opens at 612 by 300.
      resize(std::max(width, kMinClientWidth), std::max(height, kMinClientHeight));
      // The maximised flag is applied last, on top of the stored place and size.
      if (maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
    } else {
      // Centred now, so that the place stored is the one the window takes, not the corner it stood in.
      CentreOnScreen();
      SaveWinSize(false, Left(), Top(), width, height);
    }
    // Cleared first, so a failed key lookup leaves the label blank.
    labCSVFile->SetCaption("");
    ZdString recent;
    if (opOpenEditorKey(recent))
      labCSVFile->SetCaption(recent);
  } catch (ZdException& e) {
    ShowError(e, "FormCreate()");
  }
}

void TORVMain::FormShow() {
  try {
    GetListColWidths(*listVariables);
  } catch (ZdException& e) {
    ShowError(e, "FormShow()");
  }
  // Runs even when reading the column widths failed, so the layout is set on every show.
  ResizeForm();
}

void TORVMain::FormCloseQuery(bool& canClose) {
  // Closing is refused whenever CheckIfNeedSave returns false, including when the save it tried
  // threw.
  canClose = CheckIfNeedSave();
  SetCaption();
}

void TORVMain::FormClose() {
  try {
    // A minimised window's place is not stored; otherwise the maximised flag is saved with the
    // current geometry.
    if (!(windowState() & Qt::WindowMinimized))
      SaveWinSize((windowState() & Qt::WindowMaximized) != 0, Left(), Top(), width(), height());
    SaveListColWidths(*listVariables);
  } catch (ZdException& e) {
    ShowError(e, "FormClose()");
  }
  // Free runs even when storing the settings failed.
  Free();
}

void TORVMain::Init() { ClearQDD(); }

void TORVMain::Free() {
  try {
    context_.Free();
  } catch (ZdException& e) {
    ShowError(e, "Free()");
  }
  EnableControls(false);
  SetCaption();
}

void TORVMain::ClearQDD() {
  context_.ClearQDD();
  labCSVFile->SetCaption("");
  EnableControls(false);
  SetCaption();
}

void TORVMain::SetSessionFiles(std::vector<SessionFile> files) {
  // Converts each session entry to the context's type, moving path and role out of the by-value
  // argument.
  std::vector<opSessionFile> kept;
  kept.reserve(files.size());
  for (SessionFile& file : files)
    kept.push_back({std::move(file.path), std::move(file.role)});
  context_.SetSessionFiles(std::move(kept));
}

void TORVMain::SetReportDirectory(ZdString folder) {
  // The folder goes to both the base window and the context.
  quEditorWindow::SetReportDirectory(folder);
  context_.SetReportDirectory(folder);
}

void TORVMain::CreateLoadingDialog(const char* csvPath, int32_t records) {
  // Any earlier loading window is deleted first, so at most one exists; delete on null does
  // nothing.
  delete loading_;
  loading_ = new TformLoadCSV(this, 1, csvPath);
  loading_->SetRecordCount(records);
  loading_->Timer1->SetEnabled(true);
  // Every other window takes no input while the load lets window events run.
  loading_->ShowApplicationModal();
  // Runs pending window events so the new window appears before reading continues.
  Application->ProcessMessages();
}

void TORVMain::CloseLoadingDialog() {
  // Does nothing when no loading window is open, so the pick-list callback, the catch and the
  // normal path can each call it in turn.
  if (!loading_)
    return;
  // Marked done and its timer stopped before it is hidden and freed.
  loading_->SetDone(true);
  loading_->Timer1->SetEnabled(false);
  loading_->Hide();
  delete loading_;
  loading_ = nullptr;
}

bool TORVMain::OpenDD(QObject*, const char* qddPath, const char* databasePath) {
  bool opened = false;
  {
    // The braces end the hour-glass before the result is handled below.
    THourGlass hourGlass;
    // Clears the previous dictionary, label and controls first, so a failed open leaves the window
    // empty.
    Init();
    // The loading window goes as soon as the load ends, before any box about it.
    context_.OnPickListDone = [this] { CloseLoadingDialog(); };
    try {
      const std::string database(databasePath ? databasePath : "");
      // A progress call with done 0 opens the loading window with the record count; any other call
      // advances it by one record when a window is open.
      opened = context_.OpenDD(qddPath, databasePath, [this, &database](int32_t done, int32_t records) {
        if (done == 0)
          CreateLoadingDialog(database.c_str(), records);
        else if (loading_)
          loading_->RecordRead();
      });
    } catch (...) {
      // Any exception closes the loading window first and is rethrown to the caller unchanged.
      CloseLoadingDialog();
      throw;
    }
    // Closes the window when the pick-list callback has not done so already.
    CloseLoadingDialog();
  }
  if (opened) {
    const TDatabaseCounts& counts = context_.GetDatabaseCounts();
    // The food-question dialog receives the database's counts on each successful open.
    formFoodQuest_->SetDBCounts(counts.ageGroups, counts.sexGroups, counts.servingSizes, counts.firstSexCode);
    labCSVFile->SetCaption(context_.GetDatabasePath());
    EnableControls(true);
    listVariablesChange();
  } else {
    // A false result clears back to the empty state.
    ClearQDD();
  }
  SetCaption();
  return opened;
}

// ---------------------------------------------------------------------------------------------- the list

void TORVMain::ShowRows() {
  // Descriptions are unique: a row stays selected through a reload that changed the rows' positions.
  std::set<std::string> selected;
  // Selected captions are gathered before the list is cleared and reapplied to rows whose caption
  // is in the set.
  for (int i = 0; i < listVariables->Count(); ++i)
    if (listVariables->Item(i)->Selected())
      selected.insert(listVariables->Item(i)->Caption());
  listVariables->Clear();
  for (const TVarRow& row : context_.GetRows()) {
    TListItem* item = listVariables->AddItem();
    item->SetCaption(row.caption);
    item->AddSubItem(row.columns);
    item->AddSubItem(row.typeText);
    // Kept without a column: the commands dispatch on it.
    item->AddSubItem(std::to_string(row.variableType).c_str());
    item->SetData(row.data);
  }
  for (int i = 0; i < listVariables->Count(); ++i)
    if (selected.count(listVariables->Item(i)->Caption()))
      listVariables->Item(i)->SetSelected(true);
  // Refreshes the button states for the restored selection.
  listVariablesChange();
}

void TORVMain::LoadVarList() {
  try {
    Application->ProcessMessages();
    context_.LoadVarList();
    // Only add and insert are enabled here; edit, remove and move are left to listVariablesChange,
    // which follows the selection.
    pbAddVar->setEnabled(true);
    pbInsertCol->setEnabled(true);
    ResizeForm();
  } catch (ZdException& e) {
    ShowError(e, "LoadVarList()");
  }
  SetCaption();
}

void TORVMain::listVariablesChange() {
  // With no dictionary open, the buttons stay as EnableControls left them.
  if (!context_.GetDictionary())
    return;
  const int selected = listVariables->SelCount();
  // Edit needs exactly one row, while remove and move take one or more; three selected rows
  // disable Edit only.
  pbEditVar->setEnabled(selected == 1);
  pbRemoveVar->setEnabled(selected >= 1);
  pbMoveVariable->setEnabled(selected >= 1);
}

void TORVMain::listVariablesColumnClick(int column) {
  try {
    // The context sorts on the clicked column's index.
    context_.SortBy(column);
  } catch (ZdException& e) {
    ShowError(e, "listVariablesColumnClick()");
  }
}

void TORVMain::EnableControls(bool enable) {
  sbSave->SetEnabled(enable);
  menuSaveAs->SetEnabled(enable);
  menuSave->SetEnabled(enable);
  menuSettings->SetEnabled(enable);
  sbVerify->SetEnabled(enable);
  menuSeasonFormat->SetEnabled(enable);
  menuFormatGeneral->SetEnabled(enable);
  menuFormatFreq->SetEnabled(enable);
  menuServingSize->SetEnabled(enable);
  pbEditVar->setEnabled(enable);
  pbRemoveVar->setEnabled(enable);
  pbAddVar->setEnabled(enable);
  pbMoveVariable->setEnabled(enable);
  pbInsertCol->setEnabled(enable);
}

void TORVMain::SetCaption() {
  ZdString caption;
  quEditorWindow::SetCaption(context_.GetCaption(caption));
}

void TORVMain::ResizeForm() {
  // The controls sit below the menu bar, where the tool bar starts.
  const int top = ToolBar1->y();
  // The minimum height adds the menu-bar offset to the controls' own minimum.
  setMinimumSize(kMinClientWidth, top + kMinClientHeight);
  const int width = std::max(this->width(), kMinClientWidth);
  // The height is measured below the offset and kept at least at the minimum; with top 20 and a
  // window 400 high it is 380.
  const int height = std::max(this->height() - top, kMinClientHeight);
  const int statusHeight = StatusBar1->sizeHint().height();
  ToolBar1->setGeometry(0, top, width, ToolBar1->height());
  const int labelTop = top + ToolBar1->height() + 8;
  labDatabase->move(8, labelTop);
  // The path label fills the rest of the row to the right of its caption, within the window width.
  labCSVFile->setGeometry(labDatabase->x() + labDatabase->width() + 4, labelTop, width - labDatabase->width() - 20,
                          labDatabase->height());
  StatusBar1->setGeometry(0, top + height - statusHeight, width, statusHeight);
  const int listTop = labelTop + labDatabase->height() + 6;
  // The list ends 8 pixels above the status bar and leaves the right-hand column to the buttons.
  const int listBottom = top + height - statusHeight - 8;
  const int buttonWidth = pbAddVar->width();
  const int buttonsLeft = width - 8 - buttonWidth;
  listVariables->setGeometry(8, listTop, buttonsLeft - 16, listBottom - listTop);
  // The edit commands together, then the column commands after a gap.
  const int gaps[] = {0, 34, 68, 118, 152};
  TButton* buttons[] = {pbAddVar, pbEditVar, pbRemoveVar, pbMoveVariable, pbInsertCol};
  for (int i = 0; i < 5; ++i)
    buttons[i]->move(buttonsLeft, listTop + gaps[i]);
}

// ------------------------------------------------------------------------------------------- commands

void TORVMain::ShowError(ZdException& e, const char* handler) {
  // The handler and class are added to the exception's call path before it is shown.
  e.AddCallpath(handler, kClass, nullptr);
  orvShowFailure(e);
}

// ---------------------------------------------------------------------------------- the Settings menu

void TORVMain::menuFormatGeneralClick() {
  // The general formats are edited in the dictionary itself.
  ZdIniFile* qdd = context_.GetDictionary();
  if (!qdd)
    return;
  formGenFormat->SetQDD(qdd);
  formGenFormat->ShowModal();
  SetCaption();
}

void TORVMain::EditFormats(bool frequency, const char* handler) {
  try {
    ZdIniFile* qdd = context_.GetDictionary();
    if (!qdd)
      return;
    // The sections are copied into a scratch file, so a cancelled dialog leaves the dictionary
    // untouched.
    ZdIniFile scratch;
    CopyIniSections(qdd, &scratch);
    // Here true means frequency formats and false means serving size formats; the database's
    // serving-size count goes with either.
    formFormatList->EditFormats(&scratch, frequency, context_.GetDatabaseCounts().servingSizes);
    if (formFormatList->ShowModal() != mrOk)
      return;
    // The copy goes back, and the list is reloaded, only after OK.
    CopyIniSections(&scratch, qdd);
    LoadVarList();
  } catch (ZdException& e) {
    ShowError(e, handler);
  }
}

void TORVMain::menuFormatFreqClick() { EditFormats(true, "menuFormatFreqClick()"); }

void TORVMain::menuSizeFormatClick() { EditFormats(false, "menuSizeFormatClick()"); }

void TORVMain::SetDefaultServingSize1Click() {
  try {
    ZdIniFile* qdd = context_.GetDictionary();
    if (!qdd)
      return;
    ZdIniFile scratch;
    CopyIniSections(qdd, &scratch);
    formSizeDefault->EditSizeDefault(&scratch, context_.GetDatabaseCounts().servingSizes);
    // The copy goes back only when OK was pressed and the dialog reports changes; the list is not
    // reloaded.
    if (formSizeDefault->ShowModal() == mrOk && formSizeDefault->MadeChanges())
      CopyIniSections(&scratch, qdd);
    SetCaption();
  } catch (ZdException& e) {
    ShowError(e, "SetDefaultServingSize1Click()");
  }
}

void TORVMain::menuRemoveSizeClick() {
  ZdIniFile* qdd = context_.GetDictionary();
  if (!qdd)
    return;
  Application->SetTitle("Quenda Data Dictionary");
  // The dialog changes the dictionary itself, all at once or not at all.
  formServSizeRemove->SetQDD(qdd);
  // The list is reloaded only on OK.
  if (formServSizeRemove->ShowModal() == mrOk)
    LoadVarList();
}

void TORVMain::ShowErrorBox(const ZdException& e) {
  orvShowFailure(e);
}

void TORVMain::NotAvailable() {
  Application->MessageBox("This command is not available in this version of the Data Dictionary Editor.",
                          "Data Dictionary Editor", orvButtons::OK, orvIcon::Information);
}

bool TORVMain::CheckIfNeedSave() {
  try {
    return context_.CheckIfNeedSave();
  } catch (ZdException& e) {
    // A save that failed keeps the window and the changes.
    ShowError(e, "FormCloseQuery()");
    // Returning false keeps the window open.
    return false;
  }
}

// Here save points to one of the context's save methods. A thrown save counts as not saved, and
// either way the caption is refreshed.
bool TORVMain::Save(bool (TEditorContext::*save)(), const char* handler) {
  bool saved = false;
  try {
    saved = (context_.*save)();
  } catch (ZdException& e) {
    ShowError(e, handler);
  }
  SetCaption();
  return saved;
}

bool TORVMain::SaveQDDFile() { return Save(&TEditorContext::SaveQDDFile, "menuSaveClick()"); }

bool TORVMain::SaveQDDFileAs() { return Save(&TEditorContext::SaveQDDFileAs, "menuSaveAsClick()"); }

void TORVMain::menuSaveClick() { SaveQDDFile(); }

void TORVMain::menuSaveAsClick() { SaveQDDFileAs(); }

void TORVMain::sbVerifyClick() {
  try {
    // The context asks for the exclude option through this callback; false tells it Cancel was
    // pressed, while any other close still returns the option chosen.
    context_.CreateVerifyReport([this](char& option) {
      TformWarning options(this);
      options.ShowModal();
      if (options.IsCancelled())
        return false;
      option = options.GetExcludeOption();
      Application->SetTitle("ORV");
      return true;
    });
  } catch (ZdException& e) {
    ShowError(e, "sbVerifyClick()");
  }
  SetCaption();
}

void TORVMain::menuExitClick() { Close(); }

void TORVMain::menuContentsClick() { Corvane_Help(this, "Dictionary_Editor"); }

void TORVMain::menuUsingHelpClick() { Corvane_Help(this, "How_To_Use_This_Help_System"); }

void TORVMain::menuAboutClick() {
  TformAbout about(this);
  about.ShowModal();
}

void TORVMain::menuSeasonFormatClick() {
  // The dialog works on the dictionary itself and shows its own errors.
  formSeason_->ShowModal();
  SetCaption();
}

void TORVMain::menuPageLayoutClick() {
  try {
    ZdIniFile scratch;
    // The Settings menu holding this item is disabled while no dictionary is open.
    CopyIniSections(context_.GetDictionary(), &scratch);
    formPageManager_->EditPageSection(&scratch);
    // The copy goes back only on OK with changes reported.
    if (formPageManager_->ShowModal() == mrOk && formPageManager_->Changed())
      CopyIniSections(&scratch, context_.GetDictionary());
  } catch (ZdException& e) {
    ShowError(e, "menuPageLayoutClick()");
  }
  SetCaption();
}

void TORVMain::Age1Click() {
  try {
    ZdIniFile* qdd = context_.GetDictionary();
    if (!qdd)
      return;
    // The age is edited out of a scratch copy and put back by OK, as when its row is edited.
    const bool hasAge = qdd->FindFirstSection("Description", "Age") != nullptr;
    const auto edit = hasAge ? std::make_unique<TScratchEdit>(*qdd, "Age", true) : std::make_unique<TScratchEdit>(*qdd);
    if (hasAge)
      formOPAge->LoadAge(edit->Section(), &edit->Scratch());
    else
      formOPAge->SetFile(&edit->Scratch());
    formOPAge->SetAgeGroups(context_.GetDatabaseCounts().ageGroups);
    // Only on OK with a change is the edit put back through the context and the list reloaded.
    if (formOPAge->ShowModal() == mrOk && formOPAge->Changed()) {
      edit->PutInPlace(context_);
      LoadVarList();
    }
  } catch (ZdException& e) {
    ShowError(e, "Age1Click()");
  }
  SetCaption();
}

void TORVMain::menuSexClick() {
  try {
    ZdIniFile* qdd = context_.GetDictionary();
    if (!qdd)
      return;
    const TDatabaseCounts& counts = context_.GetDatabaseCounts();
    // The default alone is set in the dictionary itself.
    TformDefSex dialog(this, qdd, counts.sexGroups, counts.firstSexCode);
    // The result is not used, because the dialog writes the default itself.
    dialog.ShowModal();
  } catch (ZdException& e) {
    ShowError(e, "menuSexClick()");
  }
  SetCaption();
}

void TORVMain::ShowKeyHelp(int code) {
  // A code with no keyword shows nothing; a keyword with no topic found in the help folder is used
  // as the topic itself.
  const char* keyword = opHelpKeyword(code);
  if (!keyword)
    return;
  ZdString topic;
  if (!opFindHelpTopic(Corvane_HelpFolder().c_str(), keyword, topic))
    topic = keyword;
  Corvane_Help(this, topic);
}

// ------------------------------------------------------------------------------------ variable commands

std::vector<TVarRow> TORVMain::SelectedRows() const {
  std::vector<TVarRow> rows;
  for (int i = 0; i < listVariables->Count(); ++i) {
    const TListItem* item = listVariables->Item(i);
    if (!item->Selected())
      continue;
    TVarRow row;
    // Rebuilt from the list item's caption and sub-items rather than from the context's rows.
    row.caption = item->Caption().c_str();
    row.columns = item->SubItem(0).c_str();
    row.typeText = item->SubItem(1).c_str();
    // A missing or non-numeric code counts as -1.
    const std::string code = item->SubItem(2);
    // An empty code, one longer than four characters, or one refused by IsAllDigits gives -1; four
    // characters at most keep the value within int16_t.
    row.variableType = static_cast<int16_t>(!code.empty() && code.size() <= 4 && IsAllDigits(code.c_str(), false)
                                                ? std::atoi(code.c_str())
                                                : -1);
    row.data = static_cast<int32_t>(item->Data());
    rows.push_back(std::move(row));
  }
  return rows;
}

opDialogForms TORVMain::DialogForms() {
  return {.context = &context_,
          .age = formOPAge,
          .date = formOPDate,
          .sex = formSex,
          .respondent = formRespondent,
          .otherQuest = formOtherQuest,
          .supplement = formSupplement,
          .foodQuest = formFoodQuest_};
}

opDialogEnd TORVMain::RunVariableDialog(const opDialogCall& call) {
  const opDialogOpener open = opFindDialogOpener(call.dialog);
  // A dialog kind with no opener shows the not-available notice and returns a default opDialogEnd.
  if (!open) {
    NotAvailable();
    return opDialogEnd();
  }
  // The opener gets the context and every variable dialog this window made.
  return open(DialogForms(), call);
}

void TORVMain::pbAddVarClick() {
  if (!context_.GetDictionary())
    return;
  addField_->ShowModal();
  SetCaption();
}

void TORVMain::EditVariable() {
  try {
    const TListItem* item = listVariables->Selected();
    std::string description;
    int32_t variableType = -1;
    // With no selected item, opEditVariable gets a null description and type -1.
    if (item) {
      description = item->Caption();
      const std::string code = item->SubItem(2);
      if (!code.empty() && code.size() <= 4 && IsAllDigits(code.c_str(), false))
        variableType = std::atoi(code.c_str());
    }
    opEditVariable(context_, item ? description.c_str() : nullptr, variableType,
                   [this](const opDialogCall& call) { return RunVariableDialog(call); });
  } catch (ZdException& e) {
    // Shows the failure without adding a handler to the call path.
    ShowErrorBox(e);
  }
  SetCaption();
}

void TORVMain::pbRemoveVarClick() {
  // With nothing selected, only a notice is shown.
  if (listVariables->SelCount() == 0) {
    Application->MessageBox("Please select the item(s) to be removed.", "Notice", orvButtons::OK,
                            orvIcon::Information);
    return;
  }
  RemoveVariables();
}

void TORVMain::listVariablesKeyDown(int& key) {
  if (key == TKeys::F1) {
    ShowKeyHelp(3);
    key = 0;
  } else if (key == TKeys::Delete) {
    // Delete removes only when the Remove button is enabled, and the key is consumed either way.
    if (pbRemoveVar->isEnabled())
      RemoveVariables();
    key = 0;
  }
}

void TORVMain::RemoveVariables() {
  try {
    const std::vector<TVarRow> rows = SelectedRows();
    // Respondent ID is never removed: its row is deselected at once.
    for (int i = 0; i < listVariables->Count(); ++i) {
      TListItem* item = listVariables->Item(i);
      // Matched on the type text shown in the list's third column.
      if (item->Selected() && item->SubItem(1) == "Respondent ID")
        item->SetSelected(false);
    }
    opRemoveVariables(context_, rows);
  } catch (ZdException& e) {
    ShowErrorBox(e);
  }
  SetCaption();
}

void TORVMain::pbMoveVariableClick() {
  try {
    opMoveBlock block;
    // Fills block from the selected rows; a false result ends the command with no dialog.
    if (!opCheckMoveSelection(context_, SelectedRows(), block))
      return;
    TformMoveVariable dialog(this, context_, block.last, block.first);
    dialog.SetLeft(Left() + 100);
    dialog.SetTop(Top() + 150);
    if (dialog.ShowModal() != mrOk)
      return;
    // The block moves to the start the dialog returns, only after OK.
    opMoveVariables(context_, block, dialog.GetNewStart());
  } catch (ZdException& e) {
    ShowErrorBox(e);
  }
  SetCaption();
}

void TORVMain::pbInsertColClick() {
  if (!context_.GetDictionary())
    return;
  // The dialog was made once with this window and is reused on each press.
  insertColumns_->ShowModal();
  SetCaption();
}
