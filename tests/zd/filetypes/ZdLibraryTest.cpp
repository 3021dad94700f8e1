// Library start-up and shutdown: the registry of file types with its five descriptors, the flag-type
// list, the format library, the allocator's reserve, and the start-up hook chain.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CBFFile.h"
#include "CSVFile.h"
#include "GZipFile.h"
#include "PADFile.h"
#include "TXDFile.h"
#include "ZdAlloc.h"
#include "ZdFieldType.h"
#include "ZdFile.h"
#include "ZdFileType.h"
#include "ZdFormatLibrary.h"
#include "ZdIO.h"
#include "ZdLibrary.h"
#include "ZdRaised.h"

namespace {

// Copies the registry's elements, in registry order, into a vector of pointers. It returns an
// empty vector when the registry is null, as it is after ZdLibraryShutdown, so callers can count
// types without checking for that.
std::vector<ZdFileType*> Registry() {
  std::vector<ZdFileType*> types;
  ZdArray* registry = ZdGetFileTypeRegistry();
  if (!registry) return types;
  for (int32_t i = 0; i < registry->GetNumElements(); ++i) {
    ZdFileType* type = nullptr;
    registry->GetElement(&type, i);
    types.push_back(type);
  }
  return types;
}

// Joins the code of each supported field type in the order the descriptor reports them, for
// example "AINSUW" for the compressed binary type.
std::string Letters(const ZdFileType& type) {
  // The element size is that of one pointer, because GetElement copies each stored ZdFieldType
  // pointer out into fieldType.
  ZdArray types(static_cast<int16_t>(sizeof(const ZdFieldType*)));
  type.GetSupportedFieldTypes(types);
  std::string letters;
  for (int32_t i = 0; i < types.GetNumElements(); ++i) {
    const ZdFieldType* fieldType = nullptr;
    types.GetElement(&fieldType, i);
    letters += fieldType->GetType();
  }
  return letters;
}

std::vector<std::string> FlagNames() {
  std::vector<std::string> names;
  // Dereferences the list without a null check, so it must only run while the library is started.
  for (const ZdFlagType* flag : *ZdGetFlagTypeList()) names.push_back(flag->GetName());
  return names;
}

// Every test leaves the library started, as the other tests of the program expect it.
class ZdLibraryTest : public ::testing::Test {
protected:
  // Restarting in TearDown undoes the shutdowns a test makes, even when the test stopped partway
  // through a failed ASSERT.
  void TearDown() override { ZdLibraryStartup(); }
};

TEST_F(ZdLibraryTest, StartupRegistersTheFiveFileTypesInOrder) {
  ZdLibraryStartup();
  struct Expected {
    ZdFileType* type;
    const char* description;
    const char* extension;
    const char* letters;
    bool capabilityB;
  } expected[] = {
      {&TXDFileType::Instance(), "Flat (column based) ASCII Text File", ".txd", "ABLDINSUW", false},
      {&CBFFileType::Instance(), "Vesk Compressed Binary File", ".cbf", "AINSUW", true},
      {&GZipFileType::Instance(), "Compress UNIX Text File", ".gz", "ABLDINSUW", false},
      {&PADFileClusteredType::Instance(), "PAD File - Clustered", ".zdf", "AYBLDINSUW", false},
      {&CSVFileType::Instance(), "Comma Separated Value File", ".csv", "AYLDINSUW", false},
  };
  const std::vector<ZdFileType*> registry = Registry();
  // Uses ASSERT, not EXPECT, because the loop below indexes expected[i], which has exactly five
  // entries.
  ASSERT_EQ(registry.size(), 5u);
  for (size_t i = 0; i < registry.size(); ++i) {
    SCOPED_TRACE(expected[i].description);
    const ZdFileType& type = *registry[i];
    EXPECT_EQ(&type, expected[i].type);
    EXPECT_STREQ(type.GetDescription(), expected[i].description);
    EXPECT_STREQ(type.GetDefaultExtension(), expected[i].extension);
    EXPECT_EQ(Letters(type), expected[i].letters);
    EXPECT_TRUE(type.GetCapabilityA());
    EXPECT_EQ(type.GetCapabilityB(), expected[i].capabilityB);
    // Clone returns a new descriptor that this unique_ptr owns and deletes at the end of each
    // pass.
    std::unique_ptr<ZdFileType> clone(type.Clone());
    EXPECT_STREQ(clone->GetDescription(), expected[i].description);
    // Every descriptor makes a file of its own class.
    if (&type == &CBFFileType::Instance()) {
      std::unique_ptr<ZdFile> file(type.NewFile());
      EXPECT_NE(dynamic_cast<CBFFile*>(file.get()), nullptr);
    } else if (&type == &GZipFileType::Instance()) {
      std::unique_ptr<ZdFile> file(type.NewFile());
      EXPECT_NE(dynamic_cast<GZipFile*>(file.get()), nullptr);
    } else if (&type == &CSVFileType::Instance()) {
      std::unique_ptr<ZdFile> file(type.NewFile());
      EXPECT_NE(dynamic_cast<CSVFile*>(file.get()), nullptr);
    } else if (&type == &TXDFileType::Instance()) {
      std::unique_ptr<ZdFile> file(type.NewFile());
      EXPECT_NE(dynamic_cast<TXDFile*>(file.get()), nullptr);
    } else {
      // This else branch covers the clustered PAD type, the one descriptor the four checks above
      // leave out.
      std::unique_ptr<ZdFile> file(type.NewFile());
      EXPECT_NE(dynamic_cast<PADFileClustered*>(file.get()), nullptr);
    }
  }
  EXPECT_EQ(FlagNames(), (std::vector<std::string>{"Hidden", "ReadOnly", "Required", "System"}));
  EXPECT_NE(ZdGetGlobalFormatLib(), nullptr);
  EXPECT_EQ(ZdGetCurrentFormatLib(), ZdGetGlobalFormatLib());
  EXPECT_EQ(ZdIOSystem::GetOSCapabilities(), 7u);
}

TEST_F(ZdLibraryTest, SecondStartupReplacesEverythingWithoutDuplicates) {
  ZdLibraryStartup();
  // The dictionary goes into the first start-up's format library. The zero count checked below
  // shows that the second start-up builds a fresh library instead of keeping this one.
  ZdGetGlobalFormatLib()->AddDictionary("formats.ini");
  ZdLibraryStartup();
  EXPECT_EQ(Registry().size(), 5u);
  EXPECT_EQ(ZdGetFlagTypeList()->size(), 4u);
  ASSERT_NE(ZdGetGlobalFormatLib(), nullptr);
  EXPECT_EQ(ZdGetGlobalFormatLib()->GetNumDictionaries(), 0);
}

TEST_F(ZdLibraryTest, ShutdownFreesEverythingAndTheReserve) {
  ZdLibraryStartup();
  // Allocating and freeing one block makes the allocator hold its reserve, so the shutdown that
  // follows has a reserve to release.
  ZdFree(ZdAlloc(16));
  EXPECT_TRUE(ZdMemoryReserveHeld());
  ZdLibraryShutdown();
  EXPECT_EQ(ZdGetFileTypeRegistry(), nullptr);
  EXPECT_EQ(ZdGetFlagTypeList(), nullptr);
  EXPECT_EQ(ZdGetGlobalFormatLib(), nullptr);
  EXPECT_EQ(ZdGetCurrentFormatLib(), nullptr);
  EXPECT_FALSE(ZdMemoryReserveHeld());
  // After shutdown, an allocation still works and takes the reserve again, so the allocator does
  // not depend on the library being started.
  ZdFree(ZdAlloc(16));
  EXPECT_TRUE(ZdMemoryReserveHeld());

  // A shutdown without a start-up before it is harmless.
  ZdLibraryShutdown();
  // A second shutdown keeps the registry null and releases the reserve taken just above.
  EXPECT_EQ(ZdGetFileTypeRegistry(), nullptr);
  EXPECT_FALSE(ZdMemoryReserveHeld());
}

// Shared by the hooks and the test. It is cleared before each part of the test, because the hooks
// append on every start-up.
std::vector<std::string> hookLog;
ZdHookFunction previousHook = nullptr;

void UserHook() {
  // Every file type of the library is in place before any hook runs.
  hookLog.push_back("user hook with " + std::to_string(Registry().size()) + " types");
  // Chains to the hook this one replaced, which is ZdNoHook in the test below. previousHook must
  // be set before any start-up runs UserHook.
  previousHook();
}

void HookThatDoesNotChain() { hookLog.push_back("lone hook"); }

TEST_F(ZdLibraryTest, StartupHooksRunAfterEveryFileTypeIsRegistered) {
  hookLog.clear();
  previousHook = ZdSetStartupHook(&UserHook);
  // ZdSetStartupHook returns the hook it replaces; the first hook installed replaces ZdNoHook.
  EXPECT_EQ(previousHook, &ZdNoHook);
  ZdLibraryStartup();
  ZdLibraryStartup();
  // Two start-ups run the hook twice, each time with all five types already registered. The
  // registry still holds five, with the CSV type last.
  EXPECT_EQ(hookLog, (std::vector<std::string>{"user hook with 5 types", "user hook with 5 types"}));
  ASSERT_EQ(Registry().size(), 5u);
  EXPECT_EQ(Registry().back(), &CSVFileType::Instance());

  // A hook that does not call the one it replaced drops no file type.
  hookLog.clear();
  EXPECT_EQ(ZdSetStartupHook(&HookThatDoesNotChain), &UserHook);
  ZdLibraryStartup();
  EXPECT_EQ(hookLog, (std::vector<std::string>{"lone hook"}));
  ASSERT_EQ(Registry().size(), 5u);
  EXPECT_EQ(Registry().back(), &CSVFileType::Instance());

  // Puts back the hook found at the start, ZdNoHook, so later start-ups in the program run no test
  // hook.
  EXPECT_EQ(ZdSetStartupHook(previousHook), &HookThatDoesNotChain);
}

}  // namespace
