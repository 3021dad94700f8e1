// The blob field map: which fields hold blobs, the ids one record holds in them, and the blob file's
// reference-count walks over it for appended, changed and deleted records.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "TestSupport.h"
#include "ZdBlobFieldMap.h"
#include "ZdBlobFile.h"
#include "ZdFixedTestRecord.h"
#include "ZdRaised.h"

namespace {

TEST(ZdBlobFieldMapTest, MapsTheBlobFieldsInOrderAndRebindsWithoutDuplicates) {
  auto fields = MakeTestFields({{"Name", 'A', 10}, {"Text", 'B', 4}, {"Size", 'N', 8}, {"More", 'B', 4}});
  ZdBlobFieldMap map;
  map.RebindMap(*fields);
  map.RebindMap(*fields);
  ASSERT_EQ(map.GetNumBlobFields(), 2);
  EXPECT_EQ(map.GetFieldNumber(0), 1);
  EXPECT_EQ(map.GetFieldNumber(1), 3);
  EXPECT_EQ(map.GetBlobID(0), 0);
  EXPECT_EQ(map.GetBlobID(1), 0);
  EXPECT_EQ(ErrorOf([&] { map.GetBlobID(2); }), "Index 2 out of range; array is from 0 to 1");
  EXPECT_EQ(ErrorOf([&] { map.GetBlobID(-1); }), "Index -1 out of range; array is from 0 to 1");

  ZdBlobFieldMap none;
  none.RebindMap(*MakeTestFields({{"Name", 'A', 10}}));
  EXPECT_EQ(none.GetNumBlobFields(), 0);
}

TEST(ZdBlobFieldMapTest, CountsFollowAppendChangeAndDelete) {
  testsupport::TempDir dir;
  ZdBlobFile blobs(dir.file("notes.txd").c_str(), 3);
  auto fields = MakeTestFields({{"Id", 'I', 4}, {"Text", 'B', 4}, {"More", 'B', 4}});
  ZdBlobFieldMap map;
  map.RebindMap(*fields);

  // Append: write the record, load its ids, raise their counts.
  ZdFixedTestRecord record(*fields, &blobs);
  record.PutLong(0, 1);
  record.FieldPut(1, "first text", 0);
  map.SetBlobIDs(record);
  EXPECT_EQ(map.GetBlobID(0), 1);
  EXPECT_EQ(map.GetBlobID(1), 0);  // blank: no blob
  blobs.IncrementReferenceCounts(map);
  EXPECT_EQ(blobs.GetDescriptor(1).GetReferenceCount(), 1);
  EXPECT_TRUE(blobs.GetDescriptor(1).GetIsOnDisk());

  // Change: release the old ids still loaded, load the new record's, take them.
  ZdFixedTestRecord changed(*fields, &blobs);
  changed.PutLong(0, 1);
  changed.FieldPut(1, "second text", 0);
  changed.FieldPut(2, "more", 0);
  blobs.DecrementReferenceCounts(map);
  map.SetBlobIDs(changed);
  blobs.IncrementReferenceCounts(map);
  EXPECT_EQ(ErrorOf([&] { blobs.IncrementReferenceCount(1); }), "Cannot reference an unused BLOB.");
  char text[64];
  changed.ZdFieldGet(1, text, sizeof text, false);
  EXPECT_STREQ(text, "second text");

  // Delete: the counts fall to 0 and the blobs are freed.
  blobs.DecrementReferenceCounts(map);
  blobs.Close();
  EXPECT_EQ(testsupport::ReadFile(dir.file("notes.zdb")), std::string("\x04\0\0\0\xff\xff\xff\xff\xff\xff\xff\xff\0\0\0\0", 16));
}

TEST(ZdBlobFieldMapTest, EmptyMapChangesNoCount) {
  testsupport::TempDir dir;
  ZdBlobFile blobs(dir.file("plain.txd").c_str(), 3);
  ZdBlobFieldMap map;
  map.RebindMap(*MakeTestFields({{"Id", 'I', 4}}));
  blobs.IncrementReferenceCounts(map);
  blobs.DecrementReferenceCounts(map);
  EXPECT_FALSE(blobs.GetIsModified());
}

}  // namespace
