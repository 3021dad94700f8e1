// Environment variables a test sets for itself: the named ones are removed while the object lives (a test
// sets those it needs) and put back as they were when it ends.
#pragma once

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

namespace testsupport {

class ScopedEnvironment {
public:
  explicit ScopedEnvironment(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      const char* value = std::getenv(name);
      saved_.push_back({name, value ? value : "", value != nullptr});
      unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    for (const Saved& s : saved_) {
      if (s.present) {
        setenv(s.name.c_str(), s.value.c_str(), 1);
      } else {
        unsetenv(s.name.c_str());
      }
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  // Sets one of the variables named at construction, or removes it when value is null.
  void Set(const char* name, const char* value) const {
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }

private:
  struct Saved {
    std::string name, value;
    bool present;
  };
  std::vector<Saved> saved_;
};

}  // namespace testsupport
