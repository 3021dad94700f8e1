// The program's help: a folder of HTML pages that ships with the program, one page per topic
// ("<topic>.htm"), opened through the window services; a page that is missing or cannot be shown is
// reported in a box. Also where the program's other shipped files (its readme) are found.
#pragma once

#include <string>

class QWidget;

// What the running program is, set once at start before any help is shown: the product name its help
// boxes use ("Quenda", "Quenda Database Utility"), its program name (the folder under <prefix>/share of
// an installed program: "quenda", "ostrel") and its help folder in the source tree, relative to the
// source root ("help", "help/ostrel"). Without a call the program is the analysis program.
void Corvane_SetProgram(const char* product, const char* program, const char* sourceHelpFolder);
const std::string& Corvane_Product();

// false: finds the help folder; true: forgets it (at exit).
void Corvane_LoadHelp(bool unload);
// Shows a topic. A missing page: "The <product> Help file was not found."; a page that is there but could
// not be shown names the page. Both boxes are captioned "Quenda Help Error".
void Corvane_Help(QWidget* owner, const char* topic);
// The help folder in use, ending with '/' (found now when help is not loaded): the "help" folder beside
// the program, else <prefix>/share/<program>/help of an installed program, else the source tree's.
std::string Corvane_HelpFolder();

// A file the program ships beside itself ("readme.txt"): beside the program, else in
// <prefix>/share/<program>/ of an installed program, else in the source tree's folder of the program's
// shipped files; when none is there, the path beside the program.
std::string quProgramFile(const char* name);

// The same two lookups for a program in the folder given (ending with '/').
std::string Corvane_FindHelpFolder(const std::string& programFolder);
std::string quFindProgramFile(const std::string& programFolder, const char* name);
