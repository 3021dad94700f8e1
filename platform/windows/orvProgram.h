// A program of the suite from start to end: the data-file library and the application started, the
// desktop's window services and the program's help in place, its windows run, everything shut down again.
#pragma once

#include <functional>

#include "orvWindowServices.h"

// What tells one program from another at start-up.
struct orvProgram {
  const char* applicationName;   // what the desktop shows for the program
  const char* product;           // the product name that help boxes use (Corvane_SetProgram)
  const char* program;           // the program's folder name under <prefix>/share
  const char* sourceHelpFolder;  // its help folder in the source tree
  orvIcon failureIcon;           // the icon of the box that tells a failure that escaped
};

// Runs the program (the command line is not used) and returns its exit code. runWindows makes the
// program's windows and runs them until they close. A failure that escapes is shown in a box whose text is
// the call path and whose caption is the message.
int orvRunProgram(int argc, char** argv, const orvProgram& program, const std::function<void()>& runWindows);

// Qt takes the locale from the environment when the application object is made; numbers are read and
// written in the "C" locale whatever the desktop's language, so this runs right after.
void orvForceNumericLocale();
