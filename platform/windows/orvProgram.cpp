/*
 * Starts the library and the Qt application, installs the desktop window services and the
 * program's help settings, and then runs the windows. Shutdown runs even after a failure was
 * shown.
 */
#include "orvProgram.h"

#include <QApplication>
#include <clocale>
#include <memory>

#include "QtWindowServices.h"
#include "TForm.h"
#include "ZdException.h"
#include "ZdLibrary.h"
#include "quHelp.h"

void orvForceNumericLocale() { std::setlocale(LC_NUMERIC, "C"); }

int orvRunProgram(int argc, char** argv, const orvProgram& program, const std::function<void()>& runWindows) {
  // Static, so the services stay alive as long as they are registered, which lasts until they are
  // cleared just before returning.
  static QtWindowServices desktop;
  std::unique_ptr<QApplication> application;
  try {
    ZdLibraryStartup();
    application = std::make_unique<QApplication>(argc, argv);
    orvForceNumericLocale();
    QApplication::setApplicationName(program.applicationName);
    Application->SetTitle(program.applicationName);
    orvSetWindowServices(&desktop);
    Corvane_SetProgram(program.product, program.program, program.sourceHelpFolder);
    runWindows();
  } catch (ZdException& e) {
    orvShowFailure(e, program.failureIcon);
  }
  // Runs whether or not the first block failed.
  try {
    Corvane_LoadHelp(true);
    ZdLibraryShutdown();
  } catch (ZdException&) {
    // The program is ending; nothing is left to tell.
  }
  orvSetWindowServices(nullptr);
  // The exit code is 0 even when a failure was shown.
  return 0;
}
