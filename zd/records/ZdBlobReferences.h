// The agreement between a record file's records and its blob file's table.
#pragma once

class ZdFile;

// Counts the references that the file's records hold to each blob and compares them with the blob
// table: every id a record holds must be a blob in use, and every blob's reference count must equal the
// number of references. A file whose table disagrees (a writer died between storing the blob table and
// committing its records) is refused as damaged, rather than letting a record read another blob's bytes
// or a later deletion free a blob that a record still holds. Nothing is checked without a blob file.
void ZdCheckBlobReferences(ZdFile& file);
