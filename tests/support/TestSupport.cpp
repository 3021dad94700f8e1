/*
 * Implements the shared test helpers: folders made by mkdtemp and removed whole, whole-file reads
 * and writes that throw std::runtime_error on failure, draining a pipe, copying example files, and
 * a deadline based on alarm.
 */
#include "TestSupport.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace testsupport {

namespace {
std::string SystemTemporaryFolder() {
  // An unset or empty TMPDIR falls back to /tmp.
  const char* base = std::getenv("TMPDIR");
  return base && *base ? base : "/tmp";
}
}  // namespace

std::string MemoryFolder() {
  std::error_code ec;
  return std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : SystemTemporaryFolder();
}

TempDir::TempDir() : TempDir(SystemTemporaryFolder()) {}

TempDir::TempDir(const std::string& base) {
  // mkdtemp rewrites the six X's in place, so pattern then names the folder it created.
  std::string pattern = base + "/quenda-test-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string ReadUntilClosed(int fd) {
  std::string text;
  char buffer[4096];
  // Stops at end of file (0) or at any read error (-1), an interrupted read included; fd is closed
  // either way.
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  close(fd);
  return text;
}

std::string SourceRoot() { return QUENDA_SOURCE_ROOT; }

void CopyExample(const std::filesystem::path& folder, std::initializer_list<const char*> names) {
  const std::filesystem::path examples = std::filesystem::path(SourceRoot()) / "examples";
  for (const char* name : names) std::filesystem::copy_file(examples / name, folder / name);
}

ScopedDeadline::ScopedDeadline(unsigned seconds) {
  // The default action makes SIGALRM end the process instead of running a handler a test may have
  // set.
  std::signal(SIGALRM, SIG_DFL);
  alarm(seconds);
}

// alarm(0) cancels a pending alarm, so a scope left in time ends nothing.
ScopedDeadline::~ScopedDeadline() { alarm(0); }

}  // namespace testsupport
