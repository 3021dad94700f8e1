#include "ZdLibrary.h"

#include "ZdAlloc.h"
#include "ZdFileType.h"
#include "ZdFormatLibrary.h"
#include "ZdIO.h"

namespace {
// Constant-initialised, so they hold their values before any constructor of any unit runs.
ZdArray* fileTypeRegistry = nullptr;
ZdHookFunction startupHook = &ZdNoHook;
ZdHookFunction shutdownHook = &ZdNoHook;

// Start-up puts every file type in place itself, the CSV type last; a start-up hook (which need not
// chain to the one it replaced) can add types but never drop one.
constexpr int32_t kBuiltInFileTypes = 5;
}  // namespace

void ZdNoHook() {}

ZdHookFunction ZdSetStartupHook(ZdHookFunction hook) {
  ZdHookFunction previous = startupHook;
  startupHook = hook ? hook : &ZdNoHook;
  return previous;
}

ZdArray* ZdGetFileTypeRegistry() { return fileTypeRegistry; }

void ZdLibraryStartup() {
  ZdInstallFormatLibrary();

  delete fileTypeRegistry;
  fileTypeRegistry = nullptr;
  auto* registry = new ZdArray(static_cast<int16_t>(sizeof(ZdFileType*)), kBuiltInFileTypes);
  fileTypeRegistry = registry;
  ZdFileType* const builtIn[kBuiltInFileTypes] = {&TXDFileType::Instance(), &CBFFileType::Instance(),
                                                  &GZipFileType::Instance(), &PADFileClusteredType::Instance(),
                                                  &CSVFileType::Instance()};
  for (int32_t i = 0; i < kBuiltInFileTypes; ++i) registry->PutElement(&builtIn[i], i);

  ZdInstallFlagTypeList();
  ZdIOSystem::SetOSCapabilities();
  startupHook();
}

void ZdLibraryShutdown() {
  ZdClearFormatLibrary();
  delete fileTypeRegistry;
  fileTypeRegistry = nullptr;
  ZdClearFlagTypeList();
  ZdReleaseMemoryReserve();
  shutdownHook();
}
