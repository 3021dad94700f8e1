// Run files as another hand can write them beside a results file: in the run file's own form and with its
// check sums, naming whatever files they like as the run's temporary files and as its journal's steps.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace quendatest {

inline std::string Field(const std::string& text) { return std::to_string(text.size()) + ":" + text; }
inline std::string SumLine(const char* word, const std::string& before) {
  uint64_t hash = 1469598103934665603ULL;
  for (const char c : before) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  char line[64];
  std::snprintf(line, sizeof line, "%s%016" PRIx64 "\n", word, hash);
  return line;
}
// A file's identity as a journal names it.
inline std::string IdText(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return " " + std::to_string(info.st_dev) + " " + std::to_string(info.st_ino) + " " + std::to_string(info.st_size) +
         " " + std::to_string(info.st_mtim.tv_sec) + " " + std::to_string(info.st_mtim.tv_nsec);
}
// A journal's step: the new file renamed over the file it replaces, or a file removed; shown is the output
// the person is told of.
inline std::string PutStep(const std::string& temporary, const std::string& target, const std::string& shown) {
  return "put " + Field(temporary) + " " + Field(target) + " " + Field(shown) + IdText(temporary) + IdText(target);
}
inline std::string DropStep(const std::string& target, const std::string& shown) {
  return "drop " + Field(target) + " " + Field(shown) + IdText(target);
}
// A run file's text: its record naming the temporary files, and its journal when steps are given.
inline std::string RunFileText(const std::string& results, const std::vector<std::string>& temporaries,
                        const std::vector<std::string>& steps = {}) {
  std::string text = "quenda run 2\nresults " + Field(results) + "\nowner " + Field("another account") + "\n";
  for (const std::string& name : temporaries) text += "temp " + Field(name) + "\n";
  text += SumLine("sum ", text);
  if (steps.empty()) return text;
  std::string journal;
  for (const std::string& step : steps) journal += step + "\n";
  return text + journal + SumLine("end ", text + journal);
}

}  // namespace quendatest
