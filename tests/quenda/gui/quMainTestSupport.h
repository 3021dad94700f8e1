// Helpers for tests that drive the analysis main window offscreen: the program's settings, the progress
// window of a run, and Execute pressed with the completion panel answered.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <filesystem>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "SettingsStore.h"
#include "TestSupport.h"
#include "ZdString.h"
#include "quMain.h"
#include "quProgress.h"
#include "quRegistry.h"
#include "QtWindowServices.h"
#include "orvWindowServices.h"

namespace quendatest {

// Whether the main window's title names that session file: its name first, then its folder in brackets, whole
// or cut in its middle ("/home/a/stu\u2026/annual"), then perhaps the program's name.
inline ::testing::AssertionResult ShowsSession(const std::string& caption, const std::string& session) {
  const std::filesystem::path path(session);
  const std::string name = path.filename().string(), folder = path.parent_path().string();
  const auto fail = [&] { return ::testing::AssertionFailure() << "\"" << caption << "\" for " << session; };
  if (caption.rfind(name + " (", 0) != 0) return fail();
  const size_t open = name.size() + 2;
  const size_t close = caption.rfind(')');
  if (close == std::string::npos || close < open) return fail();
  if (caption.substr(close) != ")" && caption.substr(close) != ") - Quenda Analysis Session") return fail();
  const std::string shown = caption.substr(open, close - open);
  if (shown == folder) return ::testing::AssertionSuccess();
  const size_t cut = shown.find("\u2026");
  if (cut == std::string::npos) return fail();
  const std::string head = shown.substr(0, cut), tail = shown.substr(cut + 3);
  if (folder.rfind(head, 0) != 0 || folder.size() < head.size() + tail.size() ||
      folder.compare(folder.size() - tail.size(), tail.size(), tail) != 0)
    return fail();
  return ::testing::AssertionSuccess();
}

// Writes a value under the analysis program's key, creating the key.
inline void StoreSetting(const char* name, const char* value) {
  SettingsStore settings;
  settings.OpenKey(kQuendaRegKey, true);
  settings.WriteString(name, value);
  settings.CloseKey();
}

// A value under the analysis program's key; "<missing>" when the key or the value is not there.
inline std::string StoredSetting(const char* name) {
  SettingsStore settings;
  ZdString value("<missing>");
  if (settings.OpenKey(kQuendaRegKey, false)) settings.ReadString(name, value);
  return value.GetCString();
}

// Copies the example study (dictionary, foods database, data file, Recommendations file) into folder and
// points the program's setting at that Recommendations file.
inline void CopyExampleStudy(const std::filesystem::path& folder) {
  const std::filesystem::path source = std::filesystem::path(testsupport::SourceRoot()) / "examples";
  for (const char* name : {"example.qdd", "foods.csv", "example.dat", "recommend.ini"})
    std::filesystem::copy_file(source / name, folder / name);
  StoreSetting("Recommendations File", (folder / "recommend.ini").string().c_str());
}

// With QUENDA_SCREENSHOTS naming a folder, draws a box shown as a person sees it and saves it there as
// box-<name>.png (letters and digits kept, the rest '-').
inline void PictureOfBox(const orvShownMessage& message, const std::string& name) {
  const char* folder = std::getenv("QUENDA_SCREENSHOTS");
  if (!folder || !*folder) return;
  std::filesystem::create_directories(folder);
  std::unique_ptr<QMessageBox> box = QtWindowServices::BuildMessageBox(
      message.text.c_str(), message.caption.c_str(), message.buttons, message.icon, nullptr);
  box->show();
  QApplication::processEvents();
  std::string file = name;
  for (char& c : file)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
  box->grab().save(QString::fromStdString(std::string(folder) + "/box-" + file + ".png"));
}

// The progress window while it exists (a window of its own, owned by the main window).
inline TformProgress* FindProgress() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* progress = qobject_cast<TformProgress*>(widget)) return progress;
  return nullptr;
}

// What the progress window showed when the run ended.
struct Completion {
  bool seen = false;
  std::string inFile, analysed, time, wait;
  bool noRecords = false, noDetail = false, mainEnabled = true;
};

// Presses Execute; while the run goes on, during may press Cancel: it is called at every step the run
// reports to the progress window (the run waits meanwhile), so it sees each phase however fast the run
// goes; at the completion panel the labels are kept, atCompletion runs and OK is pressed.
inline Completion RunExecute(TfrmMain& window, const std::function<void(TformProgress&)>& during = nullptr,
                             const std::function<void(TformProgress&)>& atCompletion = nullptr) {
  Completion done;
  struct HookScope {
    explicit HookScope(TformProgress::StepHook hook) { TformProgress::SetStepHook(std::move(hook)); }
    ~HookScope() { TformProgress::SetStepHook(nullptr); }
  } hook([&](TformProgress& progress) {
    if (during && progress.pbOkCancel->Caption() != "OK") during(progress);
  });
  QTimer timer;
  timer.setInterval(1);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    auto* progress = FindProgress();
    if (!progress) return;
    if (progress->pbOkCancel->Caption() != "OK") return;
    if (done.seen) return;
    done.seen = true;
    done.wait = progress->labWait->Caption();
    done.inFile = progress->labNumInFile->Caption();
    done.analysed = progress->labNumAnalyzed->Caption();
    done.time = progress->labTime->Caption();
    done.noRecords = !progress->labNoRecords->isHidden();
    done.noDetail = !progress->labNoDetail->isHidden();
    done.mainEnabled = window.isEnabled();
    if (atCompletion) atCompletion(*progress);
    progress->pbOkCancel->Click();
  });
  timer.start();
  window.sbExecute->Click();
  timer.stop();
  return done;
}

}  // namespace quendatest
