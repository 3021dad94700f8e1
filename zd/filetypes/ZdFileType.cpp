/*
 * Provides what every record-file descriptor shares and the five concrete descriptors.
 * NewFile(stream) makes an empty file through the virtual NewFile() and has it read the stream.
 * AppendFieldTypes turns a string of type letters into field-type pointers added to a ZdArray, and
 * each descriptor's GetSupportedFieldTypes only supplies its letters. Instance hands out one
 * heap-made object per descriptor, and NewFile constructs that descriptor's file class.
 */
#include "ZdFileType.h"

#include <memory>

#include "CBFFile.h"
#include "CSVFile.h"
#include "GZipFile.h"
#include "PADFile.h"
#include "TXDFile.h"
#include "ZdException.h"
#include "ZdFieldType.h"
#include "ZdFile.h"
#include "ZdLibrary.h"

ZdFile* ZdFileType::NewFile(ZdInputStreamInterface& stream) const {
  return ZdTraced("NewFile(stream)", "ZdFileType", [&] {
    // The unique_ptr holds the file while Read runs, so the caller owns it only once the read has
    // succeeded.
    std::unique_ptr<ZdFile> file(NewFile());
    file->Read(stream);
    return file.release();
  });
}

void ZdFileType::AppendFieldTypes(ZdArray& types, const char* letters) {
  ZdTraced("GetSupportedFieldTypes()", "ZdFileType", [&] {
    // Each element added is the bytes of one pointer, so an array of any other element size is
    // refused before anything is appended.
    if (types.GetElementSize() != static_cast<int16_t>(sizeof(const ZdFieldType*)))
      ZdGenerateException("Field type arrays hold pointers of %d bytes, not %d", "ZdFileType",
                          static_cast<int>(sizeof(const ZdFieldType*)), static_cast<int>(types.GetElementSize()));
    // Letters are taken in string order up to the terminator: "AINSUW" adds six types, and an
    // empty string adds none.
    for (const char* letter = letters; *letter; ++letter) {
      const ZdFieldType* type = ZdGetFieldType(*letter);
      types.AddElement(&type, types.GetFirstIndex() - 1);
    }
  });
}

void ZdFileType::RaiseNotAvailable(const char* className, const char* description) {
  // className goes to the exception's source argument, while the quoted name in the message is
  // description.
  ZdGenerateException("The file type \"%s\" is not available", className, description);
}

// Each descriptor is built on first use, whatever the order in which the library's units are initialised,
// and never deleted: a file object closed at exit, after every static, still reaches its type.

TXDFileType& TXDFileType::Instance() {
  static TXDFileType& instance = *new TXDFileType;
  return instance;
}
void TXDFileType::GetSupportedFieldTypes(ZdArray& types) const { AppendFieldTypes(types, "ABLDINSUW"); }
ZdFile* TXDFileType::NewFile() const { return new TXDFile(); }

CBFFileType& CBFFileType::Instance() {
  static CBFFileType& instance = *new CBFFileType;
  return instance;
}
void CBFFileType::GetSupportedFieldTypes(ZdArray& types) const { AppendFieldTypes(types, "AINSUW"); }
ZdFile* CBFFileType::NewFile() const { return new CBFFile(nullptr, ZDIO_OPEN_READ, nullptr, nullptr, 0); }

GZipFileType& GZipFileType::Instance() {
  static GZipFileType& instance = *new GZipFileType;
  return instance;
}
void GZipFileType::GetSupportedFieldTypes(ZdArray& types) const { AppendFieldTypes(types, "ABLDINSUW"); }
ZdFile* GZipFileType::NewFile() const { return new GZipFile(nullptr, ZDIO_OPEN_READ); }

PADFileClusteredType& PADFileClusteredType::Instance() {
  static PADFileClusteredType& instance = *new PADFileClusteredType;
  return instance;
}
void PADFileClusteredType::GetSupportedFieldTypes(ZdArray& types) const { AppendFieldTypes(types, "AYBLDINSUW"); }
ZdFile* PADFileClusteredType::NewFile() const { return new PADFileClustered(); }

CSVFileType& CSVFileType::Instance() {
  static CSVFileType& instance = *new CSVFileType;
  return instance;
}
void CSVFileType::GetSupportedFieldTypes(ZdArray& types) const { AppendFieldTypes(types, "AYLDINSUW"); }
ZdFile* CSVFileType::NewFile() const { return CSVFileTypeNewFile(); }
