// The database editor from start to end: the data-file library and the application started, the main
// window shown until it closes, everything shut down again.
#pragma once

namespace ostrel {

// The application's name, which the desktop shows for the program.
inline constexpr const char* kApplicationTitle = "Quenda Database Editor";

// Runs the program (the command line is not used) and returns its exit code. A failure that escapes is
// shown in a box whose text is the call path and whose caption is the message.
int RunProgram(int argc, char** argv);

}  // namespace ostrel
