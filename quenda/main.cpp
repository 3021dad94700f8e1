// The analysis program; the command line is not used.
#include "quMain.h"

int main(int argc, char** argv) { return quRunProgram(argc, argv); }
