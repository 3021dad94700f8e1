// What the record-file tests read back: the records of a set, and a field's value in the raw form the
// indexes and searches take.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ZdFileRecord.h"
#include "ZdSet.h"

namespace zdtest {

// The records of a set, ascending.
inline std::vector<int32_t> Members(const ZdSet& set) {
  std::vector<int32_t> records;
  for (int32_t r = set.GetNextInSet(0); r != 0; r = set.GetNextInSet(r)) records.push_back(r);
  return records;
}

// A field's value in the raw form searches take: a text up to its end, a number whole (a compressed binary
// table keeps its codes as numbers of 8 bytes, the others as integers of 4, zero-filled to 8).
inline std::string RawValue(const ZdFileRecord& record, int16_t field) {
  char raw[64] = {};
  record.GetField(field, raw, sizeof raw);
  return record.GetFieldType(field) == 'A' ? std::string(raw) : std::string(raw, 8);
}

}  // namespace zdtest
