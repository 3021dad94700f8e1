// Fixed-width lines of which some shifted, for the tests of the file types that read such lines: eight
// lines of an 8-character name where line 3 lost a byte and line 6 gained one, so that the data hold eight
// lines' bytes and the first two lines are sound while records 3 to 6 do not lie where their line ends are.
#pragma once

#include <cstdint>
#include <string>

#include "ZdFile.h"
#include "ZdRaised.h"

namespace shiftedlines {

inline const char kStructure[] =
    "[FileInfo]\r\nRecordLength=8\r\n\r\n[Field1]\r\nFieldName=Name\r\nType=A\r\nLength=8\r\nByteOffset=0\r\n";
inline const char* const kLineEnds[] = {"\r\n", "\n", "\r"};
inline const char* const kNames[] = {"apple", "banana", "cherry", "date", "elder", "fig", "grape", "hazel"};

inline std::string Data(const std::string& end) {
  std::string data;
  for (int n = 1; n <= 8; ++n) {
    std::string line = kNames[n - 1];
    line.resize(n == 3 ? 7 : n == 6 ? 9 : 8, ' ');
    data += line + end;
  }
  return data;
}

// What reading record n (from 1) of the file named fileName gives: its name, or the refusal naming it.
inline std::string Expected(int32_t n, const std::string& fileName) {
  const std::string of = " of \"" + fileName + "\"";
  if (n >= 3 && n <= 5) return "CR or LF not found at the end of record " + std::to_string(n) + of;
  if (n == 6) return "CR or LF not found at the end of record 5, before record 6" + of;
  return kNames[n - 1];
}

// Reads record n into target (the file's own record when null): the name it holds, or the message of the
// refusal.
inline std::string Read(ZdFile& file, int32_t n, ZdFileRecord* target) {
  std::string read;
  const ZdRaised raised = RaisedBy([&] {
    file.GotoRecord(n, target);
    char text[16];
    (target ? *target : *file.GetCurrentRecord()).GetAlpha(0, text, sizeof text, true);
    read = text;
  });
  return raised.raised ? raised.message : read;
}

}  // namespace shiftedlines
