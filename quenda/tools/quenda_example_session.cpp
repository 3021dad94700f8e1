// Writes the example study's session file into the folder the study was copied to:
//   quenda-example-session <folder>
// Prints the session file's path. Exit status 0 when written, 1 when it was not (the reason on standard
// error; an existing session file is left as it is), 2 for a wrong command line.
#include <cstdio>
#include <string>

#include "ZdException.h"
#include "ZdLibrary.h"
#include "quExampleSession.h"

int main(int argc, char** argv) {
  const char* program = argc > 0 && argv[0] ? argv[0] : "quenda-example-session";
  if (argc != 2) {
    std::fprintf(stderr, "Usage: %s <folder>\nWrites <folder>/%s for the example study copied there.\n", program,
                 kExampleSessionName);
    return 2;
  }
  int status = 0;
  try {
    ZdLibraryStartup();
    const std::string path = quWriteExampleSession(argv[1]);
    std::printf("%s\n", path.c_str());
  } catch (ZdException& e) {
    std::fprintf(stderr, "%s: %s\n", program, e.GetErrorMessage());
    status = 1;
  }
  try {
    ZdLibraryShutdown();
  } catch (ZdException&) {
    // The session is written or refused already; nothing is left to tell.
  }
  return status;
}
