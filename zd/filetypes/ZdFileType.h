// File-type descriptors: ZdFileType says what a record-file type is called, which extension and field
// types it uses, and makes new file objects of its kind; one static descriptor per type of the library.
#pragma once

#include "ZdArray.h"

class ZdFile;
class ZdInputStreamInterface;

class ZdFileType {
public:
  virtual ~ZdFileType() = default;

  // A new heap copy of the descriptor, owned by the caller.
  virtual ZdFileType* Clone() const = 0;
  // Appends to an array of const ZdFieldType* (pointer-sized elements) the field types the type stores,
  // in the type's fixed order.
  virtual void GetSupportedFieldTypes(ZdArray& types) const = 0;
  virtual const char* GetDescription() const = 0;
  // The data file's extension with its leading period.
  virtual const char* GetDefaultExtension() const = 0;
  virtual bool GetCapabilityA() const = 0;
  virtual bool GetCapabilityB() const = 0;
  // A new, unopened file of the type, owned by the caller.
  virtual ZdFile* NewFile() const = 0;
  // NewFile(), then the file's streaming read; a failing read releases the new file before passing on.
  virtual ZdFile* NewFile(ZdInputStreamInterface& stream) const;

protected:
  ZdFileType() = default;
  ZdFileType(const ZdFileType&) = default;
  ZdFileType& operator=(const ZdFileType&) = default;

  // Appends the descriptor of each type letter of letters, in order.
  static void AppendFieldTypes(ZdArray& types, const char* letters);
  // Refuses NewFile while the file class of the descriptor is not part of the library.
  [[noreturn]] static void RaiseNotAvailable(const char* className, const char* description);
};

// Descriptor classes override NewFile() and bring the stream form back into scope with a using-declaration.
// The five descriptors, each with one process-wide object (Instance) that lives for the whole run.
// Registry order: TXD, CBF, GZip, PAD clustered, CSV.

class TXDFileType : public ZdFileType {
public:
  static TXDFileType& Instance();
  ZdFileType* Clone() const override { return new TXDFileType(*this); }
  void GetSupportedFieldTypes(ZdArray& types) const override;
  const char* GetDescription() const override { return "Flat (column based) ASCII Text File"; }
  const char* GetDefaultExtension() const override { return ".txd"; }
  bool GetCapabilityA() const override { return true; }
  bool GetCapabilityB() const override { return false; }
  ZdFile* NewFile() const override;
  using ZdFileType::NewFile;
};

class CBFFileType : public ZdFileType {
public:
  static CBFFileType& Instance();
  ZdFileType* Clone() const override { return new CBFFileType(*this); }
  void GetSupportedFieldTypes(ZdArray& types) const override;
  const char* GetDescription() const override { return "Vesk Compressed Binary File"; }
  const char* GetDefaultExtension() const override { return ".cbf"; }
  bool GetCapabilityA() const override { return true; }
  bool GetCapabilityB() const override { return true; }
  ZdFile* NewFile() const override;
  using ZdFileType::NewFile;
};

class GZipFileType : public ZdFileType {
public:
  static GZipFileType& Instance();
  ZdFileType* Clone() const override { return new GZipFileType(*this); }
  void GetSupportedFieldTypes(ZdArray& types) const override;
  const char* GetDescription() const override { return "Compress UNIX Text File"; }
  const char* GetDefaultExtension() const override { return ".gz"; }
  bool GetCapabilityA() const override { return true; }
  bool GetCapabilityB() const override { return false; }
  ZdFile* NewFile() const override;
  using ZdFileType::NewFile;
};

class PADFileClusteredType : public ZdFileType {
public:
  static PADFileClusteredType& Instance();
  ZdFileType* Clone() const override { return new PADFileClusteredType(*this); }
  void GetSupportedFieldTypes(ZdArray& types) const override;
  const char* GetDescription() const override { return "PAD File - Clustered"; }
  const char* GetDefaultExtension() const override { return ".zdf"; }
  bool GetCapabilityA() const override { return true; }
  bool GetCapabilityB() const override { return false; }
  ZdFile* NewFile() const override;
  using ZdFileType::NewFile;
};

class CSVFileType : public ZdFileType {
public:
  static CSVFileType& Instance();
  ZdFileType* Clone() const override { return new CSVFileType(*this); }
  void GetSupportedFieldTypes(ZdArray& types) const override;
  const char* GetDescription() const override { return "Comma Separated Value File"; }
  const char* GetDefaultExtension() const override { return ".csv"; }
  bool GetCapabilityA() const override { return true; }
  bool GetCapabilityB() const override { return false; }
  ZdFile* NewFile() const override;
  using ZdFileType::NewFile;
};
