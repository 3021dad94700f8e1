// ZdFileName: a path split into drive, directory, file name and extension, made absolute when set, and
// composed back; record files derive their sibling files' names from it by changing the extension.
#pragma once

#include <string>

// The one reading of a path, the system's: a relative path is taken from the current folder, empty parts and
// "." vanish, and ".." is the parent of the folder that the part before it leads to, that part followed
// through its symbolic links as the system follows them ("other/sl/../a.dat", sl a link to a folder
// elsewhere, is a.dat in the folder that holds the one sl leads to, not other/a.dat). Links elsewhere in the
// path are kept. Where the part before a ".." leads to no folder, the rest is kept as given, so that the name
// finds no file, as for the system. The file need not exist. False (errno set) when the current folder cannot
// be read. Every name the programs open, check or write is read by this rule (ZdFileName::Set).
bool ZdAbsolutePath(const std::string& path, std::string& result);

// Paths are POSIX paths: the drive is always empty, the separator is '/', and nothing changes the case
// of a name. The directory ends with '/' when not empty; the extension keeps its leading period.
class ZdFileName {
public:
  explicit ZdFileName(const char* path = nullptr);
  ZdFileName(const ZdFileName& other);
  ZdFileName& operator=(const ZdFileName& other);
  virtual ~ZdFileName() = default;

  // Byte-wise equality of all four parts (case-sensitive).
  bool operator==(const ZdFileName& other) const;
  bool operator!=(const ZdFileName& other) const { return !(*this == other); }

  void Copy(const ZdFileName& other);
  // Exchanges two names; never fails.
  void Swap(ZdFileName& other) noexcept {
    drive_.swap(other.drive_);
    directory_.swap(other.directory_);
    fileName_.swap(other.fileName_);
    extension_.swap(other.extension_);
  }
  // Makes the path absolute by the system's reading (ZdAbsolutePath; the file need not exist) and splits
  // it. The empty path leaves every part empty.
  void Set(const char* path);
  // Sets drive and directory from the path as given, leaving file name and extension.
  void SetLocation(const char* path);
  // Sets the composed path again through the absolute-path resolution (after a relative directory was set).
  void ConvertToAbsolutePath();

  // A non-empty drive gets ':' appended unless it ends with one or starts with "//".
  void SetDrive(const char* text);
  // A non-empty directory gets a trailing '/'.
  void SetDirectory(const char* text);
  void SetFileName(const char* text);
  // A non-empty extension gets a leading '.'.
  void SetExtension(const char* text);

  const char* GetDrive() const { return drive_.c_str(); }
  const char* GetDirectory() const { return directory_.c_str(); }
  const char* GetFileName() const { return fileName_.c_str(); }
  const char* GetExtension() const { return extension_.c_str(); }

  // Composed texts; each stays valid until the next composing call on the same object.
  const char* GetFullPath() const;
  const char* GetLocation() const;
  const char* GetNameAndExtension() const;

  // Characters that cannot stand in an extension: a period followed by one of them starts none.
  static bool IsInvalidCharacter(char c);

private:
  std::string drive_;
  std::string directory_;
  std::string fileName_;
  std::string extension_;
  mutable std::string scratch_;
};
