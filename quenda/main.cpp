// The analysis program; the command line is not used.
#include "mainform.h"
#include "quEditorWindow.h"
#include "quMain.h"

int main(int argc, char** argv) {
  // The Data Dictionary command opens the dictionary editor made here.
  quSetEditorFormsFactory(opCreateEditorForms);
  return quRunProgram(argc, argv);
}
