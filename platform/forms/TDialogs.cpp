#include "TDialogs.h"

#include <QClipboard>
#include <QGuiApplication>
#include <string_view>

#include "QtText.h"
#include "QtWindowServices.h"

void TOpenDialog::SetDefaultExt(const char* extension) {
  std::string_view text = extension ? extension : "";
  // "*.csv" and ".csv" name the same extension as "csv"; none of them may become a literal suffix.
  if (text.starts_with("*.")) text.remove_prefix(2);
  else if (text.starts_with('.')) text.remove_prefix(1);
  defaultExt_ = text;
}

orvFileDialog TOpenDialog::Settings() const {
  orvFileDialog settings;
  settings.title = title_;
  settings.initialFolder = initialDir_;
  settings.fileName = fileName_;
  settings.defaultExtension = defaultExt_;
  settings.overwritePrompt = overwritePrompt_;
  settings.mustExist = mustExist_;
  // "Description|pattern|Description|pattern": each pair becomes one filter; a description left without
  // its pattern at the end offers nothing to match and is dropped.
  std::string_view rest = filter_;
  while (!rest.empty()) {
    const size_t bar = rest.find('|');
    if (bar == std::string_view::npos) break;
    const std::string_view description = rest.substr(0, bar);
    rest.remove_prefix(bar + 1);
    const size_t end = rest.find('|');
    const std::string_view pattern = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (pattern.empty()) continue;
    std::string filter(description);
    filter += '|';
    filter += pattern;
    settings.filters.push_back(std::move(filter));
  }
  return settings;
}

bool TOpenDialog::Execute() {
  std::string path;
  if (!Pick(Settings(), path)) return false;
  fileName_ = std::move(path);
  return true;
}

bool TOpenDialog::Pick(const orvFileDialog& settings, std::string& path) {
  return orvGetWindowServices().PickOpenFile(settings, path);
}

bool TSaveDialog::Pick(const orvFileDialog& settings, std::string& path) {
  return orvGetWindowServices().PickSaveFile(settings, path);
}

// ---------------------------------------------------------------------------------------- printer

bool TPrinter::PrintText(const char* text) const {
  return orvGetWindowServices().PrintText(title_.c_str(), text ? text : "");
}

TPrinter* Printer() {
  static TPrinter printer;
  return &printer;
}

// -------------------------------------------------------------------------------------- clipboard

void TClipboard::SetAsText(const char* text) {
  last_ = text ? text : "";
  orvGetWindowServices().SetClipboardText(last_.c_str());
}

std::string TClipboard::AsText() const {
  // On the desktop the person may have copied something else since, from this program or another one.
  if (dynamic_cast<QtWindowServices*>(&orvGetWindowServices()) && QGuiApplication::instance())
    if (const QClipboard* clipboard = QGuiApplication::clipboard()) return BytesFromQt(clipboard->text());
  return last_;
}

TClipboard* Clipboard() {
  static TClipboard clipboard;
  return &clipboard;
}
