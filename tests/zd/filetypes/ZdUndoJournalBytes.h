// The bytes of a transaction's undo journal as this version writes it, made into what a version before wrote:
// those versions kept no entries of what the writer wrote (a run's head of 28 bytes whose anchor length is
// 0xFFFFFFFF, a write, or 0xFFFFFFFE, a cut, with no bytes after it), only the runs of saved bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "ZdStream.h"

namespace undojournal {

// journal: the head (88 bytes), the name (its length at byte 64 of the head), then the runs and entries.
inline std::string WithoutWriteEntries(const std::string& journal) {
  constexpr size_t kHead = 88, kRunHead = 28;
  if (journal.size() < kHead) return journal;
  const auto* bytes = reinterpret_cast<const unsigned char*>(journal.data());
  size_t at = kHead + ZdLoadLE32(bytes + 64);
  std::string kept = journal.substr(0, at);
  while (at + kRunHead <= journal.size()) {
    const uint32_t anchor = ZdLoadLE32(bytes + at + 16);
    if (anchor == 0xFFFFFFFFu || anchor == 0xFFFFFFFEu) {
      at += kRunHead;
      continue;
    }
    const size_t end = std::min(journal.size(), at + kRunHead + static_cast<size_t>(ZdLoadLE64(bytes + at + 8)) + 4);
    kept += journal.substr(at, end - at);
    at = end;
  }
  return kept + journal.substr(std::min(at, journal.size()));
}

}  // namespace undojournal
