#include "quTrimDir.h"

#include "ZdString.h"

std::string quTrimDir(const char* text) {
  std::string folder(ZdTrimmed(text ? text : ""));
  // The root keeps its one separator: without it the entry would be empty and name no folder.
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}
