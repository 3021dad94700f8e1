/*
 * Keeps a path as four strings (drive, directory, name, extension), filled by Set from an absolute
 * path that ZdAbsolutePath builds by putting the working folder before a relative path and
 * resolving each ".." through the links of the part before it. The setters normalize what they
 * store (a slash after the directory, a period before the extension, a colon after a drive), and
 * Copy goes through them. The getters join parts into one mutable scratch_ string, so each pointer
 * they return holds only until the next getter call on the same object.
 */
#include "ZdFileName.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "ZdException.h"
#include "ZdString.h"

namespace {

void Deblank(std::string& text) { text = std::string(ZdTrimmed(text)); }

// The parts of an absolute path, empty parts and "." left out.
void SplitInto(const std::string& text, std::vector<std::string>& parts) {
  size_t start = 0;
  // The <= lets the part after the last slash be taken; "/a/./b" gives "a" and "b".
  while (start <= text.size()) {
    size_t slash = text.find('/', start);
    if (slash == std::string::npos) slash = text.size();
    if (slash > start && !(slash - start == 1 && text[start] == '.')) parts.emplace_back(text, start, slash - start);
    start = slash + 1;
  }
}

std::string Joined(const std::vector<std::string>& parts) {
  std::string result(1, '/');  // a character, not a literal: GCC 12 wrongly warns of overlap for the literal
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) result += '/';
    result += parts[i];
  }
  return result;
}

}  // namespace

bool ZdAbsolutePath(const std::string& path, std::string& result) {
  std::string text;
  // An empty or relative path gets the working folder in front; an empty one yields the working
  // folder itself.
  if (path.empty() || path[0] != '/') {
    std::vector<char> folder(256);
    // The buffer doubles while the folder does not fit; any other failure returns false with errno
    // left for the caller's OS exception.
    while (::getcwd(folder.data(), folder.size()) == nullptr) {
      if (errno != ERANGE) return false;
      folder.resize(folder.size() * 2);
    }
    text = folder.data();
    text += '/';
  }
  text += path;

  std::vector<std::string> parts;
  // Once the part before a ".." leads to no folder, the rest is kept as given: the system finds no file there.
  bool asGiven = false;
  size_t start = 0;
  while (start <= text.size()) {
    size_t slash = text.find('/', start);
    if (slash == std::string::npos) slash = text.size();
    std::string part = text.substr(start, slash - start);
    start = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part != ".." || asGiven) {
      parts.push_back(std::move(part));
      continue;
    }
    if (parts.empty()) continue;  // the root is its own parent
    // ".." is the parent of the folder the part before it leads to: that part followed through its links.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(Joined(parts).c_str(), nullptr), &std::free);
    struct stat st;
    if (real == nullptr || ::stat(real.get(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      asGiven = true;
      parts.push_back(std::move(part));
      continue;
    }
    // The resolved folder replaces every part so far, and its last part is dropped: "/x/l/.." with
    // l a link to "/y/z" gives "/y".
    parts.clear();
    SplitInto(real.get(), parts);
    if (!parts.empty()) parts.pop_back();
  }
  result = Joined(parts);
  // A path that names a folder ("data/") keeps saying so: it has no file name.
  if (!parts.empty() && text.back() == '/') result += '/';
  return true;
}


ZdFileName::ZdFileName(const char* path) {
  ZdTraced("Constructor", "ZdFileName", [&] {
    // A null path leaves every part empty.
    if (path != nullptr) Set(path);
  });
}

ZdFileName::ZdFileName(const ZdFileName& other) {
  ZdTraced("Copy Constructor", "ZdFileName", [&] { Copy(other); });
}

ZdFileName& ZdFileName::operator=(const ZdFileName& other) {
  return ZdTraced("Assignment operator", "ZdFileName", [&]() -> ZdFileName& {
    if (this != &other) Copy(other);
    return *this;
  });
}

bool ZdFileName::operator==(const ZdFileName& other) const {
  // Compares the stored parts as strings; nothing is resolved here.
  return drive_ == other.drive_ && directory_ == other.directory_ && fileName_ == other.fileName_ &&
         extension_ == other.extension_;
}

void ZdFileName::Copy(const ZdFileName& other) {
  ZdTraced("Copy()", "ZdFilename", [&] {
    SetDrive(other.drive_.c_str());
    SetDirectory(other.directory_.c_str());
    SetFileName(other.fileName_.c_str());
    SetExtension(other.extension_.c_str());
  });
}

bool ZdFileName::IsInvalidCharacter(char c) {
  // strchr finds the terminator for '\0', so the second test keeps '\0' from counting as invalid.
  return std::strchr("\"/:<>\\|", c) != nullptr && c != '\0';
}

void ZdFileName::Set(const char* path) {
  ZdTraced("Set()", "ZdFileName", [&] {
    if (path == nullptr) ZdGenerateException("Null pointer", "ZdFileName");
    std::string text;
    // An empty path keeps text empty, so every part is cleared.
    if (*path != '\0' && !ZdAbsolutePath(path, text))
      ZdGenerateOSException("Could not get full path name -- ", false, "ZdFileName");
    Deblank(text);

    // The extension is what follows the last period unless a slash or other invalid character
    // comes after it: "/a/b.txt" gives ".txt", "/a.b/c" none, and "/a/.profile" gives ".profile"
    // with an empty name.
    size_t period = text.rfind('.');
    bool hasExtension = period != std::string::npos;
    for (size_t i = hasExtension ? period + 1 : text.size(); i < text.size(); ++i)
      if (IsInvalidCharacter(text[i])) hasExtension = false;
    SetExtension(hasExtension ? text.c_str() + period : "");
    if (hasExtension) text.resize(period);

    size_t slash = text.rfind('/');
    // Without a slash the whole rest is the name and the directory stays empty.
    if (slash == std::string::npos) {
      SetFileName(text.c_str());
      text.clear();
    } else {
      SetFileName(text.c_str() + slash + 1);
      text.resize(slash + 1);
    }
    // Set always clears the drive.
    SetDrive("");
    SetDirectory(text.c_str());
  });
}

void ZdFileName::SetLocation(const char* path) {
  ZdTraced("SetLocation()", "ZdFileName", [&] {
    if (path == nullptr) ZdGenerateException("Null pointer", "ZdFileName");
    // Taken as given, trimmed but not made absolute.
    std::string text = path;
    Deblank(text);
    SetDrive("");
    SetDirectory(text.c_str());
  });
}

void ZdFileName::ConvertToAbsolutePath() {
  ZdTraced("ConvertToAbsolutePath()", "ZdFileName", [&] {
    const std::string path = GetFullPath();
    // An empty full path clears every part through Set("").
    if (path.empty()) return Set("");
    std::string absolute;
    if (!ZdAbsolutePath(path, absolute))
      ZdGenerateOSException("Could not convert \"%s\" into an absolute name -- ", false, "ZdFileName", path.c_str());
    Set(absolute.c_str());
  });
}

void ZdFileName::SetDrive(const char* text) {
  ZdTraced("SetDrive()", "ZdFileName", [&] {
    if (text == nullptr) ZdGenerateException("Null parameter", "ZdFileName");
    drive_ = text;
    // "C" becomes "C:"; a drive starting with "//" or already ending in ':' is kept.
    if (!drive_.empty() && drive_.compare(0, 2, "//") != 0 && drive_.back() != ':') drive_ += ':';
  });
}

void ZdFileName::SetDirectory(const char* text) {
  ZdTraced("SetDirectory()", "ZdFileName", [&] {
    if (text == nullptr) ZdGenerateException("Null parameter", "ZdFileName");
    directory_ = text;
    if (!directory_.empty() && directory_.back() != '/') directory_ += '/';
  });
}

void ZdFileName::SetFileName(const char* text) {
  ZdTraced("SetFileName()", "ZdFileName", [&] {
    if (text == nullptr) ZdGenerateException("Null parameter", "ZdFileName");
    fileName_ = text;
  });
}

void ZdFileName::SetExtension(const char* text) {
  ZdTraced("SetExtension()", "ZdFileName", [&] {
    if (text == nullptr) ZdGenerateException("Null parameter", "ZdFileName");
    extension_.clear();
    // "txt" becomes ".txt"; ".txt" is kept and an empty text clears the extension.
    if (*text != '\0' && *text != '.') extension_ = '.';
    extension_ += text;
  });
}

const char* ZdFileName::GetFullPath() const {
  // scratch_ is shared by all three getters, so one's pointer is overwritten by the next call.
  scratch_ = drive_;
  scratch_ += directory_;
  scratch_ += fileName_;
  scratch_ += extension_;
  return scratch_.c_str();
}

const char* ZdFileName::GetLocation() const {
  scratch_ = drive_;
  scratch_ += directory_;
  return scratch_.c_str();
}

const char* ZdFileName::GetNameAndExtension() const {
  scratch_ = fileName_;
  scratch_ += extension_;
  return scratch_.c_str();
}
