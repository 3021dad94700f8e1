/*
 * Builds the preferences dialog, widening it when the welcome check box's caption needs more room,
 * and wires its buttons. Each showing reloads the stored folder and welcome flag into the
 * controls. Browse asks the window services for a folder, starting from the edit's tidied text. OK
 * tidies the folder, refuses an empty or missing one, and writes both values through one settings
 * key before closing. Failures are shown by orvShowFailure and leave the dialog open.
 */
#include "dbPreferences.h"

#include <algorithm>

#include "SettingsStore.h"
#include "ZdException.h"
#include "dbUtil.h"
#include "dbWindowHelpers.h"
#include "orvWindowServices.h"
#include "quHelp.h"
#include "quRegistry.h"
#include "quTrimDir.h"

namespace ostrel {

namespace {

constexpr const char* kClass = "TformPreferences";
constexpr const char* kHelpTopic = "Preferences";

// Used for OK's refusals, which return without a modal result, so the dialog stays open.
void ShowError(const char* text) { Application->MessageBox(text, "Error", orvButtons::OK, orvIcon::Error); }

}  // namespace

TformPreferences::TformPreferences(QWidget* owner) : TForm(owner, "formPreferences", "Preferences", 440, 150) {
  SetBorderStyle(TBorderStyle::Dialog, true);
  SetPosition(TFormPosition::OwnerCenter);

  labDBDir = new TLabel("labDBDir", this, QRect(12, 14, 330, 16), "Default Directory for Food Database Files:");
  ebDBDir = new TEdit("ebDBDir", this, QRect(12, 32, 324, 24));
  pbDBBrowse = new TButton("pbDBBrowse", this, QRect(344, 31, 84, 26), "&Browse...");
  cbWelcome = new TCheckBox("cbWelcome", this, QRect(12, 70, 416, 20),
                            "Show \"Welcome\" window when Database Utility is first started.");
  pbOk = new TButton("pbOk", this, QRect(178, 108, 80, 26), "OK");
  pbCancel = new TButton("pbCancel", this, QRect(263, 108, 80, 26), "Cancel");
  pbCancel->SetModalResult(mrCancel);
  pbHelp = new TButton("pbHelp", this, QRect(348, 108, 80, 26), "Help");
  pbOk->SetDefault(true);
  SetDefaultButton(pbOk);
  SetCancelButton(pbCancel);

  // With a desktop font wider than the design's, the check box keeps its whole caption.
  cbWelcome->ensurePolished();
  // Example: with the check box at x 12 and a caption hint of 440, needed is 12 + 440 + 12 = 464
  // against a client width of 440. Extra is then 24, so the check box and edit grow by 24 and the
  // four buttons shift right by 24, keeping the right margin.
  const int needed = cbWelcome->x() + cbWelcome->sizeHint().width() + 12;
  if (needed > ClientWidth()) {
    const int extra = needed - ClientWidth();
    SetClientWidth(needed);
    cbWelcome->resize(cbWelcome->width() + extra, cbWelcome->height());
    ebDBDir->resize(ebDBDir->width() + extra, ebDBDir->height());
    for (TButton* button : {pbDBBrowse, pbOk, pbCancel, pbHelp}) button->move(button->x() + extra, button->y());
  }

  pbDBBrowse->OnClick = [this] { pbDBBrowseClick(); };
  pbOk->OnClick = [this] { pbOkClick(); };
  pbHelp->OnClick = [this] { pbHelpClick(); };
  SetKeyPreview(true);
  OnKeyDown = [this](int& key) { OnAnyKeyDown(key); };
  // Read at each showing only: coming back from the folder picker keeps a folder just chosen.
  OnShow = [this] { FormActivate(); };
}

void TformPreferences::FormActivate() {
  try {
    ZdTraced("FormActivate()", kClass, [&] {
      // Cleared first so that a folder not found shows as empty, not as the text of an earlier
      // showing.
      ebDBDir->SetText("");
      ZdString folder;
      if (GetDefaultDir(kOstrelRegKey, folder, 3)) ebDBDir->SetText(folder.GetCString());
      bool show = true;
      try {
        GetRegBool(kOstrelRegKey, "ShowWelcome", show);
      } catch (ZdException&) {
        // A damaged value reads as missing; OK writes it anew.
        show = true;
      }
      cbWelcome->SetChecked(show);
    });
  } catch (ZdException& e) {
    orvShowFailure(e);
  }
}

void TformPreferences::CallDirBrowse(ZdString& out, const char* title) {
  try {
    ZdTraced("CallDirBrowse()", kClass, [&] {
      std::string folder;
      const std::string start = quTrimDir(ebDBDir->Text().c_str());
      // out is left untouched when the picker is cancelled or returns an empty folder, so the
      // caller's empty string means nothing was chosen.
      if (orvGetWindowServices().PickFolder(title, start.c_str(), folder) && !folder.empty()) out = folder.c_str();
    });
  } catch (ZdException& e) {
    orvShowFailure(e);
  }
}

void TformPreferences::pbDBBrowseClick() {
  ZdString folder;
  CallDirBrowse(folder, "Select the foods database directory");
  // Cancelling the picker keeps whatever folder was already typed.
  if (!folder.IsEmpty()) ebDBDir->SetText(folder.GetCString());
}

void TformPreferences::TrimDirEdit(TEdit* edit) { edit->SetText(quTrimDir(edit->Text().c_str()).c_str()); }

void TformPreferences::pbOkClick() {
  try {
    ZdTraced("pbOkClick()", kClass, [&] {
      // The tidied text is written back into the edit, so the person sees exactly the folder that
      // is checked and stored.
      TrimDirEdit(ebDBDir);
      const std::string folder = ebDBDir->Text();
      if (folder.empty()) {
        ShowError("You must specify a default directory for Food Database files.");
        return;
      }
      if (!DirectoryExists(folder.c_str())) {
        ShowError("The directory for database files does not exist.");
        return;
      }
      // Both values in one save; the key is made when it is missing (its file was removed while the
      // program ran), so that OK never reports values stored that were not.
      SettingsStore store;
      store.OpenKey(kOstrelRegKey, true);
      store.WriteString("DatabaseDir", folder.c_str());
      store.WriteBool("ShowWelcome", cbWelcome->Checked());
      store.CloseKey();
      // This is reached only after both writes; a write that raises goes to the catch below and
      // the dialog stays open.
      SetModalResult(mrOk);
    });
  } catch (ZdException& e) {
    orvShowFailure(e);
  }
}

void TformPreferences::pbHelpClick() { ShowDialogHelp(this, kHelpTopic, kClass); }

void TformPreferences::OnAnyKeyDown(int& key) {
  if (key != TKeys::F1) return;
  // Zeroing the key keeps the focused control from also handling F1.
  key = 0;
  pbHelpClick();
}

}  // namespace ostrel
