/*
 * Puts itself in front of the window services for its whole life and shows the hourglass. Before
 * each box or picker it runs the optional beforeAsking hook and switches to the normal pointer.
 * The earlier services then ask the person, and the hourglass comes back on the way out, even when
 * the call throws. Every other request is passed straight on.
 */
#include "dbBusy.h"

#include "TForm.h"

dbBusyCursor::dbBusyCursor(std::function<void()> beforeAsking)
    : next_(orvGetWindowServices()), installedBefore_(nullptr), beforeAsking_(std::move(beforeAsking)) {
  // next_ was taken before this call, so requests reach the services installed earlier; the
  // destructor installs those same services again.
  installedBefore_ = orvSetWindowServices(this);
  Screen->SetCursor(TCursor::HourGlass);
}

dbBusyCursor::~dbBusyCursor() {
  Screen->SetCursor(TCursor::Default);
  orvSetWindowServices(installedBefore_);
}

template <class F>
auto dbBusyCursor::Asking(F&& ask) -> decltype(ask()) {
  if (beforeAsking_) beforeAsking_();
  Screen->SetCursor(TCursor::Default);
  struct Restore {
    // Restoring in a destructor brings back the hourglass even when ask throws.
    ~Restore() { Screen->SetCursor(TCursor::HourGlass); }
  } restore;
  return ask();
}

orvAnswer dbBusyCursor::ShowMessageBox(const char* text, const char* caption, orvButtons buttons, orvIcon icon) {
  return Asking([&] { return next_.ShowMessageBox(text, caption, buttons, icon); });
}

bool dbBusyCursor::PickOpenFile(const orvFileDialog& dialog, std::string& path) {
  return Asking([&] { return next_.PickOpenFile(dialog, path); });
}

bool dbBusyCursor::PickSaveFile(const orvFileDialog& dialog, std::string& path) {
  return Asking([&] { return next_.PickSaveFile(dialog, path); });
}

bool dbBusyCursor::PickFolder(const char* title, const char* startFolder, std::string& folder) {
  return Asking([&] { return next_.PickFolder(title, startFolder, folder); });
}
