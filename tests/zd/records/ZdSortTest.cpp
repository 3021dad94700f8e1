// External merge sort: runs by replacement selection, merge passes, the final merge, refusals, cancels and
// failures that leave no run file, and record files sorted in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "ZdFakeProgress.h"
#include "ZdFileTestSupport.h"
#include "ZdRaised.h"
#include "ZdSort.h"

namespace {

using namespace zdfiletest;
using testsupport::ReadFile;
using testsupport::WriteFile;

constexpr uint32_t kLength = 12;  // 4 key bytes, 8 bytes of payload

// Records of kLength bytes: the key (big-endian) then the record's position, so equal keys differ after it.
std::string MakeRecords(const std::vector<uint32_t>& keys) {
  // The buffer starts zero-filled, and each record is written at its own offset i * kLength.
  std::string bytes(keys.size() * kLength, '\0');
  for (size_t i = 0; i < keys.size(); ++i) {
    auto* out = reinterpret_cast<unsigned char*>(bytes.data()) + i * kLength;
    // The key is big-endian so that byte order matches numeric order: 255 is 00 00 00 FF and 256
    // is 00 00 01 00, which compares greater at the third byte.
    ZdStoreBE32(out, keys[i]);
    // The position makes every record distinct, so a lost or doubled record changes the sorted
    // lists compared below.
    ZdStoreLE64(out + 4, i);
  }
  return bytes;
}

// The records sorted by their key prefix: equal keys together (their order is not defined, so each group is
// compared as a set).
void ExpectSortedByKey(const std::string& output, const std::string& input, uint32_t keyLength) {
  // The sizes must match before both buffers are cut into kLength pieces.
  ASSERT_EQ(output.size(), input.size());
  std::vector<std::string> in, out;
  for (size_t i = 0; i < input.size(); i += kLength) in.push_back(input.substr(i, kLength));
  for (size_t i = 0; i < output.size(); i += kLength) out.push_back(output.substr(i, kLength));
  // std::string::compare orders chars as unsigned bytes, which matches the big-endian keys; only
  // the first keyLength bytes are compared, so records with tied prefixes pass in any order.
  for (size_t i = 1; i < out.size(); ++i)
    ASSERT_LE(out[i - 1].compare(0, keyLength, out[i], 0, keyLength), 0) << "record " << i;
  // Sorting both lists turns the check into multiset equality, so the output must be a permutation
  // of the input.
  std::sort(in.begin(), in.end());
  std::sort(out.begin(), out.end());
  EXPECT_EQ(in, out);
}

class ZdSortTest : public ZdFileFixture {
protected:
  // The sort is given this fixture directory for its run files.
  std::string Work() { return dir_.path().string(); }

  // Counts the entries whose names start with "Ktsrt" (rfind at 0 is a prefix test); every test
  // expects 0 after the sort, whether it finished, stopped or failed.
  int RunFilesLeft() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(Work()))
      if (entry.path().filename().string().rfind("Ktsrt", 0) == 0) ++count;
    return count;
  }

  // Sorts the records in in.bin into out.bin and returns the output's bytes.
  std::string SortFile(const std::string& input, ZdSort& sort, ZdProgressInterface* progress = nullptr) {
    // in.bin is rewritten on each call, so one ZdSort can serve several sorts.
    WriteFile(Path("in.bin"), input);
    ZdSortIOWrapper in(Path("in.bin").c_str(), kLength, 65536, false, false);
    ZdSortIOWrapper out(Path("out.bin").c_str(), kLength, 65536, true, true);
    sort.Sort(in, out, progress);
    // The output is closed before its bytes are read back.
    out.Close();
    return ReadFile(Path("out.bin"));
  }
};

TEST_F(ZdSortTest, SortsWithNoOneAndTwoMergePasses) {
  const ZdSortCKey byKey(4);
  struct Case {
    const char* name;
    std::vector<uint32_t> keys;
    int32_t heap;
    int32_t runs;    // -1: not checked
    int32_t passes;
  };
  std::vector<uint32_t> ascending(500), descending;
  // Keys already in ascending order form one run whatever the heap size, so there is no merging.
  for (uint32_t i = 0; i < 500; ++i) ascending[i] = i * 3;
  auto down = [](uint32_t n) {
    std::vector<uint32_t> keys(n);
    for (uint32_t i = 0; i < n; ++i) keys[i] = n - i;
    return keys;
  };
  std::mt19937 random(17);
  std::vector<uint32_t> noisy(5000);
  for (uint32_t& key : noisy) key = random() % 700;  // many equal keys
  // With 8 run files the counts show runs merged 4 at a time and a final merge of up to 4: 5 runs
  // take one pass (5 → 2), 16 take one (16 → 4), 17 take two (17 → 5 → 2), and 65 take three (65 →
  // 17 → 5 → 2).
  const Case cases[] = {
      {"sorted input: one run", ascending, 4, 1, 0},
      // Descending input: runs of exactly the heap size, the last shorter.
      {"4 runs", down(16), 4, 4, 0},
      {"5 runs", down(18), 4, 5, 1},
      {"16 runs", down(64), 4, 16, 1},
      {"17 runs", down(65), 4, 17, 2},
      {"64 runs", down(256), 4, 64, 2},
      {"65 runs", down(257), 4, 65, 3},
      {"random, equal keys", noisy, 50, -1, -1},
      {"one record", {42}, 4, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A cache of 0 leaves the size to the sort; the constructor cases show what it picks.
    ZdSort sort(byKey, Work().c_str(), 8, c.heap, 0);
    const std::string input = MakeRecords(c.keys);
    ExpectSortedByKey(SortFile(input, sort), input, 4);
    if (c.runs >= 0) {
      EXPECT_EQ(sort.GetInitialRuns(), c.runs);
    }
    if (c.passes >= 0) {
      EXPECT_EQ(sort.GetMergePasses(), c.passes);
    }
    // Run files are removed after each sort.
    EXPECT_EQ(RunFilesLeft(), 0);
  }
}

TEST_F(ZdSortTest, EqualKeysComeOutTogetherWhateverFollowsThem) {
  // Only the key prefix is compared: 2 bytes of a 4-byte key whose other bytes differ.
  std::vector<uint32_t> keys;
  std::mt19937 random(5);
  // The top half is random % 40 and the bottom half random, so the compared 2-byte prefix has only
  // 40 values while whole keys seldom repeat.
  for (int i = 0; i < 3000; ++i) keys.push_back((random() % 40) << 16 | (random() & 0xFFFF));
  const ZdSortCKey byPrefix(2);
  // A heap of 16 for 3000 records makes many runs, so at least one merge pass happens.
  ZdSort sort(byPrefix, Work().c_str(), 8, 16, 0);
  const std::string input = MakeRecords(keys);
  const std::string output = SortFile(input, sort);
  ExpectSortedByKey(output, input, 2);
  EXPECT_GT(sort.GetMergePasses(), 0);
}

TEST_F(ZdSortTest, TheConstructorRefusesWhatCannotWork) {
  const ZdSortCKey byKey(4);
  struct Case {
    int32_t files;
    int32_t heap;
    uint32_t cache;
    const char* message;
    int32_t usedFiles;
    uint32_t usedCache;
  } cases[] = {
      {8, 100, 0, nullptr, 8, 65536},
      {7, 100, 0, nullptr, 6, 49152},
      {8, 100, 100000, nullptr, 8, 100000},
      {8, 100, 60000, "Cache must have at least 8KB per file; size of 60000 for 8 files is too small", 0, 0},
      {8, 3, 0, "ZdSort needs to keep more then 3 nodes in memory", 0, 0},
      {1, 100, 0, "A sort needs at least two run files; 1 is too few", 0, 0},
      {2, 4, 0, nullptr, 2, 16384},
  };
  // Cache 0 gives 8192 bytes per file in use (8 → 65536, 2 → 16384); 7 files are cut to 6 and get
  // 49152. An explicit cache is kept if it gives 8192 per file, and 60000 for 8 files falls short
  // of 65536.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.files);
    if (c.message) {
      // Refusals are raised by the constructor itself.
      EXPECT_EQ(ErrorOf([&] { ZdSort sort(byKey, Work().c_str(), c.files, c.heap, c.cache); }), c.message);
      continue;
    }
    ZdSort sort(byKey, Work().c_str(), c.files, c.heap, c.cache);
    EXPECT_EQ(sort.GetNumFiles(), c.usedFiles);
    EXPECT_EQ(sort.GetCacheBytes(), c.usedCache);
  }
  // Two run files leave one merge input.
  ZdSort two(byKey, Work().c_str(), 2, 4, 0);
  // Construction with 2 files succeeds; the refusal comes only when Sort runs, even for 3 records,
  // and no run file is left.
  EXPECT_EQ(ErrorOf([&] { SortFile(MakeRecords({3, 1, 2}), two); }), "Need at least two files to consolidate");
  EXPECT_EQ(RunFilesLeft(), 0);
  // A heap that does not fit one block of memory is refused before anything is allocated.
  ZdSort huge(byKey, Work().c_str(), 8, INT32_MAX, 0);
  // INT32_MAX records of 12 bytes is about 24 GiB, and the sort refuses it when it runs.
  EXPECT_EQ(ErrorOf([&] { SortFile(MakeRecords({3, 1, 2}), huge); }),
            "A heap of 2147483647 records of 12 bytes is more than a sort can hold");
  EXPECT_EQ(RunFilesLeft(), 0);
  // The wrapper refuses a zero record length when it is constructed.
  EXPECT_EQ(ErrorOf([] { ZdSortIOWrapper zero("unused", 0, 8192, true, true); }),
            "Records need to have a length; length of zero is illegal");
}

TEST_F(ZdSortTest, AnEmptyInputLeavesTheOutputUntouched) {
  const ZdSortCKey byKey(4);
  ZdSort sort(byKey, Work().c_str(), 8, 10, 0);
  WriteFile(Path("in.bin"), "");
  WriteFile(Path("out.bin"), "earlier content");
  ZdSortIOWrapper in(Path("in.bin").c_str(), kLength, 8192, false, false);
  // The output starts with other bytes, so an empty input shows that nothing is written: the file
  // keeps them and no run is made.
  ZdSortIOWrapper out(Path("out.bin").c_str(), kLength, 8192, false, false);
  sort.Sort(in, out, nullptr);
  out.Close();
  EXPECT_EQ(ReadFile(Path("out.bin")), "earlier content");
  EXPECT_EQ(sort.GetInitialRuns(), 0);
  EXPECT_EQ(RunFilesLeft(), 0);
}

TEST_F(ZdSortTest, StoppingOrFailingInAnyPhaseLeavesNoRunFile) {
  const ZdSortCKey byKey(4);
  std::vector<uint32_t> keys(3000);
  for (uint32_t i = 0; i < 3000; ++i) keys[i] = 3000 - i;  // 300 runs of 10: two merge passes
  const std::string input = MakeRecords(keys);

  ZdFakeProgress all;
  ZdSort sort(byKey, Work().c_str(), 8, 10, 0);
  // This progress object lets the sort finish, so the reports from every phase can be checked.
  ExpectSortedByKey(SortFile(input, sort, &all), input, 4);
  // The maximum is the number of records.
  EXPECT_EQ(all.maximum, 3000);
  // One action is reported per run created.
  EXPECT_EQ(all.actions.front(), "Creating run 1...");
  EXPECT_EQ(all.actions[299], "Creating run 300...");
  // 300 runs merged four at a time: 75, 19, 5, 2.
  ASSERT_EQ(sort.GetMergePasses(), 4);
  EXPECT_EQ(std::vector<std::string>(all.actions.begin() + 300, all.actions.end()),
            (std::vector<std::string>{"Merging; pass 1...", "Merging; pass 2...", "Merging; pass 3...",
                                      "Merging; pass 4..."}));
  // There is one status, for the final merge.
  EXPECT_EQ(all.statuses, (std::vector<std::string>{"Outputting sorted file..."}));
  // Each phase asks at every 1000th record it writes: 3 in the build, 3 in each pass and 3 in the final merge.
  EXPECT_EQ(all.questions, 18);

  struct Case {
    int goOn;
    const char* message;
  } cases[] = {{0, "Build phase of sort halted by user"},
               {2, "Build phase of sort halted by user"},
               {3, "Merge phase of sort halted by user"},
               {16, "Merge phase of sort halted by user"}};
  // There are 3 questions in the build, 3 in each of the 4 passes and 3 in the final merge.
  // Stopping after goOn go-on answers lands 0 and 2 in the build, 3 on the first merge pass and 16
  // in the final merge; both merge kinds give the same message.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.goOn);
    ZdFakeProgress stop(c.goOn);
    const ZdRaised raised = RaisedBy<ZdSortCanceledException>([&] { SortFile(input, sort, &stop); });
    EXPECT_EQ(raised.message, c.message);
    // A stop by the user is raised at notification level.
    EXPECT_EQ(raised.level, ZdNotificationLevel);
    EXPECT_EQ(RunFilesLeft(), 0);
  }

  // An output that fails partway.
  class FailingOutput : public ZdSortOutput {
  public:
    void PutNextRecord(uint32_t, const void*) override {
      // Raises on the 500th record, partway through writing 3000.
      if (++written == 500) ZdGenerateException("disk full", "Test");
    }
    void Finish() override {}
    int written = 0;
  } failing;
  // Sort is given a fresh input wrapper and the failing output directly.
  WriteFile(Path("in.bin"), input);
  ZdSortIOWrapper in(Path("in.bin").c_str(), kLength, 8192, false, false);
  const ZdRaised raised = RaisedBy([&] { sort.Sort(in, failing, nullptr); });
  EXPECT_EQ(raised.message, "disk full");
  // The raise passes through Sort, which adds itself to the callpath.
  EXPECT_NE(raised.callpath.find("Sort() of ZdSort"), std::string::npos);
  // A failing output leaves no run file either.
  EXPECT_EQ(RunFilesLeft(), 0);
}

// ------------------------------------------------------------------------------------------- record files

class ZdFileSortTest : public ZdSortTest {
protected:
  // Name (A 8) and Count (I) with Count indexed; records "rec1".. with the counts given.
  void OpenCounts(TestBinFile& file, const std::vector<int32_t>& counts) {
    // Schema: Name is alpha, 8 bytes at offset 0; Count is an integer, 4 bytes at offset 8, with
    // an index. The data file holds one raw record per count.
    WriteFile(Path("foods.zds"),
              "[FileInfo]\r\nTitle=Foods\r\n\r\n"
              "[Field1]\r\nFieldName=Name\r\nType=A\r\nLength=8\r\nByteOffset=0\r\n\r\n"
              "[Field2]\r\nFieldName=Count\r\nType=I\r\nLength=4\r\nByteOffset=8\r\nIndex=1\r\n\r\n");
    std::string raw;
    for (size_t i = 0; i < counts.size(); ++i) raw += RawRecord("rec" + std::to_string(i + 1), counts[i]);
    WriteFile(Path("foods.tbn"), raw);
    // The file is opened for reading and writing, so Sort can rewrite it.
    file.Open(Path("foods.tbn").c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE, nullptr, nullptr, nullptr);
  }

  // Walks records 1..N and reads field 1, which in the schema's order is Count.
  static std::vector<int32_t> Counts(TestBinFile& file) {
    std::vector<int32_t> counts;
    for (int32_t r = 1; r <= file.GetNumRecords(); ++r) {
      file.GotoRecord(r, nullptr);
      counts.push_back(file.GetCurrentRecord()->GetLong(1));
    }
    return counts;
  }
};

TEST_F(ZdFileSortTest, AFileSortedByAFieldIsRewrittenInKeyOrder) {
  for (bool rebuild : {false, true}) {
    SCOPED_TRACE(rebuild);
    TestBinFile file;
    OpenCounts(file, {5, -3, 9, 0, 5, -7, 2});
    // The index on Count exists before the sort.
    ASSERT_NE(file.GetIndex(1, false), nullptr);
    ASSERT_TRUE(file.GetIndexExists(1));
    // Indexing is switched off here, and the sort leaves it on.
    file.SetIndexingState(false);
    RecordingListener listener;
    // The listener records events: the sort must begin by deactivating listeners and must activate
    // them again later.
    file.AddActionListener(&listener);
    ZdVector<uint16_t> fields;
    fields.push_back(1);
    // Sorts on field 1, Count; without rebuild the Count index is gone afterwards, and with
    // rebuild it exists again.
    file.Sort(fields, nullptr, Work().c_str(), 4, 0, rebuild);
    EXPECT_EQ(Counts(file), (std::vector<int32_t>{-7, -3, 0, 2, 5, 5, 9}));
    EXPECT_TRUE(file.GetIndexingState());
    EXPECT_FALSE(file.GetListeners().GetIsInactive());
    EXPECT_EQ(listener.Events().front(), "Deactivate");
    EXPECT_NE(std::find(listener.Events().begin(), listener.Events().end(), "Activate"), listener.Events().end());
    EXPECT_EQ(file.GetIndexExists(1), rebuild);
    if (rebuild) {
      const int32_t five = 5;
      ZdSet out(7);
      // With the rebuilt index, searching Count for 5 finds records 5 and 6, the two fives after
      // sorting.
      file.Search(1, &five, nullptr, out, 0, false);
      EXPECT_TRUE(out.GetIsInSet(5) && out.GetIsInSet(6));
      EXPECT_EQ(out.GetNumSelected(), 2);
    }
    EXPECT_EQ(RunFilesLeft(), 0);
    // Removed here, before the listener, which is declared after the file, is destroyed at the end
    // of the iteration.
    file.RemoveActionListener(&listener);
  }
}

TEST_F(ZdFileSortTest, AStoppedSortLeavesTheFileAsItWas) {
  std::vector<int32_t> counts(2500);
  std::mt19937 random(9);
  for (int32_t& c : counts) c = static_cast<int32_t>(random() % 100000);
  for (int goOn : {0, 2, 4}) {  // in the build phase, in the final merge, and never
    SCOPED_TRACE(goOn);
    TestBinFile file;
    OpenCounts(file, counts);
    // A snapshot of the data file, to compare with after a stop.
    const std::string before = ReadFile(Path("foods.tbn"));
    // -1 is passed for the run that is never stopped.
    ZdFakeProgress progress(goOn == 4 ? -1 : goOn);
    ZdVector<uint16_t> fields;
    fields.push_back(1);
    const ZdRaised raised = RaisedBy([&] { file.Sort(fields, &progress, Work().c_str(), 2000, 0, false); });
    // Flushed before the file's bytes are read back from disk.
    file.Flush();
    if (goOn == 4) {
      EXPECT_FALSE(raised.raised);
      std::vector<int32_t> sorted = counts;
      std::sort(sorted.begin(), sorted.end());
      EXPECT_EQ(Counts(file), sorted);
      // The progress detail names the file being sorted.
      EXPECT_EQ(progress.details, (std::vector<std::string>{"File \"foods\""}));
    } else {
      EXPECT_EQ(raised.message, goOn == 0 ? "Build phase of sort halted by user" : "Merge phase of sort halted by user");
      // A stopped sort leaves the file's bytes as they were, no open transaction and indexing on.
      EXPECT_EQ(ReadFile(Path("foods.tbn")), before);
      EXPECT_EQ(file.GetTransaction(), nullptr);
      EXPECT_TRUE(file.GetIndexingState());
    }
    EXPECT_EQ(RunFilesLeft(), 0);
  }
}

}  // namespace
