// What the engine and the programs ask of the desktop: message boxes, file and folder pickers, opening a
// file or URL, starting a program, help, clipboard, printing and mail, behind one replaceable interface.
// Also the headless default (no windows) and a scripted double that tests load with a person's answers.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

enum class orvButtons { OK, OKCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore };
enum class orvAnswer { OK, Cancel, Yes, No, Retry, Abort, Ignore };
enum class orvIcon { None, Information, Warning, Error, Question };

// The answer of the first button of a set, which a box offers as its default.
orvAnswer orvDefaultAnswer(orvButtons buttons);

// A file picker's settings. Filters are "Description|*.ext;*.ext2" pairs, as the pickers show them. The
// default extension is added to a name typed without one, and is given without a dot ("qdd").
// overwritePrompt: a save picker asks before an existing file is chosen; mustExist: only an existing file
// can be chosen (an open picker's rule; a save picker never insists).
struct orvFileDialog {
  std::string title;
  std::string initialFolder;
  std::string fileName;
  std::string defaultExtension;
  std::vector<std::string> filters;
  bool overwritePrompt = true;
  bool mustExist = true;
};

class orvWindowServices {
public:
  virtual ~orvWindowServices() = default;

  // Shows text with a caption and buttons and returns the button chosen.
  orvAnswer MessageBox(const char* text, const char* caption, orvButtons buttons, orvIcon icon = orvIcon::None) {
    return ShowMessageBox(text, caption, buttons, icon);
  }
  // The same with another default button than the first of the set (the one Return presses, the answer a
  // box without windows gives): for a question whose first answer throws work away.
  orvAnswer MessageBox(const char* text, const char* caption, orvButtons buttons, orvIcon icon,
                       orvAnswer defaultButton) {
    return ShowMessageBoxWithDefault(text, caption, buttons, icon, defaultButton);
  }
  virtual orvAnswer ShowMessageBox(const char* text, const char* caption, orvButtons buttons, orvIcon icon) = 0;
  // Services that cannot set a default button show the box as ShowMessageBox does.
  virtual orvAnswer ShowMessageBoxWithDefault(const char* text, const char* caption, orvButtons buttons, orvIcon icon,
                                              orvAnswer /*defaultButton*/) {
    return ShowMessageBox(text, caption, buttons, icon);
  }
  // A failure: what went wrong and the call path that led to it. Every program shows its failures this way.
  // A box of services without a desktop is captioned with the message, its text the call path; a desktop's
  // box says the message in its body, where a long one is read whole, and keeps the call path as details.
  void ShowFailure(const char* message, const char* callpath, orvIcon icon = orvIcon::Error) {
    ShowFailureBox(message, callpath, icon);
  }
  virtual void ShowFailureBox(const char* message, const char* callpath, orvIcon icon) {
    ShowMessageBox(callpath, message, orvButtons::OK, icon);
  }
  // Pickers: true with the chosen path, false when the person cancels.
  virtual bool PickOpenFile(const orvFileDialog& dialog, std::string& path) = 0;
  virtual bool PickSaveFile(const orvFileDialog& dialog, std::string& path) = 0;
  virtual bool PickFolder(const char* title, const char* startFolder, std::string& folder) = 0;
  // Opens a file or URL with the desktop's program for it; false when nothing could be started.
  virtual bool OpenDocument(const char* pathOrUrl) = 0;
  // Starts a program with its arguments, each passed as it is (never through a shell), and does not wait
  // for it; false when it could not be started.
  virtual bool StartProgram(const char* program, const std::vector<std::string>& arguments) = 0;
  // Shows a topic (a page name) of the help pages in the folder given.
  virtual bool ShowHelpTopic(const char* helpFolder, const char* topic) = 0;
  virtual void SetClipboardText(const char* text) = 0;
  // Prints a text under a title; false when cancelled or no printer is there.
  virtual bool PrintText(const char* title, const char* text) = 0;
  // Offers a mail with subject and body to the person's mail program; false when none was started.
  virtual bool SendMail(const char* to, const char* subject, const char* body) = 0;
  // The desktop's warning sound (a key refused by a field); nothing where there is no desktop.
  virtual void Beep() {}
};

class ZdFileSnapshot;
class ZdException;

// What a Save does with the file it is about to replace.
enum class orvSaveTarget { Replace, SaveAs, Cancel };

// The one rule of every Save of the programs (a database, a dictionary, a session) for the file at path,
// which this session read or last wrote as snapshot: a read-only file is told ("... is read-only.") and
// goes to Save As; a file that another program, session or hand has changed, replaced or removed since is
// asked about (Yes replaces it, No saves this version under another name, Cancel does nothing; Cancel is the
// default); an untouched file is replaced. replace writes the file; it runs only when the file is the one
// this session knows (or the one the person said Yes to), and the check and replace are one step: both are
// made holding the file's lock (ZdReplaceLock), so that of two saves of one file the later one checks what
// the earlier one wrote. No box is shown while the lock is held; a file that changes again while the person
// is asked is asked about again. Replace is returned once replace has run; its failure passes through.
orvSaveTarget orvCheckSaveTarget(orvWindowServices& services, const char* path, const ZdFileSnapshot& snapshot,
                                 const std::function<void()>& replace);

// The process-wide services: the installed ones, else the headless default.
orvWindowServices& orvGetWindowServices();
// Shows an exception by the process-wide services' ShowFailure.
void orvShowFailure(const ZdException& e, orvIcon icon = orvIcon::Error);
// Installs services (null reinstalls the default) and returns the ones installed before. The caller keeps
// ownership and must keep the object alive while installed.
orvWindowServices* orvSetWindowServices(orvWindowServices* services);

// Installs services for the life of a scope, then puts the previous ones back.
class orvWindowServicesScope {
public:
  explicit orvWindowServicesScope(orvWindowServices& services) : previous_(orvSetWindowServices(&services)) {}
  ~orvWindowServicesScope() { orvSetWindowServices(previous_); }
  orvWindowServicesScope(const orvWindowServicesScope&) = delete;
  orvWindowServicesScope& operator=(const orvWindowServicesScope&) = delete;

private:
  orvWindowServices* previous_;
};

// One message box as shown.
struct orvShownMessage {
  std::string text;
  std::string caption;
  orvButtons buttons;
  orvIcon icon;
  orvAnswer defaultButton = orvAnswer::OK;  // the button Return presses
  bool failure = false;                      // shown by ShowFailure: caption the message, text the call path
};

// One program start (or an opened document, with program empty and the path as the only argument).
struct orvStartedProgram {
  std::string program;
  std::vector<std::string> arguments;
};

// Without windows: message boxes go to standard error and answer their default button, pickers cancel,
// programs are started with fork and exec (no shell), documents and mail are opened with xdg-open.
// It keeps what it showed, for a caller or a test to look at.
class orvHeadlessWindowServices : public orvWindowServices {
public:
  orvAnswer ShowMessageBox(const char* text, const char* caption, orvButtons buttons, orvIcon icon) override;
  orvAnswer ShowMessageBoxWithDefault(const char* text, const char* caption, orvButtons buttons, orvIcon icon,
                                      orvAnswer defaultButton) override;
  bool PickOpenFile(const orvFileDialog& dialog, std::string& path) override;
  bool PickSaveFile(const orvFileDialog& dialog, std::string& path) override;
  bool PickFolder(const char* title, const char* startFolder, std::string& folder) override;
  bool OpenDocument(const char* pathOrUrl) override;
  bool StartProgram(const char* program, const std::vector<std::string>& arguments) override;
  bool ShowHelpTopic(const char* helpFolder, const char* topic) override;
  void SetClipboardText(const char* text) override { clipboard_ = text ? text : ""; }
  bool PrintText(const char* title, const char* text) override;
  bool SendMail(const char* to, const char* subject, const char* body) override;

  const std::vector<orvShownMessage>& GetMessages() const { return messages_; }
  const std::string& GetClipboardText() const { return clipboard_; }
  // Message boxes are also written to standard error unless turned off.
  void SetEcho(bool echo) { echo_ = echo; }

private:
  std::vector<orvShownMessage> messages_;
  std::string clipboard_;
  bool echo_ = true;
};

// The executable file a program name stands for: a name with '/' as it is, else the first match in PATH;
// empty when there is none.
std::string orvResolveProgram(const char* program);

// Starts a program detached from the caller, without a shell: a program name without '/' is looked up
// in PATH; arguments are passed exactly as given. False when it could not be started.
bool orvSpawnDetached(const char* program, const std::vector<std::string>& arguments);

// A message box a strict test expects, with the answer the person gives it.
struct orvExpectedMessage {
  std::string caption;
  std::string text;
  orvButtons buttons;
  orvAnswer answer;
};

// The test double: answers come from queues a test fills (a person's clicks and choices); every call is
// recorded. An empty answer queue gives the first button of the box's set, a cancelled picker and a
// successful start or open.
// Strict, once a test expects boxes: each box shown must be the next expected one (caption, text and
// buttons) and gets that one's answer; a box that is not (the expected one stays next), or one shown when
// none is left, is a failure, told to the failure hook and kept in failures, and answered with its
// default button.
class orvScriptedWindowServices : public orvWindowServices {
public:
  orvAnswer ShowMessageBox(const char* text, const char* caption, orvButtons buttons, orvIcon icon) override;
  // Recorded with its default button; answered as ShowMessageBox answers (an empty queue: the first
  // button of the set, whatever the default).
  orvAnswer ShowMessageBoxWithDefault(const char* text, const char* caption, orvButtons buttons, orvIcon icon,
                                      orvAnswer defaultButton) override;
  // Recorded as the box of services without a desktop shows it, marked as a failure.
  void ShowFailureBox(const char* message, const char* callpath, orvIcon icon) override;
  bool PickOpenFile(const orvFileDialog& dialog, std::string& path) override;
  bool PickSaveFile(const orvFileDialog& dialog, std::string& path) override;
  bool PickFolder(const char* title, const char* startFolder, std::string& folder) override;
  bool OpenDocument(const char* pathOrUrl) override;
  bool StartProgram(const char* program, const std::vector<std::string>& arguments) override;
  bool ShowHelpTopic(const char* helpFolder, const char* topic) override;
  void SetClipboardText(const char* text) override { clipboard.push_back(text ? text : ""); }
  bool PrintText(const char* title, const char* text) override;
  bool SendMail(const char* to, const char* subject, const char* body) override;
  void Beep() override { ++beeps; }

  // Makes the double strict and adds a box to those expected, in order.
  void ExpectMessage(const char* caption, const char* text, orvButtons buttons, orvAnswer answer);
  // At the end of a test: every expected box was shown; each one that was not is a failure. True when
  // none failed at all.
  bool VerifyExpectedShown();
  bool IsStrict() const { return strict_; }
  // Told each failure of a strict double as it happens (a test binds it to its framework's failure).
  std::function<void(const std::string& failure)> onFailure;
  std::vector<std::string> failures;

  // Answers, taken first in first out.
  std::deque<orvAnswer> answers;
  // Picked paths for the open, save and folder pickers together; an empty text cancels.
  std::deque<std::string> pickedPaths;
  // Results of StartProgram, OpenDocument, ShowHelpTopic, PrintText and SendMail together, in call order.
  std::deque<bool> results;

  // What was shown and asked.
  std::vector<orvShownMessage> messages;
  std::vector<orvFileDialog> fileDialogs;
  std::vector<std::string> folderDialogs;
  std::vector<orvStartedProgram> started;
  std::vector<std::string> openedDocuments;
  std::vector<std::string> helpTopics;
  std::vector<std::string> clipboard;
  std::vector<std::string> printed;
  std::vector<std::string> mails;
  int beeps = 0;

private:
  bool NextResult();
  bool NextPath(std::string& path);
  void Fail(std::string failure);

  bool strict_ = false;
  std::deque<orvExpectedMessage> expected_;
};
