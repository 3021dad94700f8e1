// The program's help: a folder of HTML pages beside the program, one page per topic ("<topic>.htm"),
// opened through the window services; a missing page is reported in a box.
#pragma once

#include <string>

class QWidget;

// false: finds the help folder (the "help" folder beside the program); true: forgets it (at exit).
void Corvane_LoadHelp(bool unload);
// Shows a topic; without the page, "The Quenda Help file was not found." captioned "Quenda Help Error".
void Corvane_Help(QWidget* owner, const char* topic);
// The help folder in use, ending with '/' (found now when help is not loaded).
std::string Corvane_HelpFolder();
