// A table's password, on every record file type: records are scrambled only by a type that stores them so
// (fixed-width text) and only with the password its structure records. A new password reaches such a table
// only with its records (ZdEncrypt, ZdDecrypt), never through SetPassword on the open table; on the other
// types SetPassword and WriteStructure make the password the key that opens the table, and its records stay
// plain; a type that never scrambles refuses ZdEncrypt and ZdDecrypt, naming the table.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "TestSupport.h"
#include "ZdLibrary.h"
#include "ZdRaised.h"
#include "ZdTableKinds.h"

namespace {

using namespace tablekinds;
using testsupport::ReadFile;

class ZdPasswordRuleTest : public ::testing::Test {
protected:
  void SetUp() override { ZdLibraryStartup(); }

  std::unique_ptr<ZdFile> OpenWith(const Kind& kind, const std::string& path, int32_t flags, const char* password) {
    std::unique_ptr<ZdFile> file(kind.make());
    file->Open(path.c_str(), flags, password, nullptr, nullptr);
    return file;
  }

  testsupport::TempDir dir;
};

// SetPassword on an open fixed-width table is refused, naming the table and the calls that change the
// password with the records, whether the table holds records or not; what is committed and the structure
// written afterwards stay plain, and the table opens without a password and reads what was written.
TEST_F(ZdPasswordRuleTest, AFixedWidthTableTakesANewPasswordOnlyWithItsRecords) {
  const Kind kind = KindsWhere([](const Kind& k) { return std::string(k.extension) == ".txd"; }).front();
  for (const Names& names : {Names{"alpha", "beta"}, Names{}}) {
    SCOPED_TRACE(names.empty() ? "an empty table" : "a table with records");
    const std::string path = MakeTable(kind, dir.path().string(), names.empty() ? "empty" : "full", names);
    std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
    const std::string refusal = ErrorOf([&] { file->SetPassword("", "secret"); });
    EXPECT_EQ(refusal, "Cannot change the password of \"" + path +
                           "\" while it is open: its records are stored scrambled with it; ZdEncrypt rewrites them "
                           "with a new password, ZdDecrypt plain");
    // The same password again changes nothing, and is no refusal.
    EXPECT_EQ(ErrorOf([&] { file->SetPassword("", ""); }), "<no exception>");
    ZdTransaction* transaction = file->BeginTransaction(true);
    AppendNames(*file, transaction, {"gamma"});
    file->EndTransaction(transaction);
    file->WriteStructure(nullptr);
    file->Close();
    EXPECT_EQ(ReadFile(path.substr(0, path.size() - 4) + ".zds").find("Password"), std::string::npos);

    std::unique_ptr<ZdFile> again = Open(kind, path, ZDIO_OPEN_READ);
    Names expected = names;
    expected.push_back("gamma");
    EXPECT_EQ(ReadNames(*again), expected);
    again->Close();

    // ZdEncrypt is the door: the table opens with its new password only, its records whole.
    std::unique_ptr<ZdFile> scrambling = Open(kind, path, kReadWrite);
    scrambling->ZdEncrypt("secret");
    scrambling->Close();
    EXPECT_EQ(ErrorOf([&] { Open(kind, path, ZDIO_OPEN_READ); }), "Invalid password for \"" + path + "\"");
    std::unique_ptr<ZdFile> scrambled = OpenWith(kind, path, ZDIO_OPEN_READ, "secret");
    EXPECT_EQ(ReadNames(*scrambled), expected);
    scrambled->Close();
  }
}

// On every type that stores its records plain, SetPassword and WriteStructure make the password the key
// of the table's structure: the table opens with it (its records plain and whole) and is refused without
// it, the refusal naming the table. ZdEncrypt and ZdDecrypt are refused, naming the table, and change no file.
TEST_F(ZdPasswordRuleTest, ATypeThatStoresRecordsPlainKeepsThePasswordAsTheKeyOfItsStructure) {
  const Names names = {"alpha", "beta", "gamma"};
  for (const Kind& kind : KindsWhere([](const Kind& k) { return std::string(k.extension) != ".txd"; })) {
    SCOPED_TRACE(kind.name);
    const std::string path = MakeTable(kind, dir.path().string(), "plain", names);
    const std::string structurePath = path.substr(0, path.rfind('.')) + ".zds";
    {
      std::unique_ptr<ZdFile> file = Open(kind, path, ZDIO_OPEN_READ);
      const std::string data = ReadFile(path);
      const std::string structure = ReadFile(structurePath);
      for (const bool encrypt : {true, false}) {
        const std::string refusal =
            ErrorOf([&] { encrypt ? file->ZdEncrypt("secret") : file->ZdDecrypt(""); });
        EXPECT_EQ(refusal, std::string("Cannot ") + (encrypt ? "encrypt" : "decrypt") + " \"" + path + "\": it is a " +
                               file->GetDescription() +
                               ", whose records are stored plain; only a fixed-width text table scrambles its "
                               "records with a password");
      }
      EXPECT_EQ(ReadFile(path), data);
      EXPECT_EQ(ReadFile(structurePath), structure);

      file->SetPassword("", "secret");
      file->WriteStructure(nullptr);
      EXPECT_EQ(ReadNames(*file), names);
      file->Close();
    }
    EXPECT_NE(ReadFile(structurePath).find("Password"), std::string::npos);
    EXPECT_EQ(ErrorOf([&] { OpenWith(kind, path, ZDIO_OPEN_READ, nullptr); }),
              "Invalid password for \"" + path + "\"");
    std::unique_ptr<ZdFile> again = OpenWith(kind, path, ZDIO_OPEN_READ, "secret");
    EXPECT_EQ(ReadNames(*again), names);
    again->Close();
  }
}

}  // namespace
