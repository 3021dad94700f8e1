// Format dictionaries and the format library: loading on demand, search order, reloading and the
// process-wide library.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "TestSupport.h"
#include "ZdException.h"
#include "ZdFormatLibrary.h"
#include "ZdRaised.h"

namespace {

// The first file has an owner, Sex, Yes, and an Empty section with no lines. The second redefines
// Sex with other labels and adds Only2, so the two files disagree on Sex.
class ZdFormatLibraryTest : public ::testing::Test {
protected:
  void SetUp() override {
    testsupport::WriteFile(first_,
                           "[DictionaryInfo]\nOwner=Survey team\n"
                           "[Format=Sex]\n1=Male\n2=Female\n"
                           "[Format=Yes]\nY=Yes\n"
                           "[Format=Empty]\n");
    testsupport::WriteFile(second_,
                           "[Format=Sex]\n1=M\n2=F\n"
                           "[Format=Only2]\n1=x\n");
  }

  // dir_ is declared before the two names because members are initialised in declaration order,
  // and both initialisers call dir_.file.
  testsupport::TempDir dir_;
  std::string first_ = dir_.file("first.dic");
  std::string second_ = dir_.file("second.dic");
};

// Searching forward, Sex comes from the first dictionary, and loading is on demand: the second
// dictionary has loaded nothing until Only2 is asked for. A repeated lookup returns the same
// pointer, and an unknown name, a lineless section or a null name gives null.
TEST_F(ZdFormatLibraryTest, SearchForwardFindsTheFirstDefinition) {
  ZdFormatLib library(nullptr, true);
  EXPECT_TRUE(library.AddDictionary(first_.c_str()));
  EXPECT_TRUE(library.AddDictionary(second_.c_str()));
  ZdFormat* sex = library.GetFormat("Sex", 'I');
  ASSERT_NE(sex, nullptr);
  EXPECT_STREQ(sex->GetLineLabel(0), "Male");
  EXPECT_EQ(library.GetDictionary(0)->GetLoadedFormatIndex("Sex"), 0);
  EXPECT_EQ(library.GetDictionary(1)->GetNumLoadedFormats(), 0);
  ZdFormat* only2 = library.GetFormat("Only2", 'I');
  ASSERT_NE(only2, nullptr);
  EXPECT_STREQ(only2->GetLineLabel(0), "x");
  EXPECT_EQ(library.GetFormat("Sex", 'I'), sex);  // the loaded one answers again
  EXPECT_EQ(library.GetFormat("Nothing", 'I'), nullptr);
  EXPECT_EQ(library.GetFormat("Empty", 'I'), nullptr);  // a section without lines is no format
  EXPECT_EQ(library.GetFormat(nullptr, 'I'), nullptr);
}

// A library built with false searches backward, from the newest dictionary.
TEST_F(ZdFormatLibraryTest, SearchBackwardPrefersTheNewestDictionary) {
  ZdFormatLib library(nullptr, false);
  EXPECT_FALSE(library.GetSearchForward());
  library.AddDictionary(first_.c_str());
  ASSERT_NE(library.GetFormat("Sex", 'I'), nullptr);
  ASSERT_NE(library.GetFormat("Yes", 'A'), nullptr);
  EXPECT_EQ(library.GetDictionary(0)->GetNumLoadedFormats(), 2);

  // The newer dictionary defines Sex too: the older copy is unloaded so the lookup reaches the new one.
  library.AddDictionary(second_.c_str());
  // Only Sex is unloaded from the older dictionary, and Yes moves from loaded index 1 to 0.
  EXPECT_EQ(library.GetDictionary(0)->GetLoadedFormatIndex("Sex"), -1);
  EXPECT_EQ(library.GetDictionary(0)->GetLoadedFormatIndex("Yes"), 0);
  ZdFormat* sex = library.GetFormat("Sex", 'I');
  ASSERT_NE(sex, nullptr);
  EXPECT_STREQ(sex->GetLineLabel(0), "M");
  EXPECT_STREQ(library.GetFormat("Yes", 'A')->GetLineLabel(0), "Yes");
}

// Asking for a loaded format under another type letter reloads it in place, so the loaded count
// stays 1.
TEST_F(ZdFormatLibraryTest, AnotherTypeLetterReloadsTheFormat) {
  ZdFormatDict dictionary(first_.c_str(), false, 'I');
  ZdFormat* asText = dictionary.GetFormat("Sex", 'A');
  ASSERT_NE(asText, nullptr);
  EXPECT_EQ(asText->GetType(), 'A');
  ZdFormat* asLong = dictionary.GetFormat("Sex", 'I');
  ASSERT_NE(asLong, nullptr);
  EXPECT_EQ(asLong->GetType(), 'I');
  EXPECT_EQ(dictionary.GetNumLoadedFormats(), 1);
  char buffer[16] = {};
  const int32_t two = 2;
  std::memcpy(buffer, &two, sizeof two);
  // The integer value 2 matches the second line of Sex, whose index is 1.
  EXPECT_EQ(asLong->Format(buffer, sizeof buffer, false, true), 1);
  // Type 0 means any: the loaded format is returned as it is.
  EXPECT_EQ(dictionary.GetFormat("Sex", 0), asLong);  // any type: the loaded one as it is
  // Nothing loaded yet and any type asked for: the dictionary's default type.
  ZdFormatDict numeric(second_.c_str(), false, 'I');
  // With nothing loaded yet, type 0 takes the dictionary's default type, so the two dictionaries
  // give 'I' and 'A'.
  ZdFormat* only2 = numeric.GetFormat("Only2", 0);
  ASSERT_NE(only2, nullptr);
  EXPECT_EQ(only2->GetType(), 'I');
  ZdFormatDict textual(first_.c_str(), false, 'A');
  EXPECT_EQ(textual.GetFormat("Yes", 0)->GetType(), 'A');
}

// A missing file makes AddDictionary return false, yet the dictionary stays in the list, is
// skipped by the search, and no file is created.
TEST_F(ZdFormatLibraryTest, MissingDictionariesAreKeptButNeverCreated) {
  const std::string missing = dir_.file("missing.dic");
  ZdFormatLib library(nullptr, true);
  EXPECT_FALSE(library.AddDictionary(missing.c_str()));
  EXPECT_EQ(library.GetNumDictionaries(), 1);
  EXPECT_STREQ(library.GetDictionaryName(0), missing.c_str());
  EXPECT_TRUE(library.AddDictionary(first_.c_str()));
  ZdFormat* sex = library.GetFormat("Sex", 'I');  // the missing one answers null; the search goes on
  ASSERT_NE(sex, nullptr);
  EXPECT_STREQ(sex->GetLineLabel(1), "Female");
  EXPECT_FALSE(std::filesystem::exists(missing));

  // Trace: [missing, first] becomes [missing, first, missing], and re-adding first moves it to the
  // end, giving [missing, missing, first].
  EXPECT_FALSE(library.AddDictionary(missing.c_str()));
  EXPECT_EQ(library.GetNumDictionaries(), 3);  // a missing file added twice: two dictionaries
  EXPECT_TRUE(library.AddDictionary(first_.c_str()));
  EXPECT_EQ(library.GetNumDictionaries(), 3);  // an existing one: the old entry leaves, the new one ends the list
  EXPECT_STREQ(library.GetDictionaryName(2), first_.c_str());
  EXPECT_STREQ(library.GetDictionaryName(1), missing.c_str());

  // Removing by name drops one entry. An unknown name changes nothing, and a bad index raises.
  library.RemoveDictionary(missing.c_str());
  EXPECT_EQ(library.GetNumDictionaries(), 2);
  library.RemoveDictionary("not there");
  library.RemoveDictionary(0);
  EXPECT_EQ(library.GetNumDictionaries(), 1);
  EXPECT_EQ(ErrorOf([&] { library.GetDictionaryName(1); }), "Index 1 out of range; array is from 0 to 0");
  EXPECT_EQ(ErrorOf([&] { library.RemoveDictionary(int32_t{5}); }), "Index 5 out of range; array is from 0 to 0");
}

// The working folder is restored straight after construction, because the relative name is
// resolved when the library is built.
TEST_F(ZdFormatLibraryTest, RelativeNamesBecomeFullPaths) {
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  ZdFormatLib library("first.dic", true);
  std::filesystem::current_path(before);
  ASSERT_EQ(library.GetNumDictionaries(), 1);
  // The working folder as the system gives it: a folder reached through a link is named by its own path.
  EXPECT_EQ(std::filesystem::path(library.GetDictionaryName(0)), std::filesystem::canonical(dir_.path()) / "first.dic");
  // A dictionary the library creates gets the default type 'A', and the owner comes from the
  // file's DictionaryInfo section.
  EXPECT_EQ(library.GetDictionary(0)->GetDefaultType(), 'A');
  EXPECT_STREQ(library.GetDictionary(0)->GetOwner(), "Survey team");
}

// The names come back each followed by a zero, with one extra zero at the end: 'A\0B\0\0' is 5
// bytes, and a file without formats gives two zeros. 'format=B' is listed although it has no
// lines, while FormatCaseSensitivity is not.
TEST_F(ZdFormatLibraryTest, FormatNamesOfADictionary) {
  testsupport::WriteFile(dir_.file("ab.dic"), "[Format=A]\n1=a\n[format=B]\n[FormatCaseSensitivity]\nA=no\n");
  testsupport::WriteFile(dir_.file("none.dic"), "[Other]\nx=1\n");
  EXPECT_EQ(ZdFormatDict(dir_.file("ab.dic").c_str()).GetAllFormatNames(), std::string("A\0B\0\0", 5));
  EXPECT_EQ(ZdFormatDict(dir_.file("none.dic").c_str()).GetAllFormatNames(), std::string("\0\0", 2));
  EXPECT_EQ(ErrorOf([] { ZdFormatDict().GetAllFormatNames(); }),
            "Cannot call GetAllFormatNames() on a dictionary without a file");
}

// The constructor's true loads every format that has lines, so Empty is left out.
TEST_F(ZdFormatLibraryTest, LoadAllReadsEveryFormatAndForgetsRemovedOnes) {
  ZdFormatDict dictionary(first_.c_str(), true, 'A');
  EXPECT_STREQ(dictionary.GetOwner(), "Survey team");
  ASSERT_EQ(dictionary.GetNumLoadedFormats(), 2);  // Empty has no lines
  EXPECT_STREQ(dictionary.GetFormatName(0), "Sex");
  EXPECT_STREQ(dictionary.GetFormatName(1), "Yes");
  EXPECT_EQ(dictionary.GetFormat(int32_t{0})->GetType(), 'A');
  EXPECT_EQ(ErrorOf([&] { dictionary.GetFormatName(2); }), "Index 2 out of range; array is from 0 to 1");

  ZdFormat* yes = dictionary.GetFormat("Yes", 'A');
  // After the rewrite, LoadAllFormats drops Sex and adds Alpha. It keeps the same Yes object,
  // refilled from the later of its two sections. Alpha's case sensitivity is read from
  // FormatCaseSensitivity.
  testsupport::WriteFile(first_,
                         "[Format=Yes]\nY=Oui\n[Format=Yes]\nY=Ja\n"
                         "[Format=Alpha]\n1=a\n[FormatCaseSensitivity]\nAlpha=false\n");
  dictionary.LoadAllFormats();
  ASSERT_EQ(dictionary.GetNumLoadedFormats(), 2);
  EXPECT_STREQ(dictionary.GetFormatName(0), "Alpha");
  EXPECT_FALSE(dictionary.GetFormat(int32_t{0})->GetCaseSensitive());
  EXPECT_EQ(dictionary.GetFormat(int32_t{1}), yes);  // re-read in place
  EXPECT_STREQ(yes->GetLineLabel(0), "Ja");         // the later section wins
  EXPECT_EQ(dictionary.GetLoadedFormatIndex("Sex"), -1);

  // The clone has its own formats under the same file name. Its owner is empty and its default
  // type is 'I', as the checks show. Unloading from the original leaves the clone's count at 2.
  std::unique_ptr<ZdFormatDict> copy(dictionary.Clone());
  dictionary.UnloadFormat(0);
  EXPECT_EQ(copy->GetNumLoadedFormats(), 2);
  EXPECT_STREQ(copy->GetFileName(), first_.c_str());
  EXPECT_STREQ(copy->GetOwner(), "");
  EXPECT_EQ(copy->GetDefaultType(), 'I');
  EXPECT_NE(copy->GetFormat(int32_t{1}), yes);
}

// A dictionary without a file answers null and loads nothing, and an empty library answers null.
TEST_F(ZdFormatLibraryTest, DictionariesWithoutFileAndEmptyLibraries) {
  ZdFormatDict none;
  EXPECT_FALSE(none.GetHasFile());
  EXPECT_EQ(none.GetFormat("Sex", 'I'), nullptr);
  none.LoadAllFormats();
  EXPECT_EQ(none.GetNumLoadedFormats(), 0);

  ZdFormatLib empty;
  EXPECT_EQ(empty.GetNumDictionaries(), 0);
  EXPECT_EQ(empty.GetFormat("Sex", 'I'), nullptr);

  // Clearing empties both the global and the current library pointers. Installing creates an empty
  // global library that searches forward and becomes current, and installing again keeps the two
  // the same.
  ZdClearFormatLibrary();
  EXPECT_EQ(ZdGetGlobalFormatLib(), nullptr);
  EXPECT_EQ(ZdGetCurrentFormatLib(), nullptr);
  ZdInstallFormatLibrary();
  ZdFormatLib* global = ZdGetGlobalFormatLib();
  ASSERT_NE(global, nullptr);
  EXPECT_EQ(ZdGetCurrentFormatLib(), global);
  EXPECT_TRUE(global->GetSearchForward());
  EXPECT_EQ(global->GetNumDictionaries(), 0);
  EXPECT_EQ(global->GetFormat("Sex", 'I'), nullptr);
  ZdInstallFormatLibrary();
  EXPECT_EQ(ZdGetCurrentFormatLib(), ZdGetGlobalFormatLib());
  ZdClearFormatLibrary();
  EXPECT_EQ(ZdGetGlobalFormatLib(), nullptr);
  EXPECT_EQ(ZdGetCurrentFormatLib(), nullptr);
}

}  // namespace
