// Two-dimensional tables and lists of tables: reshaping, transposing, bounds and the table stream form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MemoryTestStream.h"
#include "ZdRaised.h"
#include "ZdTable.h"

namespace {

using Grid = std::vector<std::vector<int32_t>>;

// Reads every cell as an int32_t, so it only suits tables with 4-byte elements. A table with zero
// rows gives an empty grid, and rows with zero columns give empty inner vectors.
Grid Cells(const ZdTable& table) {
  Grid grid(static_cast<size_t>(table.GetNumRows()));
  for (int32_t r = 0; r < table.GetNumRows(); ++r)
    for (int32_t c = 0; c < table.GetNumCols(); ++c) {
      int32_t value;
      table.GetElement(&value, r, c);
      grid[static_cast<size_t>(r)].push_back(value);
    }
  return grid;
}

// Takes the column count from the first row, so every row of the grid is expected to have that
// length. An empty grid gives a 0 by 0 table.
ZdTable MakeTable(const Grid& grid) {
  ZdTable table(4, static_cast<int32_t>(grid.size()), grid.empty() ? 0 : static_cast<int32_t>(grid[0].size()));
  for (size_t r = 0; r < grid.size(); ++r)
    for (size_t c = 0; c < grid[r].size(); ++c)
      table.SetElement(&grid[r][c], static_cast<int32_t>(r), static_cast<int32_t>(c));
  return table;
}

TEST(ZdTableTest, NewTableIsZeroAndUnmodified) {
  const ZdTable table(4, 2, 3);
  EXPECT_EQ(Cells(table), (Grid{{0, 0, 0}, {0, 0, 0}}));
  EXPECT_FALSE(table.IsModified());
  // The byte size is rows times columns times element size, plus one: 2 * 3 * 4 + 1 = 25.
  EXPECT_EQ(table.GetByteSize(), 2 * 3 * 4 + 1);

  ZdRaised e = RaisedBy([] { ZdTable bad(4, 2, -1); });
  ASSERT_TRUE(e.raised);
  EXPECT_EQ(e.message, "Invalid parameter, negative rows/cols");
  EXPECT_EQ(e.className, "ZdTable");
  EXPECT_EQ(e.callpath, "ZdTable() of ZdTable");

  // 0x10000 * 0x10000 = 4294967296 elements, which does not fit in 32 bits. The message reports
  // the full product, so the count is not wrapped to 0 before the check.
  e = RaisedBy([] { ZdTable huge(4, 0x10000, 0x10000); });
  ASSERT_TRUE(e.raised);
  EXPECT_EQ(e.message, "Invalid parameter, a table of 4294967296 elements is too large");
}

// A negative position appends. On a 0 by 0 table, AddRow makes one row with zero columns, and
// AddCol then gives that row a single cell holding 42.
TEST(ZdTableTest, GrowsFromNothingByRowsAndColumns) {
  ZdTable table(4, 0, 0);
  const int32_t e = 42;
  table.AddRow(-1, &e);
  EXPECT_EQ(table.GetNumRows(), 1);
  EXPECT_EQ(table.GetNumCols(), 0);
  table.AddCol(-1, &e);
  EXPECT_EQ(Cells(table), (Grid{{42}}));
  EXPECT_TRUE(table.IsModified());
}

TEST(ZdTableTest, InsertedRowsAndColumnsShiftTheOthers) {
  struct Case {
    const char* name;
    void (*change)(ZdTable&);
    Grid expected;
  };
  // This is static so that the captureless lambdas below, which convert to plain function
  // pointers, can refer to it.
  static const int32_t nine = 9;
  // Every case starts from [[1,2],[3,4]]. A non-null element pointer fills the whole new row or
  // column with that value, and a null one fills it with zeros. Any negative position, even -5,
  // appends. Clear zeroes the cells but keeps the 2 by 2 shape. Every change sets the modified
  // flag.
  const Case cases[] = {
      {"column 0", [](ZdTable& t) { t.AddCol(0, &nine); }, {{9, 1, 2}, {9, 3, 4}}},
      {"column 1", [](ZdTable& t) { t.AddCol(1, &nine); }, {{1, 9, 2}, {3, 9, 4}}},
      {"last column", [](ZdTable& t) { t.AddCol(-1, &nine); }, {{1, 2, 9}, {3, 4, 9}}},
      {"zero column", [](ZdTable& t) { t.AddCol(1, nullptr); }, {{1, 0, 2}, {3, 0, 4}}},
      {"row 0", [](ZdTable& t) { t.AddRow(0, &nine); }, {{9, 9}, {1, 2}, {3, 4}}},
      {"row 1", [](ZdTable& t) { t.AddRow(1, nullptr); }, {{1, 2}, {0, 0}, {3, 4}}},
      {"last row", [](ZdTable& t) { t.AddRow(-5, &nine); }, {{1, 2}, {3, 4}, {9, 9}}},
      {"remove column 0", [](ZdTable& t) { t.RemoveCol(0); }, {{2}, {4}}},
      {"remove column 1", [](ZdTable& t) { t.RemoveCol(1); }, {{1}, {3}}},
      {"remove row 0", [](ZdTable& t) { t.RemoveRow(0); }, {{3, 4}}},
      {"remove row 1", [](ZdTable& t) { t.RemoveRow(1); }, {{1, 2}}},
      {"clear", [](ZdTable& t) { t.Clear(); }, {{0, 0}, {0, 0}}},
  };
  for (const auto& c : cases) {
    ZdTable table = MakeTable({{1, 2}, {3, 4}});
    c.change(table);
    EXPECT_EQ(Cells(table), c.expected) << c.name;
    EXPECT_TRUE(table.IsModified()) << c.name;
  }
}

// Removing all three columns leaves 2 rows of 0 columns. Removing those rows leaves a 0 by 0
// table, which grows again exactly like a new one.
TEST(ZdTableTest, RemovingEverythingLeavesAnEmptyTableThatGrowsAgain) {
  ZdTable table = MakeTable({{1, 2, 3}, {4, 5, 6}});
  table.RemoveCol(1);
  table.RemoveCol(1);
  table.RemoveCol(0);
  EXPECT_EQ(table.GetNumCols(), 0);
  EXPECT_EQ(table.GetNumRows(), 2);
  table.RemoveRow(1);
  table.RemoveRow(0);
  const int32_t seven = 7;
  table.AddRow(-1, nullptr);
  table.AddCol(-1, &seven);
  EXPECT_EQ(Cells(table), (Grid{{7}}));
}

// Each bad index raises with the current valid range; for example, 2 rows gives "0 - 1". Adding at
// an index equal to the count, such as AddCol(3) with 3 columns, is also refused, so appending
// works only through a negative position.
TEST(ZdTableTest, BadIndexesRaiseAndChangeNothing) {
  struct Case {
    const char* name;
    void (*call)(ZdTable&);
    const char* message;
    const char* callpath;
  };
  const Case cases[] = {
      {"get row", [](ZdTable& t) { int32_t v; t.GetElement(&v, 2, 0); }, "Invalid row 2, (current range is 0 - 1)",
       "GetElement(void*) of ZdTable"},
      {"get column", [](ZdTable& t) { int32_t v; t.GetElement(&v, 0, 3); },
       "Invalid column 3, (current range is 0 - 2)", "GetElement(void*) of ZdTable"},
      {"set negative row", [](ZdTable& t) { t.SetElement(nullptr, -1, 0); },
       "Invalid row -1, (current range is 0 - 1)", "SetElement() of ZdTable"},
      {"remove column", [](ZdTable& t) { t.RemoveCol(3); }, "Invalid column 3, (current range is 0 - 2)",
       "RemoveCol() of ZdTable"},
      {"remove row", [](ZdTable& t) { t.RemoveRow(2); }, "Invalid row 2, (current range is 0 - 1)",
       "RemoveRow() of ZdTable"},
      {"add column past the last", [](ZdTable& t) { t.AddCol(3, nullptr); },
       "Invalid column 3, (current range is 0 - 2)", "AddCol() of ZdTable"},
      {"add row past the last", [](ZdTable& t) { t.AddRow(2, nullptr); }, "Invalid row 2, (current range is 0 - 1)",
       "AddRow() of ZdTable"},
  };
  for (const auto& c : cases) {
    ZdTable table = MakeTable({{1, 2, 3}, {4, 5, 6}});
    // The copy is taken before the failing call, so comparing cells afterwards would reveal any
    // partial change.
    ZdTable untouched(table);
    const ZdRaised e = RaisedBy([&] { c.call(table); });
    ASSERT_TRUE(e.raised) << c.name;
    EXPECT_EQ(e.message, c.message) << c.name;
    EXPECT_EQ(e.className, "ZdTable") << c.name;
    EXPECT_EQ(e.callpath, c.callpath) << c.name;
    EXPECT_EQ(Cells(table), Cells(untouched)) << c.name;
  }
}

// Transposing twice restores the original, and a 1 by 3 table becomes 3 by 1.
TEST(ZdTableTest, TransposeSwapsRowsAndColumns) {
  ZdTable table = MakeTable({{1, 2, 3}, {4, 5, 6}});
  ZdTable copy(table);
  table.Transpose();
  EXPECT_EQ(Cells(table), (Grid{{1, 4}, {2, 5}, {3, 6}}));
  table.Transpose();
  EXPECT_EQ(Cells(table), Cells(copy));

  ZdTable single = MakeTable({{1, 2, 3}});
  single.Transpose();
  EXPECT_EQ(Cells(single), (Grid{{1}, {2}, {3}}));
}

// The clone, and a table assigned over one with a different element size and shape, each end up
// with their own cells. A later write to the source does not show in them, and the assigned table
// also takes the element size 4.
TEST(ZdTableTest, CopiesAndClonesAreIndependent) {
  ZdTable table = MakeTable({{1, 2}});
  std::unique_ptr<ZdTable> clone(table.Clone());
  ZdTable assigned(1, 0, 0);
  assigned = table;
  const int32_t nine = 9;
  table.SetElement(&nine, 0, 0);
  EXPECT_EQ(Cells(*clone), (Grid{{1, 2}}));
  EXPECT_EQ(Cells(assigned), (Grid{{1, 2}}));
  EXPECT_EQ(assigned.GetElementSize(), 4);
  EXPECT_TRUE(clone->IsModified());  // the flag is copied too
}

TEST(ZdTableTest, WrittenTableReadsBackUnmodified) {
  ZdTable table = MakeTable({{1, -2, 3}, {4, 5, 0x7FFFFFFF}});
  MemoryTestStream stream;
  table.Write(stream);
  // Writing clears the modified flag. The integers are little-endian, and the element size is
  // written as 2 bytes, so the table's own part takes 16 bytes and the embedded array starts at
  // byte 16.
  EXPECT_FALSE(table.IsModified());
  EXPECT_EQ(stream.Bytes().substr(0, 16), TestBytes({0x06, 0, 0, 0, 0x90, 0x01,  // header type 6, version 400
                                                     0x02, 0, 0, 0,              // rows
                                                     0x03, 0, 0, 0,              // columns
                                                     0x04, 0x00}));              // element size
  EXPECT_EQ(stream.Bytes().substr(16, 6), TestBytes({0x00, 0, 0, 0, 0x90, 0x01}));  // the array's own header

  stream.Rewind();
  ZdTable back(1, 1, 1);
  // This marks the target as modified, so the check after Read shows that Read itself clears the
  // flag.
  back.SetElement(nullptr, 0, 0);
  // Read replaces the 1 by 1 shape with 2 by 3 and consumes exactly the bytes that Write produced.
  back.Read(stream);
  EXPECT_FALSE(back.IsModified());
  EXPECT_EQ(back.GetElementSize(), 4);
  EXPECT_EQ(Cells(back), Cells(table));
  EXPECT_EQ(stream.GetRemainingBytes(), 0);
}

// A table stream with the given header and dimensions followed by an array of count 4-byte elements.
std::string TableBytes(int32_t type, int32_t rows, int32_t columns, int16_t elementSize, int32_t count) {
  MemoryTestStream stream;
  stream.WriteZdHeader(static_cast<char>(type), 400);
  stream.WriteLong(rows);
  stream.WriteLong(columns);
  stream.WriteShort(elementSize);
  ZdArray data(4, count);
  data.Write(stream);
  return stream.Bytes();
}

// Read must refuse each of these cases. Rows times columns must equal the array count, and 3*2=6
// or 1*2=2 does not match 4. 0x10000 squared wraps to 0 in 32 bits and would match a count of 0.
// Negative dimensions -2*-2 give 4 and would otherwise match. On refusal, the table keeps its old
// cells.
TEST(ZdTableTest, ReadRefusesStreamsThatAreNoTableOrDisagree) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"other header type", TableBytes(0, 2, 2, 4, 4)},
      {"rows x columns beyond the data", TableBytes(6, 3, 2, 4, 4)},
      {"rows x columns short of the data", TableBytes(6, 1, 2, 4, 4)},
      {"overflowing rows x columns", TableBytes(6, 0x10000, 0x10000, 4, 0)},
      {"element size unlike the data's", TableBytes(6, 1, 1, 8, 1)},
      {"negative rows", TableBytes(6, -2, -2, 4, 4)},
  };
  for (const auto& c : cases) {
    MemoryTestStream stream(c.bytes);
    ZdTable table = MakeTable({{1, 2}});
    const ZdRaised e = RaisedBy([&] { table.Read(stream); });
    ASSERT_TRUE(e.raised) << c.name;
    EXPECT_EQ(e.message, "Not a valid table file") << c.name;
    EXPECT_EQ(e.callpath, "Read() of ZdTable") << c.name;
    EXPECT_EQ(Cells(table), (Grid{{1, 2}})) << c.name;
  }
  // Cutting the stream to 30 bytes ends it after the table part but before the array is complete.
  // Some ZdException is expected, and the table still keeps its cells.
  MemoryTestStream truncated(TableBytes(6, 2, 2, 4, 4).substr(0, 30));
  ZdTable table = MakeTable({{1, 2}});
  EXPECT_THROW(table.Read(truncated), ZdException);
  EXPECT_EQ(Cells(table), (Grid{{1, 2}}));
}

// ---------------------------------------------------------------------------------------------------------
// Lists of tables

TEST(ZdTable3Test, TablesAreAddressedByNumberRowAndColumn) {
  // The arguments give an element size of 8 and three tables of 2 by 2. Elements are addressed by
  // table, row and column, and only the one cell that was set is non-zero.
  ZdTable3 tables(8, 3, 2, 2);
  EXPECT_EQ(tables.GetNumTables(), 3);
  const double value = 2.5;
  tables.SetElement(&value, 2, 1, 0);
  for (int32_t t = 0; t < 3; ++t)
    for (int32_t r = 0; r < 2; ++r)
      for (int32_t c = 0; c < 2; ++c) {
        double got = -1;
        tables.GetElement(&got, t, r, c);
        EXPECT_EQ(got, (t == 2 && r == 1 && c == 0) ? 2.5 : 0.0) << t << r << c;
      }
  EXPECT_EQ(tables.GetTable(2)->GetNumRows(), 2);
}

TEST(ZdTable3Test, BadNumbersRaiseWithTheirCallPath) {
  ZdTable3 tables(8, 3, 2, 2);
  // A bad table number comes from the underlying ZdArray, so its frame comes first in the call
  // path. A bad column comes from the ZdTable, with the ZdTable3 frame added after it.
  ZdRaised e = RaisedBy<ZdArrayBoundException>([&] { tables.GetTable(3); });
  EXPECT_TRUE(e.raised);
  EXPECT_EQ(e.message, "Array index 3 out of bounds");
  EXPECT_EQ(e.callpath, "GetElement() of ZdArray\r\nGetTable of ZdTable3");
  double value;
  e = RaisedBy([&] { tables.GetElement(&value, 0, 0, 2); });
  ASSERT_TRUE(e.raised);
  EXPECT_EQ(e.message, "Invalid column 2, (current range is 0 - 1)");
  EXPECT_EQ(e.callpath, "GetElement(void*) of ZdTable\r\nGetElement of ZdTable3");

  e = RaisedBy([] { ZdTable3 none(8, -1, 2, 2); });
  ASSERT_TRUE(e.raised);
  EXPECT_EQ(e.message, "Number of Initial Tables must be 0 or greater");
  EXPECT_EQ(e.className, "ZdTable3");
  EXPECT_EQ(e.callpath, "ZdTable3(short, long, long, long) of ZdTable3");

  // A failure part-way through deletes the tables already made.
  e = RaisedBy([] { ZdTable3 bad(8, 2, 1, -1); });
  ASSERT_TRUE(e.raised);
  EXPECT_EQ(e.message, "Invalid parameter, negative rows/cols");
}

// The copy and the assignment each clone every table, so their table pointers differ and a later
// write to the original does not reach them. The assignment replaces five tables with two, and
// ClearArray empties the list.
TEST(ZdTable3Test, CopiesHoldTheirOwnTables) {
  ZdTable3 original(4, 2, 1, 1);
  const int32_t five = 5;
  original.SetElement(&five, 1, 0, 0);
  ZdTable3 copy(original);
  ZdTable3 assigned(4, 5, 1, 1);
  assigned = original;
  const int32_t six = 6;
  original.SetElement(&six, 1, 0, 0);
  for (const ZdTable3* t : {&copy, &assigned}) {
    EXPECT_EQ(t->GetNumTables(), 2);
    int32_t got;
    t->GetElement(&got, 1, 0, 0);
    EXPECT_EQ(got, 5);
    EXPECT_NE(t->GetTable(1), original.GetTable(1));
  }
  copy.ClearArray();
  EXPECT_EQ(copy.GetNumTables(), 0);
}

}  // namespace
