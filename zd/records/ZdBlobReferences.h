// The agreement between a record file's records and its blob file's table.
#pragma once

class ZdFile;

// Counts the references that the file's records hold to each blob and compares them with the blob
// table: every id a record holds must be a blob in use, and every blob's reference count must equal the
// number of references. A record holding an id that is not in use is refused as damage, rather than
// letting it read another blob's bytes. A count that differs is refused too, rather than letting a later
// deletion free a blob that a record still holds; unless recount, where the records were just rebuilt
// after a writer stopped inside a transaction: the records are then the truth, the counts are set to
// theirs (a blob no record holds is freed) and the table is stored. Returns whether any count was set.
// Nothing is checked without a blob file.
bool ZdCheckBlobReferences(ZdFile& file, bool recount);
