// The forms layer's non-visual components: the open and save file dialogs, the printer and the clipboard,
// each a thin front over the window services, so tests answer them with scripted choices.
#pragma once

#include <string>

#include "orvWindowServices.h"

// A file picker a window keeps and reuses with its settings. The filter is "Description|pattern" pairs
// joined by '|' ("Text files (*.txt)|*.txt|All files (*.*)|*.*"); a pattern may list several masks
// separated by ';'.
class TOpenDialog {
public:
  explicit TOpenDialog(const char* name = "OpenDialog") : name_(name ? name : "") {}
  virtual ~TOpenDialog() = default;

  const std::string& Name() const { return name_; }
  const std::string& Filter() const { return filter_; }
  void SetFilter(const char* filter) { filter_ = filter ? filter : ""; }
  // The file proposed when the picker opens, and the file chosen after Execute returned true.
  const std::string& FileName() const { return fileName_; }
  void SetFileName(const char* fileName) { fileName_ = fileName ? fileName : ""; }
  const std::string& InitialDir() const { return initialDir_; }
  void SetInitialDir(const char* folder) { initialDir_ = folder ? folder : ""; }
  const std::string& Title() const { return title_; }
  void SetTitle(const char* title) { title_ = title ? title : ""; }
  // The extension added to a name typed without one, kept without a leading "*." or "." ("csv").
  const std::string& DefaultExt() const { return defaultExt_; }
  void SetDefaultExt(const char* extension);
  // A save picker asks before an existing file is chosen (on by default for save dialogs).
  bool OverwritePrompt() const { return overwritePrompt_; }
  void SetOverwritePrompt(bool on) { overwritePrompt_ = on; }
  // An open picker accepts only an existing file (on by default for open dialogs).
  bool MustExist() const { return mustExist_; }
  void SetMustExist(bool on) { mustExist_ = on; }

  // Shows the picker: true with FileName set to the chosen file, false (FileName unchanged) when the
  // person cancels.
  bool Execute();
  // The picker's settings as the window services take them.
  orvFileDialog Settings() const;

protected:
  virtual bool Pick(const orvFileDialog& settings, std::string& path);

private:
  std::string name_;
  std::string filter_;
  std::string fileName_;
  std::string initialDir_;
  std::string title_;
  std::string defaultExt_;
  bool overwritePrompt_ = false;
  bool mustExist_ = true;
};

class TSaveDialog : public TOpenDialog {
public:
  explicit TSaveDialog(const char* name = "SaveDialog") : TOpenDialog(name) {
    SetOverwritePrompt(true);
    SetMustExist(false);
  }

protected:
  bool Pick(const orvFileDialog& settings, std::string& path) override;
};

// The printer: prints a text as one job named by its title.
class TPrinter {
public:
  const std::string& Title() const { return title_; }
  void SetTitle(const char* title) { title_ = title ? title : ""; }
  // False when the printing was cancelled or no printer is there.
  bool PrintText(const char* text) const;

private:
  std::string title_;
};
// The program's printer.
TPrinter* Printer();

// The clipboard's text.
class TClipboard {
public:
  void SetAsText(const char* text);
  // On the desktop, the clipboard's text as it is now; under other window services (headless, tests), the
  // text last put there through this clipboard.
  std::string AsText() const;

private:
  std::string last_;
};
// The program's clipboard.
TClipboard* Clipboard();
