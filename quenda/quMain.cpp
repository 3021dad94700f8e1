#include "quMain.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QLineEdit>
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <initializer_list>

#include "QtWindowServices.h"
#include "ZdException.h"
#include "ZdFileName.h"
#include "ZdIO.h"
#include "orvUtil.h"
#include "orvDatabase.h"
#include "orvProgram.h"
#include "orvResults.h"
#include "orvWindowServices.h"
#include "quAbout.h"
#include "quDumpDictionary.h"
#include "quEditorWindow.h"
#include "quExampleSession.h"
#include "quExecute.h"
#include "quHelp.h"
#include "orvquestionnaire.h"
#include "quPreferences.h"
#include "quProgress.h"
#include "quRegistry.h"
#include "quReportOptions.h"
#include "quRunOutputs.h"
#include "quSession.h"
#include "quWelcome.h"

namespace {

constexpr const char* kClass = "TfrmMain";

// The window's boxes that tell of a failure or a refusal all carry the error sign; others name theirs.
orvAnswer Box(const std::string& text, const char* caption, orvIcon icon = orvIcon::Error) {
  return orvGetWindowServices().MessageBox(text.c_str(), caption, orvButtons::OK, icon);
}

// A session file's name as chosen, with ".qus" added to a name typed without an extension (as a save
// dialog's default extension is); a name ending in a bare "." gets "qus".
std::string SessionFileName(const std::string& chosen) {
  const size_t slash = chosen.rfind('/');
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = chosen.rfind('.');
  if (dot == std::string::npos || dot <= base) return chosen + ".qus";
  if (dot + 1 == chosen.size()) return chosen + "qus";
  return chosen;
}

// The folder of a named file, ending with '/'.
std::string FolderOf(const std::string& path) {
  ZdFileName name(path.c_str());
  return name.GetLocation();
}

}  // namespace

TfrmMain::TfrmMain(QWidget* owner)
    : TForm(owner, "frmMain", "Quenda Analysis Session", 583, 504),
      session_(std::make_unique<TorvSession>()),
      checks_(*session_) {
  ZdTraced("TfrmMain()", kClass, [&] {
    Build();
    Init();
  });
  // Exit and the window's close box end the program: settings changed since the last save are offered
  // for saving first, as before opening another session.
  OnCloseQuery = [this](bool& canClose) { canClose = FormCloseQuery(); };
}

TfrmMain::~TfrmMain() {
  // Losing the recent list must not keep the program from closing.
  try {
    WriteRegistry();
  } catch (...) {
  }
}

void TfrmMain::Build() {
  SetBorderStyle(TBorderStyle::Dialog, true);
  SetPosition(TFormPosition::ScreenCenter);
  setWindowFlag(Qt::WindowMinimizeButtonHint, true);

  BuildMenu();

  ToolBar = new TToolBar("ToolBar", this, QRect(0, 0, 583, 29));
  sbNewSession = new TToolButton("sbNewSession", ToolBar, "&New");
  sbNewSession->SetHint("New Session|Create a new analysis session by clearing current settings");
  sbNewSession->OnClick = [this] { FileNew1Execute(); };
  sbOpen = new TToolButton("sbOpen", ToolBar);
  sbOpen->SetAction(FileOpen1);
  sbOpen->SetHint("Open Session|Open an analysis session file");
  sbSaveSession = new TToolButton("sbSaveSession", ToolBar);
  sbSaveSession->SetAction(FileSave1);
  sbSaveSession->SetHint("Save Session|Save current session");
  ToolBar->AddDivider();
  sbExecute = new TToolButton("sbExecute", ToolBar, "Execute");
  sbExecute->SetHint("Execute|Execute session");
  sbExecute->OnClick = [this] { sbExecuteClick(); };
  ToolBar->AddDivider();
  sbDataDictionary = new TToolButton("sbDataDictionary", ToolBar, "Data Dictionary");
  sbDataDictionary->SetHint("Data Dictionary|Edit dictionary that defines the questionnaire data file");
  sbDataDictionary->OnClick = [this] { mnuEditQDDClick(); };
  ToolBar->AddDivider();
  sbHelp = new TToolButton("sbHelp", ToolBar, "Help");
  sbHelp->SetHint("Help|Display context-sensitive help");
  sbHelp->OnClick = [this] { sbHelpClick(); };

  frameQuest = new TGroupBox("frameQuest", this, QRect(8, 34, 567, 168), "Questionnaire Data");
  const struct {
    const char* label;
    const char* edit;
    const char* button;
  } inputs[] = {{"Questionnaire Data File:", "ebQuestFile", "pbQuestBrowse"},
                {"Data Dictionary:", "ebQDDFile", "pbINIBrowse"},
                {"Food and Nutrient Database:", "ebDBFile", "pbDBBrowse"}};
  TEdit* edits[3];
  TButton* buttons[3];
  for (int i = 0; i < 3; ++i) {
    const int y = 20 + 48 * i;
    new TLabel((std::string("lab") + inputs[i].edit).c_str(), frameQuest, QRect(10, y, 300, 16), inputs[i].label);
    edits[i] = new TEdit(inputs[i].edit, frameQuest, QRect(10, y + 18, 460, 24));
    buttons[i] = new TButton(inputs[i].button, frameQuest, QRect(478, y + 17, 80, 26), "Browse...");
  }
  ebQuestFile = edits[0];
  ebQDDFile = edits[1];
  ebDBFile = edits[2];
  pbQuestBrowse = buttons[0];
  pbINIBrowse = buttons[1];
  pbDBBrowse = buttons[2];
  ebQuestFile->OnChange = [this] { ebQuestFileChange(); };
  ebQDDFile->OnChange = [this] { ebQDDFileChange(); };
  ebDBFile->OnChange = [this] { ebDBFileChange(); };
  pbQuestBrowse->OnClick = [this] { pbQuestBrowseClick(); };
  pbINIBrowse->OnClick = [this] { pbINIBrowseClick(); };
  pbDBBrowse->OnClick = [this] { pbDBBrowseClick(); };

  frameOutput = new TGroupBox("frameOutput", this, QRect(8, 208, 567, 76), "Files Always Created by Quenda");
  new TLabel("labResultsFile", frameOutput, QRect(10, 20, 400, 16), "Analysis Results File: (*.results.txt) ");
  // The results name is set only by Save Results As and by loading a session, never by typing.
  panResFile = new TPanel("panResFile", frameOutput, QRect(10, 38, 440, 26));
  panResFile->SetBevel(false);
  ebResultsFile = new TEdit("ebResultsFile", panResFile, QRect(0, 1, 440, 24));
  ebResultsFile->SetReadOnly(true);
  ebResultsFile->SetHint("Results File:  Data file containing average daily intake");
  // Out of the person's reach, but the name reads as text, not as a switched-off control.
  panResFile->SetEnabled(false);
  pbResultsBrowse = new TButton("pbResultsBrowse", frameOutput, QRect(458, 37, 100, 26), "Save Results As...");
  pbResultsBrowse->OnClick = [this] { pbResultsBrowseClick(); };

  GroupBox1 = new TGroupBox("GroupBox1", this, QRect(8, 290, 567, 186), "Optional Output Files:");
  cbReportFile = new TCheckBox("cbReportFile", GroupBox1, QRect(10, 22, 450, 20),
                               "Create File Containing Respondent Reports (*.report.txt)");
  cbReportFile->SetHint("Respondent Reports:  Nutrient data in a report formatted for the respondent");
  pbViewReport = new TButton("pbViewReport", GroupBox1, QRect(478, 19, 80, 26), "View...");
  pbViewReport->setEnabled(false);
  labReport = new TLabel("labReport", GroupBox1, QRect(28, 44, 530, 16), "");
  cbDumpFile = new TCheckBox(
      "cbDumpFile", GroupBox1, QRect(10, 72, 550, 20),
      "Create Detailed Analysis file (one record per respondent, question, and food) (*.detail.txt)");
  cbDumpFile->SetHint("Detailed analysis file:  large file for statistical analysis by person and food");
  labDetail = new TLabel("labDetail", GroupBox1, QRect(28, 94, 530, 16), "");
  cbExclusionFile = new TCheckBox("cbExclusionFile", GroupBox1, QRect(10, 122, 450, 20),
                                  "Create File Containing Excluded Records (*.exclusions.txt)");
  labExclusions = new TLabel("labExclusions", GroupBox1, QRect(28, 144, 530, 16), "");
  // An output's path longer than its line shows both its ends, and whole as the line's tool tip.
  for (TLabel* label : {labReport, labDetail, labExclusions}) label->SetPathEllipsis(true);
  cbReportFile->OnClick = [this] { cbReportFileClick(); };
  cbDumpFile->OnClick = [this] { cbDumpFileClick(); };
  cbExclusionFile->OnClick = [this] { cbExclusionFileClick(); };
  pbViewReport->OnClick = [this] { pbViewReportClick(); };

  StatusBar = new TStatusBar("StatusBar", this);
  SetStatusBar(StatusBar);
  FitCaptions();
  OnActivate = [this] { FormActivate(); };
  checks_.OfferPreferences = [this] { return ShowPreferences() == mrOk; };
}

void TfrmMain::FitCaptions() {
  // The design's sizes suit a small desktop font; with a larger one a caption is never cut: the window
  // grows as wide as the widest option needs, the edits take the room, the buttons keep to the right.
  constexpr int kRightMargin = 9;
  constexpr int kGap = 8;
  for (QWidget* widget : std::initializer_list<QWidget*>{pbResultsBrowse, pbViewReport, cbReportFile, cbDumpFile,
                                                         cbExclusionFile})
    widget->ensurePolished();
  const int resultsButton = std::max(pbResultsBrowse->width(), pbResultsBrowse->sizeHint().width());
  const int group = GroupBox1->width();
  int needed = group;
  for (TCheckBox* box : {cbDumpFile, cbExclusionFile})
    needed = std::max(needed, box->x() + box->sizeHint().width() + kRightMargin);
  needed = std::max(needed, cbReportFile->x() + cbReportFile->sizeHint().width() + kGap + pbViewReport->width() +
                                kRightMargin);
  const int extra = needed - group;
  if (extra > 0) {
    SetClientWidth(width() + extra);
    ToolBar->resize(ToolBar->width() + extra, ToolBar->height());
    for (QWidget* widget : std::initializer_list<QWidget*>{frameQuest, frameOutput, GroupBox1, ebQuestFile, ebQDDFile,
                                                           ebDBFile, labReport, labDetail, labExclusions})
      widget->resize(widget->width() + extra, widget->height());
    for (QWidget* widget : std::initializer_list<QWidget*>{pbQuestBrowse, pbINIBrowse, pbDBBrowse, pbViewReport})
      widget->move(widget->x() + extra, widget->y());
  }
  const int right = GroupBox1->width() - kRightMargin;
  for (TCheckBox* box : {cbDumpFile, cbExclusionFile}) box->resize(right - box->x(), box->height());
  cbReportFile->resize(pbViewReport->x() - kGap - cbReportFile->x(), cbReportFile->height());
  // Save Results As is as wide as its caption; the results edit gives up the room.
  pbResultsBrowse->setGeometry(frameOutput->width() - kRightMargin - resultsButton, pbResultsBrowse->y(),
                               resultsButton, pbResultsBrowse->height());
  panResFile->resize(pbResultsBrowse->x() - kGap - panResFile->x(), panResFile->height());
  ebResultsFile->resize(panResFile->width(), ebResultsFile->height());
}

void TfrmMain::BuildMenu() {
  ActionList1 = new TActionList("ActionList1", this);
  FileOpen1 = new TAction("FileOpen1", ActionList1, "&Open", "Ctrl+O", "Open|Open a file");
  FileSave1 = new TAction("FileSave1", ActionList1, "&Save", "Ctrl+S", "Save|Save current file");
  FileSaveAs1 = new TAction("FileSaveAs1", ActionList1, "Save &As...", "", "Save As|Save current file with different name");
  FileExit1 = new TAction("FileExit1", ActionList1, "E&xit", "", "Exit|Exit application");
  HelpAbout1 = new TAction("HelpAbout1", ActionList1, "&About...");
  EditCut1 = new TAction("EditCut1", ActionList1, "Cu&t", "Ctrl+X", "Cut|Cuts the selection and puts it on the Clipboard");
  EditCopy1 = new TAction("EditCopy1", ActionList1, "&Copy", "Ctrl+C", "Copy|Copies the selection and puts it on the Clipboard");
  EditPaste1 = new TAction("EditPaste1", ActionList1, "&Paste", "Ctrl+V", "Paste|Inserts Clipboard contents");
  FileExit1->OnExecute = [this] { FileExit1Execute(); };
  FileOpen1->OnExecute = [this] { FileOpen1Execute(); };
  FileSave1->OnExecute = [this] { FileSave1Execute(); };
  FileSaveAs1->OnExecute = [this] { FileSaveAs1Execute(); };
  HelpAbout1->OnExecute = [this] { HelpAbout1Execute(); };
  // The standard edit actions work on whichever edit has the focus.
  const auto focusedEdit = [] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()); };
  EditCut1->OnExecute = [focusedEdit] {
    if (QLineEdit* edit = focusedEdit()) edit->cut();
  };
  EditCopy1->OnExecute = [focusedEdit] {
    if (QLineEdit* edit = focusedEdit()) edit->copy();
  };
  EditPaste1->OnExecute = [focusedEdit] {
    if (QLineEdit* edit = focusedEdit()) edit->paste();
  };

  MainMenu1 = new TMainMenu("MainMenu1", this);
  mnuFile = new TMenuItem("mnuFile", MainMenu1, "&File");
  mnuFile->SetHint("File related commands");
  mnuFile->OnClick = [this] { mnuFileClick(); };
  mnuFileClear = new TMenuItem("mnuFileClear", mnuFile, "&Clear Session");
  mnuFileClear->SetHint("New Session|Create a new analysis session by clearing current settings");
  mnuFileClear->OnClick = [this] { FileNew1Execute(); };
  mnuFileOpen = new TMenuItem("mnuFileOpen", mnuFile, "&Open Session...");
  mnuFileOpen->SetAction(FileOpen1);
  mnuFileSave = new TMenuItem("mnuFileSave", mnuFile, "&Save Session");
  mnuFileSave->SetAction(FileSave1);
  mnuFileSaveAs = new TMenuItem("mnuFileSaveAs", mnuFile, "");
  mnuFileSaveAs->SetAction(FileSaveAs1);
  new TMenuItem("N1", mnuFile, "-");
  mnuPreferences = new TMenuItem("mnuPreferences", mnuFile, "&Preferences...");
  mnuPreferences->OnClick = [this] { mnuPreferencesClick(); };
  mnuMRUSep = new TMenuItem("mnuMRUSep", mnuFile, "-");
  mnuMRUSep->SetVisible(false);
  TMenuItem** recent[] = {&MRU1, &MRU2, &MRU3, &MRU4, &MRU5};
  for (int i = 0; i < 5; ++i) {
    *recent[i] = new TMenuItem(("MRU" + std::to_string(i + 1)).c_str(), mnuFile, "");
    (*recent[i])->SetVisible(false);
    (*recent[i])->OnClick = [this, i] { MRUClick(i); };
  }
  new TMenuItem("N2", mnuFile, "-");
  mnuFileExit = new TMenuItem("mnuFileExit", mnuFile, "");
  mnuFileExit->SetAction(FileExit1);

  mnuEdit = new TMenuItem("mnuEdit", MainMenu1, "&Edit");
  mnuEditQDD = new TMenuItem("mnuEditQDD", mnuEdit, "&Data Dictionary");
  mnuEditQDD->OnClick = [this] { mnuEditQDDClick(); };
  mnuOptions = new TMenuItem("mnuOptions", MainMenu1, "&Options");
  mnuReportOptions = new TMenuItem("mnuReportOptions", mnuOptions, "&Report Options...");
  mnuReportOptions->OnClick = [this] { mnuReportOptionsClick(); };
  mnuSession = new TMenuItem("mnuSession", MainMenu1, "&Session");
  mnuExecute = new TMenuItem("mnuExecute", mnuSession, "&Execute...");
  mnuExecute->OnClick = [this] { sbExecuteClick(); };
  mnuHelp = new TMenuItem("mnuHelp", MainMenu1, "&Help");
  mnuHelp->SetHint("Help topics");
  menuHelpContents = new TMenuItem("menuHelpContents", mnuHelp, "&Contents and Index");
  menuHelpContents->OnClick = [this] { menuHelpContentsClick(); };
  new TMenuItem("N3", mnuHelp, "-");
  ORVontheWeb1 = new TMenuItem("ORVontheWeb1", mnuHelp, "&ORV on the Web");
  ORVHomePage1 = new TMenuItem("ORVHomePage1", ORVontheWeb1, "OR&V Home Page");
  ORVHomePage1->OnClick = [this] { ORVHomePage1Click(); };
  FrequentlyAskedQuestions1 = new TMenuItem("FrequentlyAskedQuestions1", ORVontheWeb1, "&Frequently Asked Questions");
  FrequentlyAskedQuestions1->OnClick = [this] { FrequentlyAskedQuestions1Click(); };
  // The questionnaire family has no web site of its own yet: the items stay, switched off, rather than open
  // an address that leads nowhere. The help pages are under Contents and Index.
  for (TMenuItem* item : {ORVontheWeb1, ORVHomePage1, FrequentlyAskedQuestions1}) item->SetEnabled(false);
  new TMenuItem("N4", mnuHelp, "-");
  mnuHelpAbout = new TMenuItem("mnuHelpAbout", mnuHelp, "&About Quenda...");
  mnuHelpAbout->SetAction(HelpAbout1);
}

void TfrmMain::Init() {
  ZdTraced("Init()", kClass, [&] {
    pMRUList.clear();
    bSaved = true;
    Corvane_LoadHelp(false);
    pSession = session_.get();
    SetupRegistry();
    GetDefaultDirectories();
    ZdString exeDir;
    pSession->SetExeDir(GetEXEDirectory(exeDir));
    ZdString recommendations;
    // Preferences refuses to close with OK until a Recommendations INI is named, so each round here is
    // the person's own choice.
    while (!GetRegFileName(recommendations, 3)) {
      Box("You must specify a Recommendations INI File in Preferences", "Error in Preferences");
      if (ShowPreferences() == mrCancel) {
        bTerminated = true;
        return;
      }
    }
    ClearControls();
    panResFile->SetBevel(false);
  });
}

void TfrmMain::GetDefaultDirectories() {
  ZdTraced("GetDefaultDirectories()", kClass, [&] {
    ZdString* folders[] = {&sQuestDir, &sOutputDir, &sSessionDir};
    for (int16_t kind = 0; kind < 3; ++kind)
      if (!GetDefaultDir(kQuendaRegKey, *folders[kind], kind)) GetEXEDirectory(*folders[kind]);
  });
}

void TfrmMain::ClearControls() {
  ZdTraced("ClearControls()", kClass, [&] {
    for (TEdit* edit : {ebQuestFile, ebQDDFile, ebDBFile, ebResultsFile}) edit->SetText("");
    for (TCheckBox* box : {cbReportFile, cbDumpFile, cbExclusionFile}) box->SetChecked(false);
    for (TLabel* label : {labReport, labDetail, labExclusions}) label->SetCaption("");
    pbViewReport->setEnabled(false);
    ZdString name;
    if (GetRegFileName(name, 0)) ebQDDFile->SetText(name.GetCString());
    if (GetRegFileName(name, 2)) ebDBFile->SetText(name.GetCString());
    bSaved = true;
    clearedFromFile_ = *pSession->GetSessFileName() != '\0';
    // The window no longer shows the session its file holds: the title names no file.
    SetCaption();
  });
}

int TfrmMain::ShowPreferences() {
  return ZdTraced("ShowPreferences()", kClass, [&] {
    int result = mrCancel;
    {
      TformPreferences preferences(this);
      result = preferences.ShowModal();
    }
    GetDefaultDirectories();
    return result;
  });
}

void TfrmMain::SetCaption() {
  ZdTraced("SetCaption", kClass, [&] {
    std::string caption("Quenda Analysis Session");
    // A session cleared from its file shows that file's study no more: its name is not shown either.
    const char* name = pSession && !clearedFromFile_ ? pSession->GetSessFileName() : "";
    // The session's name comes first and its folder after, then the program's. Where the title bar has no room
    // for them all, the program's name goes, then the folder is cut in its middle; the session's name is never
    // cut here.
    if (*name) {
      const std::filesystem::path path(name);
      const QString file = QString::fromStdString(path.filename().string());
      const QString folder = QString::fromStdString(path.parent_path().empty() ? "." : path.parent_path().string());
      const QFontMetrics metrics(QApplication::font());
      const int least = metrics.horizontalAdvance(QStringLiteral("/...")) * 2;
      QString fitted;
      for (const QString tail : {QStringLiteral(") - ") + QString::fromStdString(caption), QStringLiteral(")")})
        if (fitted.isEmpty() && QtWindowServices::TitleBarWidth(file + " (" + folder + tail) <= width())
          fitted = file + " (" + folder + tail;
      for (int room = metrics.horizontalAdvance(folder); fitted.isEmpty() && room >= least; room -= 8) {
        const QString shown = file + " (" + metrics.elidedText(folder, Qt::ElideMiddle, room) + ")";
        if (QtWindowServices::TitleBarWidth(shown) <= width()) fitted = shown;
      }
      if (fitted.isEmpty()) fitted = file + " (" + metrics.elidedText(folder, Qt::ElideMiddle, least) + ")";
      caption = fitted.toStdString();
    }
    TForm::SetCaption(caption.c_str());
  });
}

void TfrmMain::SetupRegistry() {
  ZdTraced("SetupRegistry()", kClass, [&] { pMRUList = GetRecentFiles(kQuendaRegKey); });
}

void TfrmMain::WriteRegistry() {
  ZdTraced("WriteRegistry()", kClass, [&] { SaveRecentFiles(kQuendaRegKey, pMRUList); });
}

void TfrmMain::FormActivate() {
  // The report may have been written (or removed) meanwhile, by another window's run of the same outputs.
  UpdateViewReport();
  if (pWelcome) pWelcome->ShowAtActivation();
}

void TfrmMain::ebQuestFileChange() { bSaved = false; }

void TfrmMain::ebQDDFileChange() {
  bSaved = false;
  pSession->SetFileName(QDD_FILE, ebQDDFile->Text().c_str(), true);
}

void TfrmMain::ebDBFileChange() {
  bSaved = false;
  pSession->SetFileName(DATABASE_FILE, ebDBFile->Text().c_str(), true);
}

bool TfrmMain::BrowseFile(TEdit* edit, const char* filter, const char* title) {
  OpenDialog.SetFilter(filter);
  OpenDialog.SetTitle(title);
  OpenDialog.SetFileName("");
  const std::string current = edit->Text();
  OpenDialog.SetInitialDir(current.empty() ? sQuestDir.GetCString() : FolderOf(current).c_str());
  if (!OpenDialog.Execute()) return false;
  // The name as picked: a blank or a tab at its end is part of the file's name, and trimmed it would name
  // another file (the checks before a run say so of a name the analysis cannot read).
  edit->SetText(OpenDialog.FileName().c_str());
  return true;
}

void TfrmMain::pbQuestBrowseClick() {
  try {
    BrowseFile(ebQuestFile, "Questionnaire Data Files (*.dat, *.txt)|*.dat; *.txt", "Select Questionnaire Data File");
  } catch (ZdException& e) {
    ShowFailure(e, "pbQuestBrowseClick");
  }
}

void TfrmMain::pbINIBrowseClick() {
  try {
    BrowseFile(ebQDDFile, "Questionnaire Data Dictionary (*.qdd)|*.qdd", "Select Questionnaire Data Dictionary");
  } catch (ZdException& e) {
    ShowFailure(e, "pbINIBrowseClick");
  }
}

void TfrmMain::pbDBBrowseClick() {
  try {
    if (!BrowseFile(ebDBFile, "Comma Separated Variable file (*.csv)|*.csv", "Select Foods Database")) return;
    // A name that is no database to read (a folder, a link to nothing, a file this account may not read, one
    // the analysis refuses) is told as Execute tells it; the name stays as picked, and the report options as
    // they were.
    if (!checks_.CheckPickedDatabase(ebDBFile->Text())) return;
    // A database chosen this way starts its report options afresh; a typed name keeps them.
    checks_.CheckRecommendations(false);
    pSession->CreateReportDat(pSession->GetFileName(DATABASE_FILE), RecommendFile().GetCString());
  } catch (orvException& e) {
    Box(e.GetErrorMessage(), e.GetTitle());
  } catch (ZdException& e) {
    ShowFailure(e, "pbDBBrowseClick");
  }
}

void TfrmMain::pbResultsBrowseClick() {
  try {
    ZdTraced("OutputFileBrowse()", kClass, [&] {
      const std::string current(ZdTrimmed(ebResultsFile->Text()));
      SaveDialog.SetFilter("Quenda Results File (*.results.txt)|*.results.txt");
      SaveDialog.SetTitle("Type Results Filename or Select an Existing File");
      // Naming the results file writes nothing: Execute asks before it overwrites.
      SaveDialog.SetOverwritePrompt(false);
      SaveDialog.SetFileName("");
      SaveDialog.SetInitialDir(current.empty() ? sOutputDir.GetCString() : FolderOf(current).c_str());
      std::string name;
      for (;;) {
        if (!SaveDialog.Execute()) return;
        if (quResultsFileName(SaveDialog.FileName().c_str(), name)) break;
        Box("The filename must end with results.txt", "Invalid Filename");
      }
      if (!name.empty()) ebResultsFile->SetText(name.c_str());
      bSaved = false;
      if (cbReportFile->Checked()) labReport->SetCaption(quOutputName(name.c_str(), "report").c_str());
      if (cbDumpFile->Checked()) labDetail->SetCaption(quOutputName(name.c_str(), "detail").c_str());
      if (cbExclusionFile->Checked()) labExclusions->SetCaption(quOutputName(name.c_str(), "exclusions").c_str());
      sOutputDir = FolderOf(name).c_str();
      UpdateViewReport();
    });
  } catch (ZdException& e) {
    ShowFailure(e, "pbResultsBrowseClick");
  }
}

void TfrmMain::OptionClick(TCheckBox* box, TLabel* label, const char* kind) {
  ZdString name;
  if (box->Checked()) GetOutputName(name, kind);
  label->SetCaption(name.GetCString());
  bSaved = false;
}

void TfrmMain::cbReportFileClick() {
  try {
    OptionClick(cbReportFile, labReport, "report");
    UpdateViewReport();
  } catch (ZdException& e) {
    ShowFailure(e, "cbReportFileClick");
  }
}

void TfrmMain::cbDumpFileClick() {
  try {
    OptionClick(cbDumpFile, labDetail, "detail");
  } catch (ZdException& e) {
    ShowFailure(e, "cbDumpFileClick");
  }
}

void TfrmMain::cbExclusionFileClick() {
  try {
    OptionClick(cbExclusionFile, labExclusions, "exclusions");
  } catch (ZdException& e) {
    ShowFailure(e, "cbExclusionFileClick");
  }
}

void TfrmMain::pbViewReportClick() {
  ZdString report;
  GetOutputName(report, "report");
  // A report that is not there (never written, or removed since) would open an empty editor.
  if (!FileOK(report.GetCString())) {
    Box(std::string("The respondent report file does not exist:\n\n    ") + report.GetCString() +
            "\n\nExecute the session with respondent reports checked to create it.",
        "Respondent Reports Not Found", orvIcon::Warning);
    UpdateViewReport();
    return;
  }
  LaunchEditor(report.GetCString());
}

void TfrmMain::UpdateViewReport() {
  bool exists = false;
  try {
    ZdString report;
    if (cbReportFile->Checked()) GetOutputName(report, "report");
    exists = cbReportFile->Checked() && FileOK(report.GetCString());
  } catch (ZdException&) {
    // A name that cannot be made is no report to view.
  }
  pbViewReport->setEnabled(exists);
}

void TfrmMain::mnuEditQDDClick() {
  try {
    if (ebQDDFile->Text().empty()) {
      Box("Please select the Data Dictionary to edit.", "Error - Questionnaire Data Dictionary Not Defined");
      return;
    }
    if (!ORVMain()) quCreateEditorForms(this);
    ORVMain()->SetReportDirectory(sOutputDir);
    // A dictionary the editor saves under a new name becomes the session's (through the field's change).
    ORVMain()->SetSavedPathCallback([this](const char* path) { ebQDDFile->SetText(path); });
    const std::string qdd = pSession->GetFileName(QDD_FILE);
    const std::string db = pSession->GetFileName(DATABASE_FILE);
    const bool haveQdd = FileOK(qdd.c_str());
    const bool haveDb = FileOK(db.c_str());
    std::string text;
    if (!haveQdd && !haveDb)
      text = "The Data Dictionary and Foods Database files could not be found.";
    else if (!haveQdd)
      text = "Could not find Data Dictionary:\n    " + qdd + "\n\nPlease select a new data dictionary.";
    else if (!haveDb)
      text = "Could not find Foods Database\n    " + db + "\n\nPlease select a new database.";
    if (!text.empty()) {
      Box(text, "Error:  File Not Found");
      return;
    }
    ORVMain()->SetSessionFiles(SessionFiles());
    if (ORVMain()->OpenDD(sender(), qdd.c_str(), db.c_str())) ORVMain()->ShowModal();
  } catch (ZdException& e) {
    ShowFailure(e, "mnuEditQDDClick");
  }
}

std::vector<quEditorWindow::SessionFile> TfrmMain::SessionFiles() const {
  std::vector<quEditorWindow::SessionFile> files;
  // The dictionary is the editor's own file.
  const orvWriteTargets targets = SessionTargets({.dictionary = false});
  for (const orvSessionFile& file : targets.Files()) files.push_back({file.path, file.role});
  return files;
}

orvWriteTargets TfrmMain::SessionTargets(TargetsOf which) const {
  orvWriteTargets files;
  const auto slot = [this](FileType type) {
    const char* path = pSession->GetFileName(type);
    return std::string(path ? path : "");
  };
  // What the window names now (the next Execute's files) and what the session last took from it; every
  // output by its name after the results file, whether or not its box is checked.
  if (which.outputs) {
    for (const std::string& text : {ebResultsFile->Text(), slot(RESULTS_FILE)}) {
      const std::string results(ZdTrimmed(text));
      if (results.empty()) continue;
      files.Add(results, "the analysis results file");
      files.Add(quOutputName(results.c_str(), "report"), "the respondent report file");
      const std::string detail = quOutputName(results.c_str(), "detail");
      files.Add(detail, "the detailed analysis file");
      files.Add(TDumpDictionary::GetDumpFileName(detail.c_str()), "the dictionary of the detailed analysis file");
      files.Add(TQuestionnaire::ExclusionsPath(results.c_str()), "the excluded records file");
    }
  }
  files.Add(ebQuestFile->Text(), "the questionnaire data file");
  files.Add(slot(QUESTIONNAIRE_FILE), "the questionnaire data file");
  if (which.dictionary) {
    files.Add(ebQDDFile->Text(), "the data dictionary");
    files.Add(slot(QDD_FILE), "the data dictionary");
  }
  files.Add(ebDBFile->Text(), "the foods and nutrients database");
  files.Add(slot(DATABASE_FILE), "the foods and nutrients database");
  files.Add(RecommendationsPath(), "the Recommendations file");
  if (which.sessionFile) {
    const char* sessionFile = pSession->GetSessFileName();
    files.Add(sessionFile ? sessionFile : "", "the session file");
  }
  return files;
}

std::string TfrmMain::RecommendationsPath() {
  ZdString recommendations;
  GetRegFileName(recommendations, 3);
  if (recommendations.Find('/') < 0) {
    ZdString full;
    GetEXEDirectory(full);
    full << recommendations;
    recommendations = full;
  }
  return recommendations.GetCString();
}

bool TfrmMain::RefuseSessionName(const std::string& name) {
  const std::string refused =
      SessionTargets({.sessionFile = false}).Refuse({name}, "The session cannot be saved over it");
  if (refused.empty()) return false;
  Box(refused, "Save Quenda Session As", orvIcon::Warning);
  return true;
}

void TfrmMain::mnuPreferencesClick() {
  try {
    ShowPreferences();
  } catch (ZdException& e) {
    ShowFailure(e, "mnuPreferencesClick");
  }
}

void TfrmMain::mnuReportOptionsClick() {
  try {
    if (!SetSessionVars(quMainChecks::ReportOptions, nullptr)) return;
    // The dialog works on a copy: the session's definition changes only when OK is pressed, and only when
    // the person changed a choice or the copy left rows out (as its box said OK would).
    bool rowsLeftOut = false;
    std::unique_ptr<TReportDat> edited = quReportOptionsCopy(*pSession, RecommendFile().GetCString(), &rowsLeftOut);
    TfrmReportOptions options(this, edited.get());
    if (options.ShowModal() != mrOk) return;
    if (!options.Changed() && !rowsLeftOut) return;
    pSession->SetReportDat(std::move(edited));
    bSaved = false;
  } catch (orvException& e) {
    Box(e.GetErrorMessage(), e.GetTitle());
  } catch (ZdException& e) {
    ShowFailure(e, "mnuReportOptionsClick");
  }
}

void TfrmMain::sbHelpClick() {
  try {
    Corvane_Help(this, "Analyzing_Questionnaire_Data");
  } catch (ZdException& e) {
    ShowFailure(e, "sbHelpClick");
  }
}

void TfrmMain::menuHelpContentsClick() {
  try {
    Corvane_Help(this, "Quenda_Basics");
  } catch (ZdException& e) {
    ShowFailure(e, "menuHelpContentsClick");
  }
}

void TfrmMain::OpenWebPage(const char* address) {
  if (!orvGetWindowServices().OpenDocument(address))
    Box(kOrvWebSiteFailure, "Error");
}

void TfrmMain::ORVHomePage1Click() { OpenWebPage(kOrvWebSite); }

void TfrmMain::FrequentlyAskedQuestions1Click() { OpenWebPage((std::string(kOrvWebSite) + kOrvFaqPage).c_str()); }

void TfrmMain::HelpAbout1Execute() {
  TformAbout about(this);
  about.ShowModal();
}

quMainEntries TfrmMain::Entries() const {
  quMainEntries entries;
  entries.questFile = ebQuestFile->Text();
  entries.qddFile = ebQDDFile->Text();
  entries.dbFile = ebDBFile->Text();
  entries.resultsFile = ebResultsFile->Text();
  entries.report = cbReportFile->Checked();
  entries.detail = cbDumpFile->Checked();
  entries.exclusions = cbExclusionFile->Checked();
  return entries;
}

void TfrmMain::PutBack(const quMainEntries& entries) {
  const std::pair<TEdit*, const std::string*> edits[] = {{ebQuestFile, &entries.questFile},
                                                         {ebQDDFile, &entries.qddFile},
                                                         {ebDBFile, &entries.dbFile},
                                                         {ebResultsFile, &entries.resultsFile}};
  for (const auto& [edit, text] : edits)
    if (edit->Text() != *text) edit->SetText(text->c_str());
}

bool TfrmMain::SetSessionVars(int mode, const char* sessionFileName) {
  quMainEntries entries = Entries();
  const bool ok = checks_.SetSessionVars(mode, sessionFileName, entries);
  PutBack(entries);
  return ok;
}

bool TfrmMain::CheckControls(int mode, bool show) {
  quMainEntries entries = Entries();
  const bool ok = checks_.CheckControls(mode, show, entries);
  PutBack(entries);
  return ok;
}

void TfrmMain::GetOutputName(ZdString& out, const char* kind) const {
  out = quOutputName(ebResultsFile->Text().c_str(), kind).c_str();
}

void TfrmMain::ShowFailure(ZdException& e, const char* handler) {
  e.AddCallpath(handler, kClass, nullptr);
  orvShowFailure(e);
}

void TfrmMain::sbExecuteClick() {
  // The run reads the foods database once: the check's reading is kept, and the report definition, the
  // analysis, the dump and the reports all read that version, whatever is put in the file's place meanwhile.
  const quSessionRun sessionRun(*pSession);
  // A failure of a step before the run starts is shown, the command ends, and files that existed before the
  // command stay; false then.
  const auto beforeRun = [this](const std::function<void()>& step) {
    try {
      step();
      return true;
    } catch (orvException& e) {
      Box(e.GetErrorMessage(), e.GetTitle());
    } catch (ZdException& e) {
      ShowFailure(e, "sbExecuteClick");
    }
    return false;
  };
  bool ok = false;
  if (!beforeRun([&] { ok = SetSessionVars(quMainChecks::Execute, nullptr); }) || !ok) return;

  const std::string data = pSession->GetFileName(QUESTIONNAIRE_FILE);
  const std::string qdd = pSession->GetFileName(QDD_FILE);
  const std::string results = pSession->GetFileName(RESULTS_FILE);
  const std::string report = pSession->GetFileName(REPORT_FILE);
  const std::string detail = pSession->GetFileName(DETAIL_FILE);
  const std::string database = pSession->GetFileName(DATABASE_FILE);
  const std::string exclusions = pSession->GetFileName(EXCLUSIONS_FILE);

  const std::vector<quExecute::ExistingFile> runOutputs =
      quExecute::RunOutputs(results, cbReportFile->Checked() ? report : "", cbDumpFile->Checked() ? detail : "",
                            cbExclusionFile->Checked() ? exclusions : "");
  // No output lands on a file the session reads, nor on its session file.
  if (const std::string refused = quExecute::RefusedOutput(SessionTargets({.outputs = false}), runOutputs);
      !refused.empty()) {
    Box(refused, "Output File Refused");
    return;
  }
  // The run holds its results file from here until its outputs are in place: a second run of it (another
  // window, another account) is refused naming this one. A killed run of these outputs is finished before
  // they are looked at. The run writes under temporary names; its outputs replace the earlier ones only
  // once it is complete.
  std::unique_ptr<quRunOutputs> outputs;
  if (!beforeRun([&] {
        outputs = std::make_unique<quRunOutputs>(results, detail, report, cbExclusionFile->Checked());
      }))
    return;
  if (!outputs->EarlierRunTold().empty())
    Box(outputs->EarlierRunTold(), "Earlier Analysis Run Not Finished", orvIcon::Warning);
  std::vector<quExecute::ExistingFile> existing;
  for (const quExecute::ExistingFile& output : runOutputs)
    if (FileOK(output.path.c_str())) existing.push_back(output);
  if (!existing.empty() &&
      orvGetWindowServices().MessageBox(quExecute::OverwriteQuestion(existing).c_str(), "Confirm",
                                        orvButtons::YesNo, orvIcon::Question) != orvAnswer::Yes)
    return;

  const time_t start = time(nullptr);
  setEnabled(false);
  std::unique_ptr<TformProgress> progress;
  std::unique_ptr<TQuestionnaire> run;
  try {
    progress = std::make_unique<TformProgress>(this);
    progress->pbOkCancel->SetCaption("Cancel");
    progress->labWait->SetCaption("Loading the data dictionary...");
    progress->Show();
    QCoreApplication::processEvents();

    const std::string& runResults = outputs->Written(quRunOutputs::kResults);
    const std::string recommendations = RecommendationsPath();
    int recordsRead = 0;
    int recordsAnalysed = 0;
    // The version the check read.
    std::shared_ptr<const orvDbReading> databaseReading = pSession->ReadDatabase(database.c_str());
    // So do the dictionary and the Recommendations file: every step below reads the versions the check read.
    orvRunReadings readings(databaseReading, pSession->ReadDictionary(qdd.c_str()),
                            pSession->ReadRecommendations(recommendations.c_str()));
    run = std::make_unique<TQuestionnaire>(data.c_str(), qdd.c_str(), runResults.c_str(),
                                           outputs->Written(quRunOutputs::kDetail).c_str(),
                                           recommendations.c_str(), database.c_str(),
                                           cbExclusionFile->Checked(), progress.get(),
                                           outputs->Written(quRunOutputs::kExclusions).c_str(), readings);
    run->ProcessFile(recordsRead, recordsAnalysed, progress.get());
    // Percents of energy the run could not work out (no nutrient typed energy) are said at completion.
    const TORVDatabase* foods = run->GetResults() ? run->GetResults()->GetDatabase() : nullptr;
    const bool noEnergy = foods && !foods->HasEnergy() && foods->GetNumPercents() > 0;
    run.reset();
    if (!detail.empty()) {
      // The dump names the detail file the run puts in place.
      TDumpDictionary dump(detail.c_str(), data.c_str(), qdd.c_str(), readings);
      dump.LoadFile(outputs->Written(quRunOutputs::kDictionary).c_str());
    }
    if (!report.empty())
      pSession->GenerateAllReports(outputs->Written(quRunOutputs::kReport).c_str(), runResults.c_str(),
                                   recordsAnalysed, progress.get(), readings);
    // Every step that reads the database is done: its bytes are not kept while the completion panel shows.
    databaseReading.reset();
    readings = orvRunReadings();
    pSession->EndRun();

    // Outputs that hold nothing are removed with their earlier files; the rest take their places.
    std::vector<quRunOutputs::Kind> dropped;
    bool noDetail = false;
    if (recordsAnalysed > 0) {
      noDetail = !detail.empty() && quExecute::IsDumpEmpty(outputs->Written(quRunOutputs::kDetail).c_str());
      if (noDetail) dropped = {quRunOutputs::kDetail};
    } else {
      // The exclusions file stays: it holds every record.
      dropped = {quRunOutputs::kResults, quRunOutputs::kDetail, quRunOutputs::kDictionary, quRunOutputs::kReport};
    }
    outputs->Commit(dropped);

    const time_t end = time(nullptr);
    progress->labWait->SetCaption("Analysis Complete:");
    progress->panReport->show();
    progress->labNumInFile->SetCaption(std::to_string(recordsRead).c_str());
    progress->labNumAnalyzed->SetCaption(std::to_string(recordsAnalysed).c_str());
    progress->labTime->SetCaption((std::to_string(static_cast<long long>(end - start)) + " sec.").c_str());
    progress->ShowNotes(recordsAnalysed == 0, noDetail, noEnergy && recordsAnalysed > 0, recommendations);
    progress->pbOkCancel->SetCaption("OK");
    progress->progAnalysis->hide();
    progress->WaitWhileRunning();
    UpdateViewReport();
    progress.reset();
    setEnabled(true);
  } catch (ZdException& e) {
    // The progress window's run flag is cleared only by its Cancel: a run that stopped after it was
    // canceled, whatever the engine's message, and the person is told that rather than of an error.
    const bool canceled = progress && !progress->IsRunning();
    const auto* quest = dynamic_cast<const orvQuestException*>(&e);
    const int32_t record = quest ? quest->GetRecordNumber() : 0;
    run.reset();
    progress.reset();
    // The person reads the names they gave, not the names the run wrote under.
    outputs->NameTargets(e);
    // A failure while the outputs were being put in place says itself which are; otherwise what the run
    // wrote goes and the earlier outputs stay as they were.
    const bool putInPlace = outputs->CommitBegun();
    outputs->Discard();
    outputs.reset();
    // The outputs named that exist: the earlier ones, also when the run failed before it wrote a line.
    std::vector<std::string> earlier;
    const std::string dictionary = detail.empty() ? std::string() : TDumpDictionary::GetDumpFileName(detail.c_str());
    for (const std::string* target :
         {&results, &detail, &dictionary, &report, cbExclusionFile->Checked() ? &exclusions : nullptr})
      if (target && !target->empty() && FileOK(target->c_str())) earlier.push_back(*target);
    const quExecute::Box box = canceled     ? quExecute::CanceledBox(record, earlier)
                               : putInPlace ? quExecute::RunFailureBox(e)
                                            : quExecute::RunFailureBox(e, earlier);
    Box(box.text, box.caption.c_str(), canceled ? orvIcon::Information : orvIcon::Error);
    UpdateViewReport();
    setEnabled(true);
  } catch (...) {
    setEnabled(true);
    throw;
  }
}

bool TfrmMain::AskSaveChanges() {
  if (bSaved) return true;
  switch (orvGetWindowServices().MessageBox(
      "Changes were made in this session, do you want to save current settings?", "Confirm",
      orvButtons::YesNoCancel, orvIcon::Question)) {
    case orvAnswer::Yes:
      // The session open is saved to its own file; one without a file, or whose file holds the study the
      // window was cleared of, is given a name first.
      return *pSession->GetSessFileName() && !clearedFromFile_ ? SaveSession() : MySaveAs();
    case orvAnswer::No:
      return true;
    default:
      return false;
  }
}

bool TfrmMain::FormCloseQuery() {
  try {
    return AskSaveChanges();
  } catch (ZdException& e) {
    ShowFailure(e, "FormCloseQuery");
    return false;
  }
}

bool TfrmMain::CheckSessionFile(const std::string& path, bool chosenInOpen) {
  if (!FileOK(path.c_str())) {
    Box(path + "\n\nCannot find this file.  Please verify that the correct path and file name are given.", "Error");
    return false;
  }
  bool isSession = false;
  try {
    isSession = TorvSession::IsSessionFile(path.c_str());
  } catch (ZdException&) {
    // A file that cannot be read is no session file either.
  }
  if (!isSession) {
    // Who has just used File > Open is not sent to it again: told what to choose there instead.
    Box(path + "\n\nThis file is not a Quenda Session File.\n\n" +
            (chosenInOpen ? "Choose a session file (*.qus) saved by Quenda." : "Use File | Open to select a session file."),
        "Error:  Invalid File Type");
    return false;
  }
  return true;
}

void TfrmMain::FileOpen1Execute() {
  try {
    OpenDialog.SetInitialDir(sSessionDir.GetCString());
    if (!AskSaveChanges()) return;
    OpenDialog.SetFileName("");
    OpenDialog.SetFilter("Quenda Session Files (*.qus)|*.qus");
    OpenDialog.SetTitle("Select Quenda Session File");
    if (!OpenDialog.Execute()) return;
    // A file that is no session would empty the window and the top of the recent list: refused first.
    const std::string path = OpenDialog.FileName();
    if (!CheckSessionFile(path, true)) return;
    if (!SetControls(path.c_str())) return;
    const std::string name = pSession->GetSessFileName();
    if (!name.empty()) AddToMRU(name);
  } catch (ZdException& e) {
    ShowFailure(e, "FileOpen1Execute()");
  }
}

bool TfrmMain::SetControls(const char* path) {
  return ZdTraced("SetControls()", kClass, [&] {
    ZdString recommendations;
    GetRegFileName(recommendations, 3);
    ZdString exeDir;
    GetEXEDirectory(exeDir);
    // A session that cannot be read changes nothing: the person is told why, and the window keeps the
    // session it shows.
    ZdString why;
    bool read = false;
    try {
      read = pSession->Read(path, recommendations.GetCString(), exeDir.GetCString(), &why);
    } catch (const TorvSession::xInvalidFile&) {
      why = "This file is not a Quenda Session File.";
    } catch (const TorvSession::xWrongVersion&) {
      why = "This session file was written in a form this version of Quenda cannot read.";
    }
    if (!read) {
      Box(std::string(path) + "\n\nThe session could not be opened:\n" + why.GetCString(), "Error Opening Session");
      return false;
    }
    clearedFromFile_ = false;
    SetCaption();
    ebQuestFile->SetText(pSession->GetFileName(QUESTIONNAIRE_FILE));
    ebQDDFile->SetText(pSession->GetFileName(QDD_FILE));
    ebDBFile->SetText(pSession->GetFileName(DATABASE_FILE));
    ebResultsFile->SetText(pSession->GetFileName(RESULTS_FILE));
    const std::string reportPath = pSession->GetFileName(REPORT_FILE);
    const std::string detailPath = pSession->GetFileName(DETAIL_FILE);
    const std::string exclusionsPath = pSession->GetFileName(EXCLUSIONS_FILE);
    cbReportFile->SetChecked(pSession->GetFileUsed(REPORT_FILE));
    cbDumpFile->SetChecked(pSession->GetFileUsed(DETAIL_FILE));
    cbExclusionFile->SetChecked(pSession->GetFileUsed(EXCLUSIONS_FILE));
    labReport->SetCaption(reportPath.c_str());
    labDetail->SetCaption(detailPath.c_str());
    labExclusions->SetCaption(exclusionsPath.c_str());
    pbViewReport->setEnabled(cbReportFile->Checked() && FileOK(labReport->Caption().c_str()));
    // The report options were read without the database's nutrient names; they are kept as saved.
    if (const TReportDat* report = pSession->GetReportDat(); report && *report->GetNamesError())
      Box(std::string("The foods database of this session could not be read:\n\n") + report->GetNamesError() +
              "\n\nThe session's report options are kept as they were saved.  Select a foods database that can be "
              "read before changing them.",
          "Foods Database Not Read", orvIcon::Warning);
    // The window shows the session as its file holds it: nothing to save until something changes.
    bSaved = true;
    clearedFromFile_ = false;
    return true;
  });
}

void TfrmMain::FileSave1Execute() {
  try {
    ZdTraced("FileSave1Execute", kClass, [&] {
      // After Clear Session the session file holds another study than the window shows: Save asks for the
      // file (Save As, whose dialog asks before it replaces an existing one).
      if (!*pSession->GetSessFileName() || clearedFromFile_) {
        MySaveAs();
        return;
      }
      SaveSession();
    });
  } catch (ZdException& e) {
    ShowFailure(e, "FileSave1Execute");
  }
}

bool TfrmMain::SaveSession() {
  return ZdTraced("SaveSession", kClass, [&] {
    // A check that fails has told why; the file keeps its last contents and the window stays unsaved.
    if (!SetSessionVars(quMainChecks::Save, nullptr)) return false;
    if (RefuseSessionName(pSession->GetSessFileName())) return false;
    // The file may not be what this window read or last wrote: another window's or user's save, a hand's
    // change, a file made read-only or removed since.
    switch (pSession->Save(orvGetWindowServices())) {
      case orvSaveTarget::Replace:
        bSaved = true;
        return true;
      case orvSaveTarget::SaveAs:
        return MySaveAs();
      case orvSaveTarget::Cancel:
        break;
    }
    return false;
  });
}

void TfrmMain::FileNew1Execute() {
  try {
    if (!AskSaveChanges()) return;
    ClearControls();
  } catch (ZdException& e) {
    ShowFailure(e, "FileNew1Execute");
  }
}

void TfrmMain::FileSaveAs1Execute() {
  try {
    ZdTraced("mnuSessionSaveAsClick", kClass, [&] { MySaveAs(); });
  } catch (ZdException& e) {
    ShowFailure(e, "FileSaveAs1Execute");
  }
}

bool TfrmMain::MySaveAs() {
  return ZdTraced("MySaveAs", kClass, [&] {
    // Entries that could not be saved are named before the person chooses a file name for them.
    if (!CheckControls(quMainChecks::Save, true)) return false;
    SaveDialog.SetFilter("Quenda Session (*.qus)|*.qus");
    SaveDialog.SetTitle("Save Quenda Session As");
    SaveDialog.SetOverwritePrompt(true);
    SaveDialog.SetFileName(pSession->GetSessFileName());
    // The dialog adds the ending before it asks about replacing a file; the other uses of it add none.
    SaveDialog.SetDefaultExt("qus");
    struct EndingReset {
      TSaveDialog& dialog;
      ~EndingReset() { dialog.SetDefaultExt(""); }
    } endingReset{SaveDialog};
    std::string chosen;
    for (;;) {
      if (!SaveDialog.Execute()) return false;
      chosen = SessionFileName(SaveDialog.FileName());
      // Never over a file the session reads or writes otherwise: the person chooses again.
      if (!RefuseSessionName(chosen)) break;
      SaveDialog.SetFileName("");
    }
    // The session's own file, under whatever name or link it is chosen, is judged by what this window read
    // or last wrote of it; any other file was agreed to in the dialog as it is now.
    const std::string previous = pSession->GetSessFileName();
    const bool ownFile = !previous.empty() && (chosen == previous || orvSameFile(chosen, previous));
    const ZdFileSnapshot known = ownFile ? pSession->Snapshot() : ZdFileSnapshot::Take(chosen.c_str());
    if (!SetSessionVars(quMainChecks::Save, chosen.c_str())) return false;
    const orvSaveTarget saved = pSession->Save(orvGetWindowServices(), known);
    if (saved != orvSaveTarget::Replace) {
      // Nothing was written: the session keeps the file it had.
      pSession->SetSessFileName(previous.c_str());
      return saved == orvSaveTarget::SaveAs && MySaveAs();
    }
    clearedFromFile_ = false;
    SetCaption();
    bSaved = true;
    AddToMRU(chosen);
    return true;
  });
}

void TfrmMain::AddToMRU(const std::string& path) {
  RemoveFromMRU(path);
  pMRUList.insert(pMRUList.begin(), path);
  while (pMRUList.size() > 5) pMRUList.erase(pMRUList.begin() + 5);
}

void TfrmMain::RemoveFromMRU(const std::string& path) {
  const size_t count = std::min<size_t>(pMRUList.size(), 5);
  for (size_t i = 0; i < count; ++i) {
    if (pMRUList[i] == path) {
      pMRUList.erase(pMRUList.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

void TfrmMain::mnuFileClick() {
  TMenuItem* items[] = {MRU1, MRU2, MRU3, MRU4, MRU5};
  for (size_t i = 0; i < 5 && i < pMRUList.size(); ++i) {
    if (pMRUList[i].empty()) break;
    mnuMRUSep->SetVisible(true);
    items[i]->SetVisible(true);
    std::string caption("&");
    caption += std::to_string(i + 1);
    caption += ' ';
    caption += pMRUList[i];
    items[i]->SetCaption(caption.c_str());
  }
}

void TfrmMain::MRUClick(int index) {
  try {
    if (!AskSaveChanges()) return;
    if (index < 0 || static_cast<size_t>(index) >= pMRUList.size()) return;
    const std::string path = pMRUList[static_cast<size_t>(index)];
    if (path.empty()) return;
    if (!CheckSessionFile(path)) {
      if (FileOK(path.c_str())) ClearControls();
      return;
    }
    if (!SetControls(path.c_str())) return;
    pMRUList.insert(pMRUList.begin(), path);
    pMRUList.erase(pMRUList.begin() + index + 1);
    while (pMRUList.size() > 5) pMRUList.erase(pMRUList.begin() + 5);
  } catch (ZdException& e) {
    ShowFailure(e, "MRUClick");
  }
}

int quRunProgram(int argc, char** argv) {
  const orvProgram program{"Quenda", "Quenda", "quenda", "help", orvIcon::None};
  return orvRunProgram(argc, argv, program, [] {
    // A first start sets up the example study the program ships, so that the person begins with it rather
    // than with a question about a recommendations file.
    try {
      const std::string examples = quProgramFile("examples/example.qdd");
      if (FileOK(examples.c_str())) quSetUpFirstStart(FolderOf(examples).c_str());
    } catch (ZdException& e) {
      Box(e.GetErrorMessage(), "The Example Study Was Not Set Up", orvIcon::Warning);
    }
    // Runs killed while they put their outputs in place are finished: each one's outputs are then whole.
    if (const std::string told = quRunOutputs::FinishInterruptedRuns(); !told.empty())
      Box(told, "Earlier Analysis Run Not Finished", orvIcon::Warning);
    TfrmMain frmMain;
    if (frmMain.Terminated()) return;
    quCreateEditorForms(&frmMain);
    TformWelcome welcome(&frmMain);
    frmMain.SetWelcomeForm(&welcome);
    frmMain.Show();
    QApplication::exec();
    frmMain.SetWelcomeForm(nullptr);
  });
}
