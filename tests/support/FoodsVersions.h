// A second version of a foods database, as the database editor's Save puts one in the first's place: other
// nutrient columns (in reverse order, the first one renamed), other values and other food names; and the
// replacement of the file by a rename, which leaves a reading made before untouched.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "PaddedDatabase.h"
#include "TestSupport.h"

namespace testsupport {

// The database text with its nutrient columns (from the sixth on) in reverse order and the first of them
// renamed "Weight B", every nutrient value doubled plus one, and " B" added to every food's name. The
// descriptive columns, the rows and the line ends stay; the Recommendations file still meets its names.
inline std::string OtherFoodsVersion(const std::string& database) {
  constexpr size_t kDescriptive = 5;
  bool header = true;
  return RewriteCsvLines(database, [&](std::vector<std::string> values) {
    if (values.size() > kDescriptive) {
      if (header) {
        values[kDescriptive] = "Weight B";
      } else {
        std::string name = values[1];
        if (name.size() >= 2 && name.front() == '"') name = name.substr(1, name.size() - 2);
        values[1] = "\"" + name + " B\"";
        for (size_t i = kDescriptive; i < values.size(); ++i) {
          char text[64];
          std::snprintf(text, sizeof text, "%.6g", std::stod(values[i]) * 2 + 1);
          values[i] = text;
        }
      }
      std::vector<std::string> reversed(values.begin(), values.begin() + kDescriptive);
      reversed.insert(reversed.end(), values.rbegin(), values.rend() - kDescriptive);
      values = reversed;
      header = false;
    }
    std::string out;
    for (size_t i = 0; i < values.size(); ++i) out += (i ? "," : "") + values[i];
    return out;
  });
}

// Puts bytes in the file's place as a Save does: written beside it, then renamed over it.
inline void ReplaceByRename(const std::string& path, const std::string& bytes) {
  const std::string beside = path + ".new";
  WriteFile(beside, bytes);
  std::filesystem::rename(beside, path);
}

}  // namespace testsupport
