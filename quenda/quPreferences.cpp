#include "quPreferences.h"

#include <QFont>
#include <QKeyEvent>

#include "SettingsStore.h"
#include "ZdException.h"
#include "orvUtil.h"
#include "orvWindowServices.h"
#include "quHelp.h"
#include "quRegistry.h"

namespace {

constexpr const char* kClass = "TformPreferences";
// The virtual key code the handlers compare with: F1.
constexpr int kKeyF1 = 112;

void ShowFailure(const ZdException& e) {
  orvShowFailure(e);
}

std::string Trimmed(const std::string& text) { return std::string(ZdTrimmed(text)); }

std::string ProgramFolder() {
  ZdString folder;
  return GetEXEDirectory(folder).GetCString();
}

// The folder part of a path, with its trailing '/'; empty when the path names no folder.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The editor as it is started: a name without a folder is looked up in PATH; a path names a file.
bool EditorFound(const std::string& editor) {
  if (editor.find('/') == std::string::npos) return !orvResolveProgram(editor.c_str()).empty();
  return FileOK(editor.c_str());
}

// A file's name that begins or ends with a blank or a tab, refused: the programs read a stored name without
// them. Which file the name without them is (another file, or none) says what is wrong; empty when the name
// has no such edge.
std::string EdgedFileRefusal(const char* whose, const std::string& name) {
  if (name == Trimmed(name)) return std::string();
  const std::string text = std::string(whose) + " name begins or ends with a blank or a tab, which Quenda leaves out "
                                                "of a name, ";
  if (FileOK(Trimmed(name).c_str())) return text + "so it would read another file.  Please rename the file.";
  return text + "and no file of the name without them is there.  Please rename the file so that its name neither "
                "begins nor ends with a blank or a tab.";
}

// The end of a refusal of a name that is no file: the name in quotes when it begins or ends with a blank or a
// tab, so that the person sees them.
std::string EdgesShown(const std::string& name) {
  if (name == Trimmed(name)) return std::string();
  return "\n\n    \"" + name + "\"\n\nNo file of this name is there: the name begins or ends with a blank or a tab.";
}

TLabel* EntryLabel(QWidget* parent, int top, const char* caption) {
  return new TLabel("", parent, QRect(12, top, 330, 16), caption);
}

}  // namespace

quPreferenceEntries quPreferenceEntries::Load() {
  return ZdTraced("Load()", "quPreferenceEntries", [&] {
    quPreferenceEntries entries;
    ZdString value;
    const struct {
      std::string* entry;
      int16_t kind;
    } folders[] = {{&entries.sessionDir, 2}, {&entries.questDir, 0}, {&entries.outputDir, 1}};
    for (const auto& folder : folders)
      if (GetDefaultDir(kQuendaRegKey, value, folder.kind)) *folder.entry = value.GetCString();
    const struct {
      std::string* entry;
      int16_t kind;
    } files[] = {{&entries.databaseFile, 2}, {&entries.editor, 1}, {&entries.qddFile, 0}};
    for (const auto& file : files)
      if (GetRegFileName(value, file.kind)) *file.entry = value.GetCString();
    if (GetRegFileName(value, 3)) {
      entries.recINI = value.GetCString();
      if (entries.recINI.find('/') == std::string::npos) entries.recINI = ProgramFolder() + entries.recINI;
    }
    return entries;
  });
}

void quPreferenceEntries::Tidy() {
  for (std::string* folder : {&sessionDir, &questDir, &outputDir}) *folder = quTrimDir(folder->c_str());
  // The editor is a program started by its name: blanks around it go, unless the name as it stands is a file's.
  if (!FileOK(editor.c_str())) editor = Trimmed(editor);
  // A file's name is kept as typed, as the main window keeps it: blanks around it are part of the name, and
  // trimmed it would name another file (Check refuses a name that begins or ends with one). Blanks alone are
  // no name.
  for (std::string* file : {&databaseFile, &qddFile, &recINI})
    if (Trimmed(*file).empty()) file->clear();
  // Shown in the program's folder when stored without one, so a name typed alone means the same.
  if (!recINI.empty() && recINI.find('/') == std::string::npos) recINI = ProgramFolder() + recINI;
}

std::string quPreferenceEntries::Check(std::string* caption) const {
  // The message, its box captioned by what is wrong.
  const auto refuse = [caption](const char* boxCaption, std::string text) {
    if (caption) *caption = boxCaption;
    return text;
  };
  // A file whose name begins or ends with a blank or a tab is read by the programs without them, that is as
  // another file, or as none: refused, never stored.
  if (!databaseFile.empty() && !FileOK(databaseFile.c_str()))
    return refuse("Database File Not Found", "The database file does not exist." + EdgesShown(databaseFile));
  if (const std::string edged = EdgedFileRefusal("The database file's", databaseFile); !edged.empty())
    return refuse("Database File Name Begins or Ends with a Blank", edged);
  if (recINI.empty())
    return refuse("Recommendations File Not Specified", "You must select the Recommendations INI file.");
  if (!FileOK(recINI.c_str())) {
    // Which file was looked for, and what to do: a name typed without a folder is the program folder's.
    std::string text = DirectoryExists(recINI.c_str()) ? "The Recommendations INI file is a folder, not a file:\n\n    "
                                                       : "The Recommendations INI file does not exist:\n\n    ";
    text += recINI == Trimmed(recINI) ? recINI : "\"" + recINI + "\"";
    if (recINI != Trimmed(recINI))
      text += "\n\nThe name begins or ends with a blank or a tab.  Type the name without them, or choose the file "
              "with Browse...";
    else if (FolderOf(recINI) == ProgramFolder())
      text += "\n\nA name typed without a folder is looked for in the program's folder. Type the file's whole "
              "path, or choose the file with Browse.";
    else
      text += "\n\nChoose the Recommendations INI file with Browse..., or type its whole path.";
    const bool folder = DirectoryExists(recINI.c_str());
    return refuse(folder ? "Recommendations File Is a Folder" : "Recommendations File Not Found", text);
  }
  if (const std::string edged = EdgedFileRefusal("The Recommendations INI file's", recINI); !edged.empty())
    return refuse("Recommendations File Name Begins or Ends with a Blank", edged);
  if (!sessionDir.empty() && !DirectoryExists(sessionDir.c_str()))
    return refuse("Session Folder Not Found", "The directory for session files does not exist.");
  if (!questDir.empty() && !DirectoryExists(questDir.c_str()))
    return refuse("Questionnaire Folder Not Found", "The questionnaire directory does not exist.");
  if (!questDir.empty() && !DirectoryWriteOk(questDir.c_str()))
    return refuse("Questionnaire Folder Read Only",
                  "The user data directory is READ ONLY.  Please specify another one.");
  if (!editor.empty() && !EditorFound(editor))
    return refuse("Text Editor Not Found",
                  "The editor does not exist. Please specify a valid editor or leave the entry blank.  If the entry "
                  "is blank, the desktop's program for text files will be used.");
  if (!qddFile.empty() && !FileOK(qddFile.c_str()))
    return refuse("Data Dictionary Not Found",
                  "The QDD file does not exist. Please specify a valid QDD or leave the entry blank." +
                      EdgesShown(qddFile));
  if (const std::string edged = EdgedFileRefusal("The QDD file's", qddFile); !edged.empty())
    return refuse("Data Dictionary Name Begins or Ends with a Blank", edged);
  return std::string();
}

void quPreferenceEntries::Store() const {
  ZdTraced("Store()", "quPreferenceEntries", [&] {
    // One save for all seven values; on a first start the key does not exist yet and is made here, so
    // that OK never reports values stored that were not.
    SettingsStore store;
    store.OpenKey(kQuendaRegKey, true);
    store.WriteString("Database File", databaseFile.c_str());
    store.WriteString("QDD File", qddFile.c_str());
    store.WriteString("Recommendations File", recINI.c_str());
    store.WriteString("Editor", editor.c_str());
    store.WriteString("SessionDir", sessionDir.c_str());
    store.WriteString("QuestDir", questDir.c_str());
    store.WriteString("OutputDir", outputDir.c_str());
    store.CloseKey();
  });
}

TformPreferences::TformPreferences(QWidget* owner) : TForm(owner, "formPreferences", "Preferences", 484, 533) {
  SetBorderStyle(TBorderStyle::Dialog, false);
  SetPosition(TFormPosition::ScreenCenter);

  gbRequired = new TGroupBox("gbRequired", this, QRect(8, 8, 468, 76), "Required");
  EntryLabel(gbRequired, 22, "Recommendations INI File:");
  ebRecINI = new TEdit("ebRecINI", gbRequired, QRect(12, 42, 352, 21));
  pbRecBrowse = new TButton("pbRecBrowse", gbRequired, QRect(376, 40, 80, 25), "&Browse...");

  gbDefaultFiles = new TGroupBox("gbDefaultFiles", this, QRect(8, 96, 468, 124), "Default Files for New Sessions:");
  EntryLabel(gbDefaultFiles, 22, "Questionnaire Data Dictionary:");
  ebQDDFile = new TEdit("ebQDDFile", gbDefaultFiles, QRect(12, 42, 352, 21));
  pbQDDBrowse = new TButton("pbQDDBrowse", gbDefaultFiles, QRect(376, 40, 80, 25), "&Browse...");
  EntryLabel(gbDefaultFiles, 72, "Food and Nutrient Database File:");
  ebDatabaseFile = new TEdit("ebDatabaseFile", gbDefaultFiles, QRect(12, 92, 352, 21));
  pbDatabaseFile = new TButton("pbDatabaseFile", gbDefaultFiles, QRect(376, 90, 80, 25), "&Browse...");

  gbDefaultFolders =
      new TGroupBox("gbDefaultFolders", this, QRect(8, 232, 468, 172), "Default Folders when Browsing for:");
  EntryLabel(gbDefaultFolders, 22, "Session Files:");
  ebSessionDir = new TEdit("ebSessionDir", gbDefaultFolders, QRect(12, 42, 352, 21));
  pbSessionBrowse = new TButton("pbSessionBrowse", gbDefaultFolders, QRect(376, 40, 80, 25), "B&rowse...");
  EntryLabel(gbDefaultFolders, 72, "Questionnaire Data Files:");
  ebQuestDir = new TEdit("ebQuestDir", gbDefaultFolders, QRect(12, 92, 352, 21));
  pbQuestBrowse = new TButton("pbQuestBrowse", gbDefaultFolders, QRect(376, 90, 80, 25), "Br&owse...");
  EntryLabel(gbDefaultFolders, 120, "Output Directory: (for results, reports, etc)");
  ebOutputDir = new TEdit("ebOutputDir", gbDefaultFolders, QRect(12, 140, 352, 21));
  pbOutputBrowse = new TButton("pbOutputBrowse", gbDefaultFolders, QRect(376, 138, 80, 25), "Bro&wse...");

  gbEditor = new TGroupBox("gbEditor", this, QRect(8, 416, 468, 72), "Text Editor for Viewing Reports:");
  // The caption says what the entry takes: it has the group's whole width.
  EntryLabel(gbEditor, 22, "Editor Program (a full path, or a name found on the PATH):")->resize(440, 16);
  ebEditor = new TEdit("ebEditor", gbEditor, QRect(12, 40, 352, 21));
  pbEditorBrowse = new TButton("pbEditorBrowse", gbEditor, QRect(376, 38, 80, 25), "Brow&se...");

  pbOk = new TButton("pbOk", this, QRect(118, 500, 75, 25), "OK");
  pbCancel = new TButton("pbCancel", this, QRect(204, 500, 75, 25), "Cancel");
  pbHelp = new TButton("pbHelp", this, QRect(290, 500, 75, 25), "Help");
  pbOk->SetDefault(true);
  pbCancel->SetCancel(true);
  pbCancel->SetModalResult(mrCancel);

  // Only the "Required" caption is bold; its controls keep the normal font.
  gbRequired->SetBold(true);

  OpenDialog.SetFilter("Executable files (*)|*");
  OpenDialog.SetTitle("Select file");

  pbOk->OnClick = [this] { pbOkClick(); };
  pbHelp->OnClick = [this] { pbHelpClick(); };
  pbRecBrowse->OnClick = [this] { pbRecBrowseClick(); };
  pbQDDBrowse->OnClick = [this] { pbQDDBrowseClick(); };
  pbDatabaseFile->OnClick = [this] { pbDatabaseFileClick(); };
  pbEditorBrowse->OnClick = [this] { pbEditorBrowseClick(); };
  pbSessionBrowse->OnClick = [this] { pbSessionBrowseClick(); };
  pbQuestBrowse->OnClick = [this] { pbQuestBrowseClick(); };
  pbOutputBrowse->OnClick = [this] { pbOutputBrowseClick(); };
  for (QWidget* control : std::initializer_list<QWidget*>{
           ebRecINI, ebQDDFile, ebDatabaseFile, ebSessionDir, ebQuestDir, ebOutputDir, ebEditor, pbRecBrowse,
           pbQDDBrowse, pbDatabaseFile, pbSessionBrowse, pbQuestBrowse, pbOutputBrowse, pbEditorBrowse, pbOk,
           pbCancel, pbHelp})
    control->installEventFilter(this);
  // Reloaded once per showing rather than on every activation: coming back from one of the dialog's own
  // message boxes must not throw away what the person has typed.
  OnShow = [this] { FormActivate(); };
}

quPreferenceEntries TformPreferences::Entries() const {
  quPreferenceEntries entries;
  entries.recINI = ebRecINI->Text();
  entries.qddFile = ebQDDFile->Text();
  entries.databaseFile = ebDatabaseFile->Text();
  entries.sessionDir = ebSessionDir->Text();
  entries.questDir = ebQuestDir->Text();
  entries.outputDir = ebOutputDir->Text();
  entries.editor = ebEditor->Text();
  return entries;
}

void TformPreferences::SetEntries(const quPreferenceEntries& entries) {
  ebRecINI->SetText(entries.recINI.c_str());
  ebQDDFile->SetText(entries.qddFile.c_str());
  ebDatabaseFile->SetText(entries.databaseFile.c_str());
  ebSessionDir->SetText(entries.sessionDir.c_str());
  ebQuestDir->SetText(entries.questDir.c_str());
  ebOutputDir->SetText(entries.outputDir.c_str());
  ebEditor->SetText(entries.editor.c_str());
}

void TformPreferences::FormActivate() {
  try {
    ZdTraced("FormActivate()", kClass, [&] {
      SetEntries(quPreferenceEntries());
      SetEntries(quPreferenceEntries::Load());
    });
  } catch (ZdException& e) {
    ShowFailure(e);
  }
}

void TformPreferences::TrimDirEdit(TEdit* edit) { edit->SetText(quTrimDir(edit->Text().c_str()).c_str()); }

void TformPreferences::pbOkClick() {
  try {
    ZdTraced("pbOkClick()", kClass, [&] {
      TrimDirEdit(ebSessionDir);
      TrimDirEdit(ebQuestDir);
      TrimDirEdit(ebOutputDir);
      quPreferenceEntries entries = Entries();
      entries.Tidy();
      SetEntries(entries);
      std::string caption;
      if (const std::string failure = entries.Check(&caption); !failure.empty()) {
        Application->MessageBox(failure.c_str(), caption.c_str(), orvButtons::OK, orvIcon::Error);
        return;
      }
      entries.Store();
      SetModalResult(mrOk);
      Close();
    });
  } catch (ZdException& e) {
    ShowFailure(e);
  }
}

void TformPreferences::pbHelpClick() {
  try {
    Corvane_Help(this, "Preferences");
  } catch (ZdException& e) {
    ShowFailure(e);
  }
}

void TformPreferences::OnAnyKeyDown(int key) {
  if (key == kKeyF1) pbHelpClick();
}

bool TformPreferences::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1) {
    OnAnyKeyDown(kKeyF1);
    return true;
  }
  return TForm::eventFilter(watched, event);
}

void TformPreferences::BrowseFile(TEdit* edit, const char* filter, const char* title, const std::string& startFolder) {
  try {
    ZdTraced("BrowseFile()", kClass, [&] {
      OpenDialog.SetFileName("");
      OpenDialog.SetFilter(filter);
      OpenDialog.SetTitle(title);
      OpenDialog.SetInitialDir(startFolder.c_str());
      if (OpenDialog.Execute()) edit->SetText(OpenDialog.FileName().c_str());
    });
  } catch (ZdException& e) {
    ShowFailure(e);
  }
}

void TformPreferences::pbRecBrowseClick() {
  BrowseFile(ebRecINI, "Recommendations INI File (*.ini)|*.ini", "Select Recommendations INI File", ProgramFolder());
}

void TformPreferences::pbQDDBrowseClick() {
  BrowseFile(ebQDDFile, "Questionnaire Data Dictionary (*.qdd)|*.qdd", "Select QDD File",
             ProgramFolder() + "QDD Files/");
}

void TformPreferences::pbDatabaseFileClick() {
  BrowseFile(ebDatabaseFile, "Foods Database (*.csv)|*.csv", "Select the database file",
             ProgramFolder() + "Databases/");
}

void TformPreferences::pbEditorBrowseClick() {
  // Programs here carry no ".exe", so the filter shows every file.
  BrowseFile(ebEditor, "Executable files (*)|*", "Select Editor", FolderOf(Trimmed(ebEditor->Text())));
}

void TformPreferences::CallDirBrowse(ZdString& out, const char* title, const char* startFolder) {
  try {
    ZdTraced("CallDirBrowse()", kClass, [&] {
      std::string folder;
      if (orvGetWindowServices().PickFolder(title, startFolder ? startFolder : "", folder) && !folder.empty())
        out = folder.c_str();
    });
  } catch (ZdException& e) {
    ShowFailure(e);
  }
}

void TformPreferences::BrowseFolder(TEdit* edit, const char* title) {
  ZdString folder;
  CallDirBrowse(folder, title, quTrimDir(edit->Text().c_str()).c_str());
  if (!folder.IsEmpty()) edit->SetText(folder.GetCString());
}

void TformPreferences::pbSessionBrowseClick() { BrowseFolder(ebSessionDir, "Select the session directory"); }

void TformPreferences::pbQuestBrowseClick() { BrowseFolder(ebQuestDir, "Select the questionnaire data directory"); }

void TformPreferences::pbOutputBrowseClick() { BrowseFolder(ebOutputDir, "Select the output directory"); }
