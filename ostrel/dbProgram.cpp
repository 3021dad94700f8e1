#include "dbProgram.h"

#include <QApplication>
#include <clocale>
#include <memory>

#include "QtWindowServices.h"
#include "ZdException.h"
#include "ZdLibrary.h"
#include "dbMain.h"
#include "dbMainModel.h"
#include "orvWindowServices.h"
#include "quHelp.h"

namespace ostrel {

void ForceNumericLocale() { std::setlocale(LC_NUMERIC, "C"); }

int RunProgram(int argc, char** argv) {
  static QtWindowServices desktop;
  std::unique_ptr<QApplication> application;
  try {
    ZdLibraryStartup();
    application = std::make_unique<QApplication>(argc, argv);
    ForceNumericLocale();
    QApplication::setApplicationName(kApplicationTitle);
    Application->SetTitle(kApplicationTitle);
    orvSetWindowServices(&desktop);
    Corvane_SetProgram(kOstrelCaption, "ostrel", "help/ostrel");
    TformMain formMain;
    formMain.Show();
    QApplication::exec();
  } catch (ZdException& e) {
    orvGetWindowServices().MessageBox(e.GetCallpath(), e.GetErrorMessage(), orvButtons::OK, orvIcon::Error);
  }
  try {
    Corvane_LoadHelp(true);
    ZdLibraryShutdown();
  } catch (ZdException&) {
    // The program is ending; nothing is left to tell.
  }
  orvSetWindowServices(nullptr);
  return 0;
}

}  // namespace ostrel
