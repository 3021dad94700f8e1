/*
 * Gives the program one set of window services, reached through orvGetWindowServices: an installed
 * implementation if one was set, else a headless one. The headless services record message boxes
 * and answer each with its default button. They open documents, help pages and mail links by
 * starting xdg-open in a detached process, and refuse file dialogs and printing. The scripted
 * services record every request and hand back queued answers, paths and results; once a box is
 * expected, each box shown must match the next expected one in order, and mismatches are collected
 * as failures. orvCheckSaveTarget decides, under a replace lock, whether a save may overwrite its
 * file, asking the person when the file changed since the given snapshot.
 */
#include "orvWindowServices.h"

#include "ZdException.h"
#include "ZdFileSnapshot.h"
#include "ZdReplaceLock.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The installed services, swapped atomically by orvSetWindowServices; null means the headless
// default is used.
std::atomic<orvWindowServices*> gInstalled{nullptr};

// A function-local static: built on first use, and the same instance for every later caller.
orvHeadlessWindowServices& DefaultServices() {
  static orvHeadlessWindowServices services;
  return services;
}

// stat follows links, so a link to a program counts; a folder with its execute bit set does not,
// as it is no regular file.
bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// A relative path that begins with '-' would be read as an option by the program it is passed to.
std::string AsArgumentPath(const char* path) {
  std::string text(path ? path : "");
  if (!text.empty() && text[0] == '-') text.insert(0, "./");
  return text;
}

// RFC 3986 percent-encoding of everything but the unreserved characters.
std::string PercentEncode(const char* text) {
  // c >> 4 and c & 15 pick the two hex digits of the byte; e.g. '/' (0x2F) becomes "%2F" and a
  // blank (0x20) becomes "%20".
  static const char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; ++p) {
    const unsigned char c = *p;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      encoded.push_back(static_cast<char>(c));
    } else {
      encoded.push_back('%');
      encoded.push_back(kHex[c >> 4]);
      encoded.push_back(kHex[c & 15]);
    }
  }
  return encoded;
}

// Every part is encoded, so an '&', '?' or '=' in the subject or body cannot start another field
// of the link; a null part gives an empty one.
std::string MailUrl(const char* to, const char* subject, const char* body) {
  std::string url("mailto:");
  url.append(PercentEncode(to)).append("?subject=").append(PercentEncode(subject));
  url.append("&body=").append(PercentEncode(body));
  return url;
}

}  // namespace

// The answer a box gets when no one chooses: the first button of its set.
orvAnswer orvDefaultAnswer(orvButtons buttons) {
  switch (buttons) {
    case orvButtons::OK:
    case orvButtons::OKCancel:
      return orvAnswer::OK;
    case orvButtons::YesNo:
    case orvButtons::YesNoCancel:
      return orvAnswer::Yes;
    case orvButtons::RetryCancel:
      return orvAnswer::Retry;
    case orvButtons::AbortRetryIgnore:
      return orvAnswer::Abort;
  }
  // Reached only for a value outside the listed buttons.
  return orvAnswer::OK;
}

orvWindowServices& orvGetWindowServices() {
  // Loaded on every call, so services installed later are seen by the next caller.
  orvWindowServices* installed = gInstalled.load();
  return installed ? *installed : DefaultServices();
}

// Returns the services installed before, so a caller can put them back; null returns to the
// headless default.
orvWindowServices* orvSetWindowServices(orvWindowServices* services) { return gInstalled.exchange(services); }

void orvShowFailure(const ZdException& e, orvIcon icon) {
  orvGetWindowServices().ShowFailure(e.GetErrorMessage(), e.GetCallpath(), icon);
}

// Empty PATH entries (the current folder) are not searched, so a file dropped there cannot pose as a program.
std::string orvResolveProgram(const char* program) {
  const std::string name(program);
  // A name with a slash is a path and is taken as given, never searched; without PATH, or with an
  // empty one, the fixed list below is searched.
  if (name.find('/') != std::string::npos) return IsExecutableFile(name) ? name : std::string();
  const char* path = std::getenv("PATH");
  const std::string folders(path && *path ? path : "/usr/local/bin:/usr/bin:/bin");
  size_t start = 0;
  // "<=" lets the last entry be read; e.g. "/bin:" has size 5: the first pass checks /bin, then
  // start 5 finds an empty entry, which is skipped, and start 6 ends the loop.
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    if (end > start) {
      std::string candidate = folders.substr(start, end - start);
      candidate.append(1, '/').append(name);
      if (IsExecutableFile(candidate)) return candidate;
    }
    start = end + 1;
  }
  return std::string();
}

bool orvSpawnDetached(const char* program, const std::vector<std::string>& arguments) {
  if (!program || !*program) return false;
  // Everything the children need is prepared here: between fork and exec only async-signal-safe calls
  // are made, as the process may run other threads.
  const std::string path = orvResolveProgram(program);
  if (path.empty()) return false;
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  // The child sees the program's name as given, while the resolved path is what is executed.
  argv.push_back(const_cast<char*>(program));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  // The grandchild reports a failed exec through the pipe; a successful exec closes it unwritten.
  int report[2];
  // With O_CLOEXEC the write end closes itself when exec succeeds, so the read below gets end of
  // file rather than a value.
  if (::pipe2(report, O_CLOEXEC) != 0) return false;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(report[0]);
    ::close(report[1]);
    return false;
  }
  if (child == 0) {
    // The program runs in its own session, as a child of init once this intermediate process exits, so
    // it outlives the caller and leaves no zombie behind.
    ::setsid();
    // The intermediate process forks again and exits at once, so the caller waits only for it,
    // never for the started program.
    const pid_t grandchild = ::fork();
    if (grandchild == 0) {
      ::execv(path.c_str(), argv.data());
    }
    // Past this point either the second fork failed (intermediate) or execv returned (grandchild);
    // each writes errno to the pipe and exits 127.
    if (grandchild > 0) ::_exit(0);
    const int error = errno;
    [[maybe_unused]] const ssize_t written = ::write(report[1], &error, sizeof error);
    ::_exit(127);
  }
  ::close(report[1]);
  int status = 0;
  // Reaps the intermediate process, waiting again when a signal interrupts the wait.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int error = 0;
  ssize_t n;
  do {
    // Blocks until every write end is closed (a successful exec) or an errno arrives; the parent's
    // own write end was closed above, or this would never end.
    n = ::read(report[0], &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  // Success needs an empty pipe and the intermediate's exit status 0; e.g. a failed exec leaves
  // the status 0 but n equal to sizeof error, so false.
  return n == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ---------------------------------------------------------------------------------------------------
// Headless services

orvAnswer orvHeadlessWindowServices::ShowMessageBox(const char* text, const char* caption, orvButtons buttons,
                                                    orvIcon icon) {
  // The answer recorded and returned is the default button of the set; the text goes to stderr
  // only when echo_ is set.
  messages_.push_back({text ? text : "", caption ? caption : "", buttons, icon, orvDefaultAnswer(buttons)});
  if (echo_) std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
  return orvDefaultAnswer(buttons);
}

orvAnswer orvHeadlessWindowServices::ShowMessageBoxWithDefault(const char* text, const char* caption,
                                                               orvButtons buttons, orvIcon icon,
                                                               orvAnswer defaultButton) {
  ShowMessageBox(text, caption, buttons, icon);
  // The chosen default button replaces the recorded answer and is what the caller gets.
  messages_.back().defaultButton = defaultButton;
  return defaultButton;
}

// No dialogs without a window: every pick reports a cancel.
bool orvHeadlessWindowServices::PickOpenFile(const orvFileDialog&, std::string&) { return false; }

bool orvHeadlessWindowServices::PickSaveFile(const orvFileDialog&, std::string&) { return false; }

bool orvHeadlessWindowServices::PickFolder(const char*, const char*, std::string&) { return false; }

bool orvHeadlessWindowServices::OpenDocument(const char* pathOrUrl) {
  if (!pathOrUrl || !*pathOrUrl) return false;
  // The path goes through AsArgumentPath, so "-x.txt" is passed as "./-x.txt".
  return orvSpawnDetached("xdg-open", {AsArgumentPath(pathOrUrl)});
}

bool orvHeadlessWindowServices::StartProgram(const char* program, const std::vector<std::string>& arguments) {
  return orvSpawnDetached(program, arguments);
}

bool orvHeadlessWindowServices::ShowHelpTopic(const char* helpFolder, const char* topic) {
  std::string page(helpFolder ? helpFolder : "");
  // Joins folder and topic with exactly one slash; e.g. "help" and "intro.html" give
  // "help/intro.html", as does "help/".
  if (!page.empty() && page.back() != '/') page.push_back('/');
  page.append(topic ? topic : "");
  return OpenDocument(page.c_str());
}

bool orvHeadlessWindowServices::PrintText(const char*, const char*) { return false; }

bool orvHeadlessWindowServices::SendMail(const char* to, const char* subject, const char* body) {
  return OpenDocument(MailUrl(to, subject, body).c_str());
}

// ---------------------------------------------------------------------------------------------------
// Scripted services

bool orvScriptedWindowServices::NextResult() {
  // With no queued results every request succeeds.
  if (results.empty()) return true;
  const bool result = results.front();
  results.pop_front();
  return result;
}

bool orvScriptedWindowServices::NextPath(std::string& path) {
  if (pickedPaths.empty()) return false;
  std::string picked = std::move(pickedPaths.front());
  pickedPaths.pop_front();
  // An empty queued path stands for a cancelled dialog; it is used up all the same.
  if (picked.empty()) return false;
  path = std::move(picked);
  return true;
}

namespace {

const char* ButtonsName(orvButtons buttons) {
  switch (buttons) {
    case orvButtons::OK: return "OK";
    case orvButtons::OKCancel: return "OK, Cancel";
    case orvButtons::YesNo: return "Yes, No";
    case orvButtons::YesNoCancel: return "Yes, No, Cancel";
    case orvButtons::RetryCancel: return "Retry, Cancel";
    case orvButtons::AbortRetryIgnore: return "Abort, Retry, Ignore";
  }
  return "?";
}

std::string Described(const std::string& caption, const std::string& text, orvButtons buttons) {
  return "\"" + caption + "\": \"" + text + "\" [" + ButtonsName(buttons) + "]";
}

}  // namespace

void orvScriptedWindowServices::ExpectMessage(const char* caption, const char* text, orvButtons buttons,
                                              orvAnswer answer) {
  // The first expectation turns on strict mode for good: from then on the answers queue is ignored
  // and every box must match.
  strict_ = true;
  expected_.push_back({caption ? caption : "", text ? text : "", buttons, answer});
}

void orvScriptedWindowServices::Fail(std::string failure) {
  failures.push_back(failure);
  // The callback gets the stored text, which stays valid while failures is not changed.
  if (onFailure) onFailure(failures.back());
}

// Every expectation still queued becomes a failure; true only when no failure was ever recorded,
// mismatches shown earlier included.
bool orvScriptedWindowServices::VerifyExpectedShown() {
  while (!expected_.empty()) {
    const orvExpectedMessage& missing = expected_.front();
    Fail("expected box not shown: " + Described(missing.caption, missing.text, missing.buttons));
    expected_.pop_front();
  }
  return failures.empty();
}

orvAnswer orvScriptedWindowServices::ShowMessageBox(const char* text, const char* caption, orvButtons buttons,
                                                    orvIcon icon) {
  messages.push_back({text ? text : "", caption ? caption : "", buttons, icon, orvDefaultAnswer(buttons)});
  if (strict_) {
    const orvShownMessage& shown = messages.back();
    if (expected_.empty()) {
      Fail("unexpected box: " + Described(shown.caption, shown.text, buttons));
      return orvDefaultAnswer(buttons);
    }
    // A box other than the next expected one leaves that one expected.
    const orvExpectedMessage& next = expected_.front();
    // Caption, text and buttons must match; the icon is not compared.
    if (next.caption != shown.caption || next.text != shown.text || next.buttons != buttons) {
      Fail("unexpected box: " + Described(shown.caption, shown.text, buttons) +
           "; expected: " + Described(next.caption, next.text, next.buttons));
      return orvDefaultAnswer(buttons);
    }
    const orvAnswer answer = next.answer;
    expected_.pop_front();
    return answer;
  }
  if (answers.empty()) return orvDefaultAnswer(buttons);
  const orvAnswer answer = answers.front();
  answers.pop_front();
  return answer;
}

orvAnswer orvScriptedWindowServices::ShowMessageBoxWithDefault(const char* text, const char* caption,
                                                               orvButtons buttons, orvIcon icon,
                                                               orvAnswer defaultButton) {
  const orvAnswer answer = ShowMessageBox(text, caption, buttons, icon);
  messages.back().defaultButton = defaultButton;
  return answer;
}

void orvScriptedWindowServices::ShowFailureBox(const char* message, const char* callpath, orvIcon icon) {
  orvWindowServices::ShowFailureBox(message, callpath, icon);
  // Marks the box just recorded, the last entry of messages, as a failure box.
  messages.back().failure = true;
}

bool orvScriptedWindowServices::PickOpenFile(const orvFileDialog& dialog, std::string& path) {
  fileDialogs.push_back(dialog);
  return NextPath(path);
}

bool orvScriptedWindowServices::PickSaveFile(const orvFileDialog& dialog, std::string& path) {
  fileDialogs.push_back(dialog);
  return NextPath(path);
}

bool orvScriptedWindowServices::PickFolder(const char* title, const char*, std::string& folder) {
  folderDialogs.push_back(title ? title : "");
  return NextPath(folder);
}

bool orvScriptedWindowServices::OpenDocument(const char* pathOrUrl) {
  openedDocuments.push_back(pathOrUrl ? pathOrUrl : "");
  return NextResult();
}

bool orvScriptedWindowServices::StartProgram(const char* program, const std::vector<std::string>& arguments) {
  started.push_back({program ? program : "", arguments});
  return NextResult();
}

bool orvScriptedWindowServices::ShowHelpTopic(const char* helpFolder, const char* topic) {
  std::string page(helpFolder ? helpFolder : "");
  // '|' joins folder and topic, so one recorded string holds both.
  page.append(1, '|').append(topic ? topic : "");
  helpTopics.push_back(std::move(page));
  return NextResult();
}

bool orvScriptedWindowServices::PrintText(const char* title, const char* text) {
  std::string job(title ? title : "");
  job.append(1, '|').append(text ? text : "");
  printed.push_back(std::move(job));
  return NextResult();
}

bool orvScriptedWindowServices::SendMail(const char* to, const char* subject, const char* body) {
  mails.push_back(MailUrl(to, subject, body));
  return NextResult();
}

orvSaveTarget orvCheckSaveTarget(orvWindowServices& services, const char* path, const ZdFileSnapshot& snapshot,
                                 const std::function<void()>& replace) {
  // What the person agreed to replace: at first the file as this session read or last wrote it.
  ZdFileSnapshot agreed = snapshot;
  // Each Yes adopts the snapshot just taken and checks again, so a change made while the box was
  // open asks once more.
  for (;;) {
    bool writable = false;
    ZdFileSnapshot now;
    {
      // The check, the snapshot and the replace happen under one lock, so no other saver can write
      // between them; the boxes are shown only after the lock is released.
      const ZdReplaceLock lock(path);
      writable = ZdFileWritable(path);
      if (writable) {
        now = ZdFileSnapshot::Take(path);
        // Unchanged since the agreed snapshot: the file is replaced while the lock is still held.
        if (!agreed.Differs(now)) {
          replace();
          return orvSaveTarget::Replace;
        }
      }
    }
    if (!writable) {
      const std::string text = std::string(path) + " is read-only.\n\nSave this version under another name.";
      services.MessageBox(text.c_str(), "Save", orvButtons::OK, orvIcon::Warning);
      return orvSaveTarget::SaveAs;
    }
    const std::string text =
        std::string(path) +
        (now.Exists() ? " has been changed by another program or session since it was opened here."
                      : " has been removed or renamed by another program or session since it was opened here.") +
        "\n\nReplace it with this version?\n\nYes replaces it, No saves this version under another "
        "name, Cancel saves nothing.";
    // Cancel is the default button; any answer but Yes or No, Cancel included, saves nothing.
    switch (services.MessageBox(text.c_str(), "Save", orvButtons::YesNoCancel, orvIcon::Warning, orvAnswer::Cancel)) {
      case orvAnswer::Yes:
        // Agreeing also covers a file that no longer exists: the next pass replaces it only if it
        // is still missing.
        agreed = now;
        break;
      case orvAnswer::No:
        return orvSaveTarget::SaveAs;
      default:
        return orvSaveTarget::Cancel;
    }
  }
}
