/*
 * Hands orvRunProgram the program's names, help folder and error icon, with a body that shows the
 * main window and runs the event loop.
 */
#include "dbProgram.h"

#include <QApplication>

#include "dbMain.h"
#include "dbMainModel.h"
#include "orvProgram.h"

namespace ostrel {

int RunProgram(int argc, char** argv) {
  const orvProgram program{kApplicationTitle, kOstrelCaption, "ostrel", "help/ostrel", orvIcon::Error};
  return orvRunProgram(argc, argv, program, [] {
    TformMain formMain;
    formMain.Show();
    QApplication::exec();
  });
}

}  // namespace ostrel
