/*
 * Runs the database editor's main window. It builds the menu, toolbar, two lists and merge buttons
 * in code, and keeps the open database as a working copy alongside a recent-files list. Every load
 * (open, recent file, reload after a merge) goes through LoadControls, which blocks a second load,
 * shows the loading dialog and a busy cursor, and refills lists_; FillLists then copies lists_
 * into the views. Commands catch ZdException and report it through ShowFailure, which clears the
 * window when no database stays open. The window geometry and the recent list are read at start
 * and written on destruction.
 */
#include "dbMain.h"

#include <algorithm>
#include <QScrollBar>
#include <climits>

#include "ZdException.h"
#include "ZdString.h"
#include "dbAbout.h"
#include "dbBusy.h"
#include "dbDefineFood.h"
#include "dbNutrient.h"
#include "dbPreferences.h"
#include "dbUtil.h"
#include "dbWelcome.h"
#include "dbWindowHelpers.h"
#include "oploadcsv.h"
#include "orvProgress.h"
#include "orvUtil.h"
#include "quAbout.h"
#include "quHelp.h"
#include "quRegistry.h"

namespace ostrel {

namespace {

constexpr const char* kClass = "TformMain";

// The smallest window in which both lists and their buttons still show.
constexpr int kMinimumWidth = 420;
constexpr int kMinimumHeight = 300;

// The loading dialog as the progress of a load: made and shown (blocking every other window of the
// program) when the reading starts, its bar following the records; pending events are handled after each
// record, so that its picture moves.
class LoadingProgress : public orvProgressSink {
public:
  LoadingProgress(QWidget* owner, std::string path) : owner_(owner), path_(std::move(path)) {}
  ~LoadingProgress() override { Close(); }
  LoadingProgress(const LoadingProgress&) = delete;
  LoadingProgress& operator=(const LoadingProgress&) = delete;

  void SetRange(int64_t, int64_t maximum) override {
    // The dialog is made on the first SetRange, so a load that fails before reading any records
    // never shows it.
    Open();
    // The dialog takes a 32-bit count, so the maximum is clamped to 0..INT32_MAX.
    dialog_->SetRecordCount(static_cast<int32_t>(std::clamp<int64_t>(maximum, 0, INT32_MAX)));
    position_ = 0;
  }
  void SetPosition(int64_t position) override {
    position_ = position;
    // Until the dialog exists, a position is only remembered.
    if (dialog_) dialog_->PBarLoading->SetPosition(position);
  }
  int64_t GetPosition() const override { return position_; }
  void SetStatusText(const char*) override {}
  // IsRunning always answers true: this sink gives no way to stop a load.
  bool IsRunning() const override { return true; }
  void ProcessMessages() override { Application->ProcessMessages(); }

  // Out of the way of a box that says what went wrong.
  void Hide() {
    if (dialog_) dialog_->Hide();
  }

private:
  void Open() {
    if (dialog_) return;
    dialog_ = new TformLoadCSV(owner_, 0, path_.c_str());
    dialog_->ShowApplicationModal();
    dialog_->Timer1->SetEnabled(true);
  }
  void Close() {
    if (!dialog_) return;
    dialog_->Timer1->SetEnabled(false);
    delete dialog_;
    dialog_ = nullptr;
    // The keyboard goes back to the window the load was for, as a desktop does not always hand it back
    // when a window that held it goes away.
    if (owner_->isVisible()) owner_->activateWindow();
  }

  QWidget* owner_;
  std::string path_;
  TformLoadCSV* dialog_ = nullptr;
  int64_t position_ = 0;
};

// A recent item's caption with the path's own '&' shown as it is, not taken for an access key.
std::string RecentCaption(const std::string& caption) {
  // Everything up to and including the first blank is kept as it is, so the item's own access-key
  // prefix still works. Each later '&' is doubled, so "&2 /home/R&D/food.db" becomes "&2
  // /home/R&&D/food.db".
  const size_t blank = caption.find(' ');
  // A caption without a blank is returned unchanged.
  if (blank == std::string::npos) return caption;
  std::string shown = caption.substr(0, blank + 1);
  for (size_t i = blank + 1; i < caption.size(); ++i) {
    shown += caption[i];
    if (caption[i] == '&') shown += '&';
  }
  return shown;
}

}  // namespace

TformMain::TformMain(QWidget* owner) : TForm(owner, "formMain", kOstrelCaption, 600, 440) {
  ZdTraced("TformMain()", kClass, [&] {
    Build();
    // Init runs after Build because it clears and sets controls that Build made.
    ZdTraced("Init()", kClass, [&] { Init(); });
  });
}

TformMain::~TformMain() {
  // Errors during destruction are dropped: the program is ending.
  try {
    // Each step has its own try, so a failed size save still lets the recent list be written.
    SaveWinSize();
  } catch (...) {
  }
  try {
    WriteRegistry();
  } catch (...) {
  }
}

// ---------------------------------------------------------------------------------------------------
// The window

void TformMain::Build() {
  setMinimumSize(kMinimumWidth, kMinimumHeight);
  BuildMenu();

  ToolBar1 = new TToolBar("ToolBar1", this, QRect(0, 0, 600, 29));
  sbToolOpen = new TToolButton("sbToolOpen", ToolBar1, "Open");
  sbToolOpen->SetAction(FileOpen1);
  sbToolOpen->SetCaption("Open");
  sbToolSave = new TToolButton("sbToolSave", ToolBar1, "Save");
  sbToolSave->SetAction(FileSave1);
  sbToolSave->SetCaption("Save");
  ToolBar1->AddDivider();
  sbToolHelp = new TToolButton("sbToolHelp", ToolBar1, "Help");
  sbToolHelp->SetAction(HelpContents);
  sbToolHelp->SetCaption("Help");

  labFoods = new TLabel("labFoods", this, QRect(8, 36, 300, 16), "Current Food List:");
  listFoods = new TListView("listFoods", this, QRect(8, 54, 352, 330));
  listFoods->AddColumn("Food ID", 70);
  listFoods->AddColumn("Food Name", 260);
  labNutrients = new TLabel("labNutrients", this, QRect(368, 36, 224, 16), "Current Set of Nutrients:");
  listNutrients = new TListView("listNutrients", this, QRect(368, 54, 224, 330));
  listNutrients->AddColumn("Sequence", 74);
  listNutrients->AddColumn("Nutrient Name", 140);
  for (TListView* list : {listFoods, listNutrients}) {
    list->SetReadOnly(true);
    list->SetRowSelect(true);
  }
  pbAddFood = new TButton("pbAddFood", this, QRect(8, 390, 110, 26), kDbAddFoodCaption);
  pbAddFood->SetHint("Add Food|Add new foods from a gram weight file and a nutrient file");
  pbAddNutrient = new TButton("pbAddNutrient", this, QRect(368, 390, 110, 26), "Add or Modify");
  pbAddNutrient->SetHint("Add or Modify|Add nutrients or update nutrient values from a nutrient file");
  pbAddFood->OnClick = [this] { pbAddFoodClick(); };
  pbAddNutrient->OnClick = [this] { pbAddNutrientClick(); };
  listFoods->OnKeyDown = [this](int& key) { MyKeyDown(key); };
  listNutrients->OnKeyDown = [this](int& key) { MyKeyDown(key); };
  pbAddFood->OnKeyDown = [this](int& key) { MyKeyDown(key); };
  pbAddNutrient->OnKeyDown = [this](int& key) { MyKeyDown(key); };

  StatusBar1 = new TStatusBar("StatusBar1", this);
  SetStatusBar(StatusBar1);

  formWelcome = new TformWelcome(this);
  formAbout = new TformAbout(this);

  OnActivate = [this] { FormActivate(); };
  OnCloseQuery = [this](bool& canClose) { FormCloseQuery(canClose); };
  // shown_ marks the first show; after it, SaveWinSize subtracts the menu bar's height.
  OnShow = [this] {
    shown_ = true;
    LayOut();
  };
  OnResize = [this](int, int) { LayOut(); };
  // Laying out once here gives the controls positions before the first show or resize.
  LayOut();
}

void TformMain::BuildMenu() {
  ActionList1 = new TActionList("ActionList1", this);
  FileOpen1 = new TAction("FileOpen1", ActionList1, "&Open...", "Ctrl+O", "Open|Open a file");
  FileSave1 = new TAction("FileSave1", ActionList1, "&Save", "Ctrl+S", "Save|Save current file");
  FileSaveAs1 = new TAction("FileSaveAs1", ActionList1, "Save &As...", "", "Save As|Save current file with different name");
  FileExit1 = new TAction("FileExit1", ActionList1, "E&xit", "", "Exit|Exit application");
  HelpAbout1 = new TAction("HelpAbout1", ActionList1, "&About Quenda Database Utility...");
  HelpContents = new TAction("HelpContents", ActionList1, "Help", "", "Help|Contents of the help pages");
  FileOpen1->OnExecute = [this] { FileOpen1Execute(); };
  FileSave1->OnExecute = [this] { FileSave1Execute(); };
  FileSaveAs1->OnExecute = [this] { FileSaveAs1Execute(); };
  FileExit1->OnExecute = [this] { FileExit1Execute(); };
  HelpAbout1->OnExecute = [this] { HelpAbout1Execute(); };
  HelpContents->OnExecute = [this] { HelpContentsExecute(); };

  MainMenu1 = new TMainMenu("MainMenu1", this);
  mnuFile = new TMenuItem("mnuFile", MainMenu1, "&File");
  mnuFile->OnClick = [this] { mnuFileClick(); };
  mnuFileOpen = new TMenuItem("mnuFileOpen", mnuFile, "");
  mnuFileOpen->SetAction(FileOpen1);
  mnuFileClose = new TMenuItem("mnuFileClose", mnuFile, "&Close");
  mnuFileClose->SetHint("Close|Close the current database");
  mnuFileClose->OnClick = [this] { mnuFileCloseClick(); };
  new TMenuItem("N1", mnuFile, "-");
  mnuFileSave = new TMenuItem("mnuFileSave", mnuFile, "");
  mnuFileSave->SetAction(FileSave1);
  mnuFileSaveAs = new TMenuItem("mnuFileSaveAs", mnuFile, "");
  mnuFileSaveAs->SetAction(FileSaveAs1);
  new TMenuItem("N2", mnuFile, "-");
  mnuPreferences = new TMenuItem("mnuPreferences", mnuFile, "&Preferences");
  mnuPreferences->SetHint("Preferences|Default folder and welcome window");
  mnuPreferences->OnClick = [this] { mnuPreferencesClick(); };
  mnuMRUSep = new TMenuItem("mnuMRUSep", mnuFile, "-");
  mnuMRUSep->SetVisible(false);
  // The recent items are made in menu order right after the hidden separator, so MRUClick can turn
  // an item's position relative to MRU1 into a list index.
  TMenuItem** recent[] = {&MRU1, &MRU2, &MRU3, &MRU4, &MRU5};
  for (int i = 0; i < dbMRUList::kSize; ++i) {
    TMenuItem* item = new TMenuItem(("MRU" + std::to_string(i + 1)).c_str(), mnuFile, "");
    item->SetVisible(false);
    // item is captured by value, so each handler knows which recent entry was clicked.
    item->OnClick = [this, item] { MRUClick(item); };
    *recent[i] = item;
  }
  new TMenuItem("N3", mnuFile, "-");
  mnuFileExit = new TMenuItem("mnuFileExit", mnuFile, "");
  mnuFileExit->SetAction(FileExit1);

  mnuHelp = new TMenuItem("mnuHelp", MainMenu1, "&Help");
  ContentsandIndex1 = new TMenuItem("ContentsandIndex1", mnuHelp, "Contents and Index");
  ContentsandIndex1->OnClick = [this] { ContentsandIndex1Click(); };
  GettingHelp1 = new TMenuItem("GettingHelp1", mnuHelp, "Getting Help");
  GettingHelp1->OnClick = [this] { GettingHelp1Click(); };
  new TMenuItem("N4", mnuHelp, "-");
  ORVontheWeb1 = new TMenuItem("ORVontheWeb1", mnuHelp, "ORV on the Web");
  ORVHomePage1 = new TMenuItem("ORVHomePage1", ORVontheWeb1, "ORV Home Page");
  ORVHomePage1->OnClick = [this] { ORVHomePage1Click(); };
  FrequentlyAskedQuestions1 = new TMenuItem("FrequentlyAskedQuestions1", ORVontheWeb1, "Frequently Asked Questions");
  FrequentlyAskedQuestions1->OnClick = [this] { FrequentlyAskedQuestions1Click(); };
  new TMenuItem("N5", mnuHelp, "-");
  mnuHelpAbout = new TMenuItem("mnuHelpAbout", mnuHelp, "");
  mnuHelpAbout->SetAction(HelpAbout1);
  // The questionnaire family's web pages have no address yet that would open anything but a placeholder.
  for (TMenuItem* item : {ORVontheWeb1, ORVHomePage1, FrequentlyAskedQuestions1}) item->SetEnabled(false);
}

void TformMain::LayOut() {
  constexpr int kMargin = 8;
  constexpr int kGap = 8;
  const int width = ClientWidth();
  const int height = ClientHeight();
  ToolBar1->resize(width, ToolBar1->height());
  const int statusHeight = StatusBar1->sizeHint().height();
  StatusBar1->setGeometry(0, height - statusHeight, width, statusHeight);

  const int labelTop = ToolBar1->y() + ToolBar1->height() + 7;
  const int listTop = labelTop + labFoods->height() + 2;
  const int buttonHeight = pbAddFood->height();
  // The buttons sit a gap above the status bar but never closer than 40 pixels below the lists'
  // top, so a short window keeps a list at least 32 pixels high.
  const int buttonTop = std::max(listTop + 40, height - statusHeight - kGap - buttonHeight);
  const int listHeight = buttonTop - kGap - listTop;
  const int room = std::max(100, width - 2 * kMargin - kGap);
  // The food list gets three fifths of room. A 600-pixel client gives a room of 576: foods 345
  // wide, and nutrients from x 361, 231 wide.
  const int foodsWidth = room * 3 / 5;
  const int nutrientsLeft = kMargin + foodsWidth + kGap;
  const int nutrientsWidth = room - foodsWidth;

  labFoods->setGeometry(kMargin, labelTop, foodsWidth, labFoods->height());
  listFoods->setGeometry(kMargin, listTop, foodsWidth, listHeight);
  pbAddFood->move(kMargin, buttonTop);
  labNutrients->setGeometry(nutrientsLeft, labelTop, nutrientsWidth, labNutrients->height());
  listNutrients->setGeometry(nutrientsLeft, listTop, nutrientsWidth, listHeight);
  pbAddNutrient->move(nutrientsLeft, buttonTop);
  // The name columns take what the number columns leave.
  const int frame = 4 + listFoods->verticalScrollBar()->sizeHint().width();
  // frame allows for the border and a vertical scroll bar; the name columns keep at least 120 and
  // 100 pixels when the window is narrow.
  listFoods->Column(1)->SetWidth(std::max(120, foodsWidth - listFoods->Column(0)->Width() - frame));
  listNutrients->Column(1)->SetWidth(std::max(100, nutrientsWidth - listNutrients->Column(0)->Width() - frame));
}

// ---------------------------------------------------------------------------------------------------
// State

void TformMain::Init() {
  Corvane_LoadHelp(false);
  ClearForm();
  SetupRegistry();
  GetDefaultDirectories();
  RestoreWinSize();
}

void TformMain::ClearForm() {
  ZdTraced("Init()", kClass, [&] {
    listFoods->Clear();
    listNutrients->Clear();
    lists_.foods.clear();
    lists_.nutrients.clear();
    pbAddFood->setEnabled(false);
    pbAddNutrient->setEnabled(false);
    mnuFileClose->SetEnabled(false);
    FileSaveAs1->SetEnabled(false);
    // Closing the working copy and marking it saved means a cleared window never asks about
    // saving.
    copy_.Close();
    SetSaved(true);
    SetCaption();
  });
}

void TformMain::SetSaved(bool saved) {
  copy_.SetSaved(saved);
  // Save is enabled only while there are unsaved changes.
  FileSave1->SetEnabled(!saved);
}

void TformMain::SetCaption() {
  ZdTraced("SetCaption", kClass, [&] { TForm::SetCaption(dbCaption(copy_.GetDatabaseName()).c_str()); });
}

void TformMain::SetupRegistry() { mru_.Load(kOstrelRegKey); }

void TformMain::WriteRegistry() { mru_.Save(kOstrelRegKey); }

void TformMain::GetDefaultDirectories() {
  ZdString program;
  // The default folder for pickers is derived from the program's own folder.
  defaultDir_ = dbDefaultFolder(GetEXEDirectory(program).GetCString());
}

void TformMain::RestoreWinSize() {
  bool maximized = false;
  int32_t x = 0;
  int32_t y = 0;
  int32_t w = width();
  int32_t h = height();
  if (GetWinSize(maximized, x, y, w, h, kOstrelRegKey)) {
    // The normal geometry first, so that leaving the maximised state gives it back.
    SetLeft(x);
    SetTop(y);
    // Saved sizes below the minimum are raised to it.
    resize(std::max(w, kMinimumWidth), std::max(h, kMinimumHeight));
    startMaximized_ = maximized;
    if (maximized) setWindowState(windowState() | Qt::WindowMaximized);
    return;
  }
  // Without saved geometry, the window moves to the corner and its size is written at once, so the
  // next start finds an entry.
  SetLeft(0);
  SetTop(0);
  if (!isMinimized()) ::SaveWinSize(false, 0, 0, width(), height(), kOstrelRegKey);
}

void TformMain::SaveWinSize() {
  // A minimised window's geometry is not stored, so the last normal one is kept.
  if (isMinimized()) return;
  // The menu bar is added to the window's height when it is first shown; the stored height leaves it out,
  // as the height restored at the next start does.
  const int bar = shown_ ? MainMenu1->height() : 0;
  ::SaveWinSize(isMaximized(), Left(), Top(), width(), height() - bar, kOstrelRegKey);
}

void TformMain::ShowFailure(ZdException& e, const char* label) {
  ostrel::ShowFailure(e, label, kClass);
  // A failed open leaves nothing half open.
  if (!copy_.IsOpen()) {
    // A failure while clearing is dropped, so the handler that reported the first error does not
    // throw.
    try {
      ClearForm();
    } catch (ZdException&) {
    }
  }
}

// ---------------------------------------------------------------------------------------------------
// Loading

bool TformMain::LoadControls(const char* path,
                             const std::function<bool(dbDatabaseLists&, orvProgressSink*)>& load) {
  // One load at a time: while the loading dialog handles pending events, no command starts another.
  if (loading_) return false;
  // Done resets loading_ on every way out of this function, including an exception from load.
  loading_ = true;
  struct Done {
    bool& loading;
    ~Done() { loading = false; }
  } done{loading_};
  listFoods->Clear();
  listNutrients->Clear();
  // progress is declared before busy, so busy goes first, putting back the earlier services and
  // the pointer, and the loading dialog closes after. The hook hides that dialog before any box or
  // picker.
  LoadingProgress progress(this, path ? path : "");
  dbBusyCursor busy([&progress] { progress.Hide(); });
  return load(lists_, &progress);
}

void TformMain::FillLists() {
  for (TListView* list : {listFoods, listNutrients}) {
    // Updates are switched off while the rows are added and then back on, so each view repaints
    // once.
    list->setUpdatesEnabled(false);
    list->Clear();
  }
  for (const dbFoodRow& row : lists_.foods) {
    TListItem* item = listFoods->AddItem();
    item->SetCaption(row.foodID.c_str());
    item->AddSubItem(row.name.c_str());
  }
  for (const dbNutrientRow& row : lists_.nutrients) {
    TListItem* item = listNutrients->AddItem();
    item->SetCaption(row.sequence.c_str());
    item->AddSubItem(row.name.c_str());
  }
  for (TListView* list : {listFoods, listNutrients}) list->setUpdatesEnabled(true);
}

void TformMain::Opened() {
  FillLists();
  pbAddFood->setEnabled(true);
  pbAddNutrient->setEnabled(true);
  SetSaved(true);
  SetCaption();
  mnuFileClose->SetEnabled(true);
  FileSaveAs1->SetEnabled(true);
}

// ---------------------------------------------------------------------------------------------------
// Commands

void TformMain::FileOpen1Execute() {
  // The loading dialog handles pending events, so this command can arrive during a load; it is
  // then ignored.
  if (loading_) return;
  try {
    if (!CheckToSave(copy_, mru_)) return;
    std::string path;
    // A cancelled picker or an empty path changes nothing; the form is cleared only after a file
    // is chosen.
    if (!orvGetWindowServices().PickOpenFile(dbOpenDialog(defaultDir_.c_str()), path) || path.empty()) return;
    ClearForm();
    const bool loaded = LoadControls(path.c_str(), [&](dbDatabaseLists& lists, orvProgressSink* progress) {
      return dbOpenTellingRefusals(path, [&] { return dbOpenDatabase(copy_, mru_, path.c_str(), lists, progress); });
    });
    // A failed load clears the form again, so no partly filled window remains.
    if (loaded)
      Opened();
    else
      ClearForm();
  } catch (ZdException& e) {
    ShowFailure(e, "FileOpen1Execute()");
  }
}

void TformMain::MRUClick(TMenuItem* item) {
  if (loading_ || !item) return;
  try {
    // index is the item's offset from MRU1 in the File menu; anything outside 0..kSize-1 is
    // ignored.
    const int index = item->MenuIndex() - MRU1->MenuIndex();
    if (index < 0 || index >= dbMRUList::kSize) return;
    if (!CheckToSave(copy_, mru_)) return;
    const std::string path = mru_.Get(index);
    const bool loaded = LoadControls(path.c_str(), [&](dbDatabaseLists& lists, orvProgressSink* progress) {
      return dbOpenTellingRefusals(path, [&] { return dbOpenRecent(copy_, mru_, index, lists, progress); });
    });
    if (loaded) {
      Opened();
    } else if (!copy_.IsOpen()) {
      // The file was there but is no foods database; a file that is gone leaves the window as it was.
      ClearForm();
    } else {
      // The earlier database is still open, so the views that LoadControls emptied are filled
      // again from lists_.
      FillLists();
    }
  } catch (ZdException& e) {
    ShowFailure(e, "MRUClick()");
  }
}

void TformMain::SaveWith(bool (*save)(dbWorkingCopy&, dbMRUList&), const char* label) {
  // A save needs an open database and no load running.
  if (loading_ || !copy_.IsOpen()) return;
  try {
    // The window is marked saved only when the save reports success, so a declined Save As leaves
    // the changes marked unsaved.
    if (save(copy_, mru_)) {
      SetSaved(true);
      SetCaption();
    }
  } catch (ZdException& e) {
    ShowFailure(e, label);
  }
}

void TformMain::FileSave1Execute() { SaveWith(dbSave, "FileSave1Execute()"); }

// Save As's failures are reported under Save's handler line, as they always were.
void TformMain::FileSaveAs1Execute() { SaveWith(MySaveAs, "FileSave1Execute()"); }

void TformMain::mnuFileCloseClick() {
  if (loading_) return;
  try {
    if (CheckToSave(copy_, mru_)) ClearForm();
  } catch (ZdException& e) {
    ShowFailure(e, "mnuFileCloseClick");
  }
}

// close() goes through FormCloseQuery, where unsaved changes are asked about.
void TformMain::FileExit1Execute() { close(); }

void TformMain::FormCloseQuery(bool& canClose) {
  if (loading_) {
    // The window cannot close while a load runs.
    canClose = false;
    return;
  }
  try {
    canClose = CheckToSave(copy_, mru_);
  } catch (ZdException& e) {
    // The changes are not lost: the window stays.
    canClose = false;
    ShowFailure(e, "FileExit1Execute");
  }
}

void TformMain::FormActivate() {
  // The welcome window tells the user to open a database. An activation during a load waits for its end;
  // the first one that finds a database open (the desktop may first activate the window when a File > Open
  // made before has loaded, as the load gives the keyboard back to it) has nothing to tell.
  if (!firstActivation_ || loading_) return;
  // The flag is cleared only by an activation outside a load, so the welcome window is offered at
  // most once.
  firstActivation_ = false;
  if (!copy_.IsOpen() && WelcomeWanted()) formWelcome->ShowModal();
}

void TformMain::mnuFileClick() {
  const std::vector<std::string> captions = mru_.MenuCaptions();
  TMenuItem* items[] = {MRU1, MRU2, MRU3, MRU4, MRU5};
  // Items beyond the number of recent files are hidden, and the separator shows only when there is
  // at least one.
  for (size_t i = 0; i < std::size(items); ++i) {
    if (i < captions.size()) items[i]->SetCaption(RecentCaption(captions[i]).c_str());
    items[i]->SetVisible(i < captions.size());
  }
  mnuMRUSep->SetVisible(!captions.empty());
}

void TformMain::mnuPreferencesClick() {
  if (loading_) return;
  try {
    {
      // The dialog is scoped so that it is gone before the default folder is read again.
      TformPreferences preferences(this);
      preferences.ShowModal();
    }
    GetDefaultDirectories();
  } catch (ZdException& e) {
    ShowFailure(e, "mnuPreferencesClick()");
  }
}

// The files a merge dialog merged into the working copy, kept with their roles: a Save As never lands on one.
static void RememberMerged(dbWorkingCopy& copy, const TformDefineFood& dialog) {
  copy.AddMerged(dialog.ebGramFile->Text().c_str(), "the gram weight file");
  copy.AddMerged(dialog.ebNutrientFile->Text().c_str(), "the nutrient file");
}

static void RememberMerged(dbWorkingCopy& copy, const TformNutrient& dialog) {
  copy.AddMerged(dialog.ebNutrientFile->Text().c_str(), "the nutrient file");
}

template <class Dialog>
void TformMain::RunMergeDialog() {
  bool changed = false;
  {
    // The dialog merges into the working file but names the database's own file in its failures.
    Dialog dialog(this, copy_.GetWorkingName(), copy_.GetDatabaseName());
    // A cancelled dialog returns at once, without a reload.
    if (dialog.ShowModal() != mrOk) return;
    changed = dialog.Changed();
    // Only an OK that changed the database records the merged files.
    if (changed) RememberMerged(copy_, dialog);
  }
  // A merge that stopped on its own message changed nothing, and the database stays saved.
  if (changed) SetSaved(false);
  const std::string working = copy_.GetWorkingName().GetCString();
  const std::string name = copy_.GetDatabaseName().GetCString();
  const bool loaded = LoadControls(working.c_str(), [&](dbDatabaseLists& lists, orvProgressSink* progress) {
    return dbLoadLists(working.c_str(), name.c_str(), lists, progress);
  });
  // The lists are refilled even when the reload failed, and the merge buttons are enabled only if
  // it succeeded.
  FillLists();
  pbAddFood->setEnabled(loaded);
  pbAddNutrient->setEnabled(loaded);
}

void TformMain::pbAddFoodClick() {
  if (loading_ || !copy_.IsOpen()) return;
  try {
    RunMergeDialog<TformDefineFood>();
  } catch (ZdException& e) {
    ShowFailure(e, "pbAddFoodsClick");
  }
}

void TformMain::pbAddNutrientClick() {
  if (loading_ || !copy_.IsOpen()) return;
  try {
    RunMergeDialog<TformNutrient>();
  } catch (ZdException& e) {
    ShowFailure(e, "pbAddNutrientClick");
  }
}

void TformMain::HelpAbout1Execute() { formAbout->ShowModal(); }

void TformMain::HelpContentsExecute() {
  try {
    Corvane_Help(this, "introduction");
  } catch (ZdException& e) {
    ShowFailure(e, "HelpContentsExecute()");
  }
}

void TformMain::GettingHelp1Click() {
  try {
    Corvane_Help(this, "getting_help");
  } catch (ZdException& e) {
    ShowFailure(e, "GettingHelp1Click()");
  }
}

void TformMain::MyKeyDown(int& key) {
  if (key != TKeys::F1) return;
  key = 0;
  try {
    // F1 in the lists or on the merge buttons opens the help page on importing, and key is set to
    // 0 to mark it handled.
    Corvane_Help(this, "importing_data");
  } catch (ZdException& e) {
    ShowFailure(e, "MyKeyDown()");
  }
}

void TformMain::ORVHomePage1Click() { orvOpenLink(kOrvWebSite, kOrvWebSiteFailure); }

void TformMain::FrequentlyAskedQuestions1Click() {
  // The page's address is the site's address with the page part appended.
  const std::string page = std::string(kOrvWebSite) + kOrvFaqPage;
  orvOpenLink(page.c_str(), kOrvWebSiteFailure);
}

}  // namespace ostrel
