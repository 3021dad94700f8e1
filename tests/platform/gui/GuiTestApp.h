// The one Qt application object a window test program needs, made before the first test runs (headless
// unless the environment names a platform), with the numeric locale the programs force.
#pragma once

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <clocale>
#include <functional>
#include <gtest/gtest.h>

class GuiTestEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    if (QCoreApplication::instance()) return;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "gui_tests";
    static char* argv[] = {name, nullptr};
    // Never destroyed: widgets of function-local statics may outlive the tests.
    new QApplication(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
  }
};

inline ::testing::Environment* const kGuiTestEnvironment =
    ::testing::AddGlobalTestEnvironment(new GuiTestEnvironment);

// Runs action from the event loop once the caller has entered a modal wait (a box, a picker).
inline void WhenModal(std::function<void()> action) { QTimer::singleShot(0, std::move(action)); }

// Lets pending events run, e.g. activation after showing a window.
inline void PumpEvents() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Closes a window as the window manager does (Alt+F4, a title bar's close box): a close event delivered to
// its native window, which hands the widget a spontaneous close. Returns whether the close was accepted.
inline bool CloseFromDesktop(QWidget& window) {
  if (!window.windowHandle()) return false;
  QCloseEvent event;
  QCoreApplication::sendEvent(window.windowHandle(), &event);
  return event.isAccepted();
}
