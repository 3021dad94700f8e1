// The database editor; the command line is not used.
#include "dbProgram.h"

int main(int argc, char** argv) { return ostrel::RunProgram(argc, argv); }
