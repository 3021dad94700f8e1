// The analysis program; the command line is not used.
#include "quEditorWindow.h"
#include "quMain.h"

int main(int argc, char** argv) {
  // The Data Dictionary command opens the editor made here.
  quSetEditorFormsFactory([](QWidget* owner) -> quEditorWindow* { return new quEditorStub(owner); });
  return quRunProgram(argc, argv);
}
