// Start-up and shutdown of the data-file library: the process-wide format library, registry of file
// types, flag-type list and locking capability word, and the start-up hook chain.
#pragma once

#include "ZdArray.h"
#include "ZdFieldType.h"

using ZdHookFunction = void (*)();

// Builds the process-wide objects, replacing those of an earlier start-up, and runs the start-up hooks.
// Call it once before anything else of the library (again is allowed).
void ZdLibraryStartup();
// Frees them and the allocator's emergency reserve; safe without or after a partial start-up.
void ZdLibraryShutdown();

// The hook that does nothing.
void ZdNoHook();
// Installs a start-up hook and returns the one it replaces; a hook calls the returned one when it has done
// its own work, so hooks form a chain, the last installed running first. Hooks run after every file type
// of the library is registered, so a hook that does not chain drops none of them.
ZdHookFunction ZdSetStartupHook(ZdHookFunction hook);

// The registry of file types: pointer-sized elements, each a ZdFileType* to a static descriptor, in the
// order TXD, CBF, GZip, PAD clustered, CSV. Null before start-up and after shutdown.
ZdArray* ZdGetFileTypeRegistry();
// ZdGetFlagTypeList (the built-in flag types) is declared with the flag types, in ZdFieldType.h.
