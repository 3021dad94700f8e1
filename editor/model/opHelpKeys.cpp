/*
 * Maps the editor's help codes to keywords and looks a keyword up in the help folder's keyword
 * table. opFindHelpTopic builds the table's path, opens it read-only, and tries the exact key
 * before scanning the [Keywords] lines for a case-insensitive prefix match. A ZdException while
 * reading gives false.
 */
#include "opHelpKeys.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "ZdIO.h"
#include "ZdIniFile.h"

const char* opHelpKeyword(int32_t code) {
  switch (code) {
    case 3: return "Database Variables";
    case 4: return "Database Name";
    case 5: return "Vesk*Prep Main Screen";
    case 6: return "Edit Variable Window";
    case 7: return "Select Variable(s) to Add Window";
    case 8: return "Verify Data Window";
    case 9: return "Create File Window";
    case 11: return "Setting Preferences";
    case 12: return "Database Management Window";
    case 13: return "Renaming an Existing User Database";
    case 16: return "Edit Format Window";
    default: return nullptr;
  }
}

bool opFindHelpTopic(const char* helpFolder, const char* keyword, ZdString& topic) {
  if (!helpFolder || !keyword || !*keyword)
    return false;
  std::string path(helpFolder);
  // The slash is added only when it is missing, so "help" and "help/" both lead to
  // "help/keywords.ini".
  if (!path.empty() && path.back() != '/')
    path += '/';
  path += kHelpKeywordTable;
  if (!ZdIO::Exists(path.c_str()))
    return false;
  try {
    ZdIniFile table(path.c_str(), true, false, ZDIO_OPEN_READ);
    const int32_t index = table.GetSectionIndex("Keywords");
    if (index < 0)
      return false;
    const ZdIniSection& keywords = *table.GetSection(index);
    const size_t length = std::strlen(keyword);
    int32_t found = keywords.FindKey(keyword);
    // The scan runs only when FindKey failed and stops at the first line whose key begins with the
    // keyword in any case; "edit" finds the first key such as "Edit Format Window".
    for (int32_t i = 0; found < 0 && i < keywords.GetNumLines(); ++i)
      if (strncasecmp(keywords.GetLine(i)->GetKey(), keyword, length) == 0)
        found = i;
    if (found < 0 || !*keywords.GetLine(found)->GetValue())
      return false;
    topic = keywords.GetLine(found)->GetValue();
    // The value is deblanked before the empty test, so an entry of blanks names no page.
    topic.Deblank();
    return !topic.IsEmpty();
  } catch (ZdException&) {
    // A table that cannot be read names no page.
    return false;
  }
}
