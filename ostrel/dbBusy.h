// The database editor's busy state: while a load or a merge runs, the screen shows the hourglass, except
// while a box or a picker asks the person something, when the pointer is the normal one again; a window
// that stands for the work (the loading dialog) may step aside first.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "orvWindowServices.h"

// Installed as the window services for its life; everything it is asked goes on to the services that were
// installed before it.
class dbBusyCursor : public orvWindowServices {
public:
  // beforeAsking (may be empty) runs before every box and picker.
  explicit dbBusyCursor(std::function<void()> beforeAsking = nullptr);
  ~dbBusyCursor() override;
  dbBusyCursor(const dbBusyCursor&) = delete;
  dbBusyCursor& operator=(const dbBusyCursor&) = delete;

  orvAnswer ShowMessageBox(const char* text, const char* caption, orvButtons buttons, orvIcon icon) override;
  bool PickOpenFile(const orvFileDialog& dialog, std::string& path) override;
  bool PickSaveFile(const orvFileDialog& dialog, std::string& path) override;
  bool PickFolder(const char* title, const char* startFolder, std::string& folder) override;
  bool OpenDocument(const char* pathOrUrl) override { return next_.OpenDocument(pathOrUrl); }
  bool StartProgram(const char* program, const std::vector<std::string>& arguments) override {
    return next_.StartProgram(program, arguments);
  }
  bool ShowHelpTopic(const char* helpFolder, const char* topic) override {
    return next_.ShowHelpTopic(helpFolder, topic);
  }
  void SetClipboardText(const char* text) override { next_.SetClipboardText(text); }
  bool PrintText(const char* title, const char* text) override { return next_.PrintText(title, text); }
  bool SendMail(const char* to, const char* subject, const char* body) override {
    return next_.SendMail(to, subject, body);
  }
  void Beep() override { next_.Beep(); }

private:
  // The person is asked with the normal pointer; the hourglass comes back afterwards.
  template <class F>
  auto Asking(F&& ask) -> decltype(ask());

  orvWindowServices& next_;
  orvWindowServices* installedBefore_;
  std::function<void()> beforeAsking_;
};
