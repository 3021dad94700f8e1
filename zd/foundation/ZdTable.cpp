/*
 * Keeps a table of rows by columns fixed-size elements in one ZdArray, row after row, so element
 * (r, c) sits at index r * columns + c; elements are moved with memcpy and memmove. Inserting a
 * row or column and transposing build a new array and swap it in, while removals compact the array
 * in place and then shorten it. Every change sets modified_, which Write and Read clear. ZdTable3
 * holds a list of ZdTable pointers that it owns, deletes them in ClearArray and copies them
 * deeply.
 */
#include "ZdTable.h"

#include <cstring>

#include "ZdException.h"
#include "ZdStream.h"

namespace {

// The header type and version are written in front of every table, and Read requires both.
constexpr char kTableHeaderType = 6;
constexpr int16_t kTableVersion = 400;

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// ZdTable

ZdTable::ZdTable(int16_t elementSize, int32_t rows, int32_t columns) {
  // The element count is multiplied in 64 bits so that NewData can refuse it instead of wrapping:
  // 70000 by 70000 is 4.9 billion and raises. rows_ and columns_ are set only after the data
  // exists.
  ZdTraced("ZdTable()", "ZdTable", [&] {
    if (rows < 0 || columns < 0) ZdGenerateException("Invalid parameter, negative rows/cols", "ZdTable");
    elementSize_ = elementSize;  // the data array refuses a size below 1
    data_ = NewData(static_cast<int64_t>(rows) * columns);
    rows_ = rows;
    columns_ = columns;
  });
}

ZdTable::ZdTable(const ZdTable& other) {
  ZdTraced("Copy const()", "ZdTable", [&] { Copy(other); });
}

// Copy builds the new array before it assigns any member, so a failed copy leaves this table as it
// was.
ZdTable& ZdTable::operator=(const ZdTable& other) {
  if (this != &other) Copy(other);
  return *this;
}

ZdTable::~ZdTable() = default;

void ZdTable::Copy(const ZdTable& other) {
  ZdTraced("Copy()", "ZdTable", [&] {
    auto data = std::make_unique<ZdArray>(*other.data_);
    data_ = std::move(data);
    rows_ = other.rows_;
    columns_ = other.columns_;
    elementSize_ = other.elementSize_;
    modified_ = other.modified_;
  });
}

void ZdTable::RaiseRow(int32_t row) const {
  ZdGenerateException("Invalid row %ld, (current range is 0 - %ld)", "ZdTable", static_cast<long>(row),
                      static_cast<long>(rows_) - 1);
}

void ZdTable::RaiseColumn(int32_t column) const {
  ZdGenerateException("Invalid column %ld, (current range is 0 - %ld)", "ZdTable", static_cast<long>(column),
                      static_cast<long>(columns_) - 1);
}

void ZdTable::CheckIndex(int32_t row, int32_t column) const {
  if (row < 0 || row >= rows_) RaiseRow(row);
  if (column < 0 || column >= columns_) RaiseColumn(column);
}

// Elements are addressed through int32 indices, so a count above INT32_MAX raises. FillElements
// treats the new array as all zero.
std::unique_ptr<ZdArray> ZdTable::NewData(int64_t count) const {
  if (count > INT32_MAX)
    ZdGenerateException("Invalid parameter, a table of %lld elements is too large", "ZdTable",
                        static_cast<long long>(count));
  return std::make_unique<ZdArray>(elementSize_, static_cast<int32_t>(count));
}

// memmove allows overlapping ranges, which RemoveCol and RemoveRow need when compacting inside one
// array. A count of 0 or less returns before ElementAt is called, which covers an empty table.
void ZdTable::CopyElements(ZdArray& to, int64_t toIndex, const ZdArray& from, int64_t fromIndex,
                           int64_t count) const {
  if (count > 0)
    std::memmove(to.ElementAt(static_cast<int32_t>(toIndex)), from.ElementAt(static_cast<int32_t>(fromIndex)),
                 static_cast<size_t>(count * elementSize_));
}

void ZdTable::FillElements(ZdArray& to, int64_t toIndex, const void* element, int64_t count) const {
  // A new array is all zero already, which is what a null element asks for.
  if (!element) return;
  for (int64_t i = 0; i < count; ++i)
    std::memcpy(to.ElementAt(static_cast<int32_t>(toIndex + i)), element, static_cast<size_t>(elementSize_));
}

// buffer must hold elementSize_ bytes. The int32 index cannot overflow because NewData caps the
// element count.
void* ZdTable::GetElement(void* buffer, int32_t row, int32_t column) const {
  return ZdTraced("GetElement(void*)", "ZdTable", [&] {
    CheckIndex(row, column);
    std::memcpy(buffer, data_->ElementAt(row * columns_ + column), static_cast<size_t>(elementSize_));
    return buffer;
  });
}

void ZdTable::SetElement(const void* element, int32_t row, int32_t column) {
  ZdTraced("SetElement()", "ZdTable", [&] {
    CheckIndex(row, column);
    unsigned char* place = data_->ElementAt(row * columns_ + column);
    if (element)
      std::memcpy(place, element, static_cast<size_t>(elementSize_));
    else
      std::memset(place, 0, static_cast<size_t>(elementSize_));
    modified_ = true;
  });
}

// Reshaping builds the new data beside the old and swaps it in, so a failure leaves the table as it was.

void ZdTable::AddCol(int32_t column, const void* element) {
  // A negative column appends at the end, while a column equal to columns_ raises, so appending
  // goes only through a negative value. For example, in a 2 by 3 table with column 1, row 1 copies
  // old index 3 to new 4, writes the element at 5, and copies old 4 and 5 to new 6 and 7.
  ZdTraced("AddCol()", "ZdTable", [&] {
    if (column < 0)
      column = columns_;
    else if (column >= columns_)
      RaiseColumn(column);
    const int64_t newColumns = static_cast<int64_t>(columns_) + 1;
    auto data = NewData(rows_ * newColumns);
    for (int64_t r = 0; r < rows_; ++r) {
      CopyElements(*data, r * newColumns, *data_, r * columns_, column);
      FillElements(*data, r * newColumns + column, element, 1);
      CopyElements(*data, r * newColumns + column + 1, *data_, r * columns_ + column, columns_ - column);
    }
    data_ = std::move(data);
    ++columns_;
    modified_ = true;
  });
}

void ZdTable::AddRow(int32_t row, const void* element) {
  ZdTraced("AddRow()", "ZdTable", [&] {
    if (row < 0)
      row = rows_;
    else if (row >= rows_)
      RaiseRow(row);
    // For example, in a 3 by 2 table with row 1, old elements 0 and 1 stay, new 2 and 3 get the
    // element, and old 2 to 5 move to new 4 to 7.
    auto data = NewData((static_cast<int64_t>(rows_) + 1) * columns_);
    const int64_t before = static_cast<int64_t>(row) * columns_;
    const int64_t total = static_cast<int64_t>(rows_) * columns_;
    CopyElements(*data, 0, *data_, 0, before);
    FillElements(*data, before, element, columns_);
    CopyElements(*data, before + columns_, *data_, before, total - before);
    data_ = std::move(data);
    ++rows_;
    modified_ = true;
  });
}

void ZdTable::RemoveCol(int32_t column) {
  ZdTraced("RemoveCol()", "ZdTable", [&] {
    if (column < 0 || column >= columns_) RaiseColumn(column);
    // Compacting forwards in place: every piece moves towards the front, never over unread data.
    const int64_t newColumns = columns_ - 1;
    // For example, removing column 1 of a 2 by 3 table: row 0 keeps old 0 and moves old 2 to 1,
    // and row 1 moves old 3 to 2 and old 5 to 3.
    for (int64_t r = 0; r < rows_; ++r) {
      CopyElements(*data_, r * newColumns, *data_, r * columns_, column);
      CopyElements(*data_, r * newColumns + column, *data_, r * columns_ + column + 1, columns_ - column - 1);
    }
    // rows_ is the number of elements the removed column held; in RemoveRow, columns_ plays that
    // part.
    data_->Truncate(rows_);
    --columns_;
    modified_ = true;
  });
}

void ZdTable::RemoveRow(int32_t row) {
  ZdTraced("RemoveRow()", "ZdTable", [&] {
    if (row < 0 || row >= rows_) RaiseRow(row);
    const int64_t start = static_cast<int64_t>(row) * columns_;
    const int64_t total = static_cast<int64_t>(rows_) * columns_;
    // Everything after the row moves up by one row; removing row 0 of a 3 by 2 table moves old 2
    // to 5 to 0 to 3.
    CopyElements(*data_, start, *data_, start + columns_, total - start - columns_);
    data_->Truncate(columns_);
    --rows_;
    modified_ = true;
  });
}

void ZdTable::Clear() {
  ZdTraced("Clear()", "ZdTable", [&] {
    const int64_t count = static_cast<int64_t>(rows_) * columns_;
    // An empty table skips memset, so ElementAt(0) is never asked for. The dimensions stay as they
    // are.
    if (count) std::memset(data_->ElementAt(0), 0, static_cast<size_t>(count * elementSize_));
    modified_ = true;
  });
}

void ZdTable::Transpose() {
  ZdTraced("Transpose()", "ZdTable", [&] {
    auto data = NewData(static_cast<int64_t>(rows_) * columns_);
    // Element (r, c) goes to c * rows_ + r; in a 2 by 3 table, old index 1, which is (0, 1), lands
    // at 2.
    for (int64_t c = 0; c < columns_; ++c)
      for (int64_t r = 0; r < rows_; ++r) CopyElements(*data, c * rows_ + r, *data_, r * columns_ + c, 1);
    data_ = std::move(data);
    std::swap(rows_, columns_);
    modified_ = true;
  });
}

int32_t ZdTable::GetByteSize() const {
  return static_cast<int32_t>(static_cast<int64_t>(rows_) * columns_ * elementSize_ + 1);
}

ZdTable* ZdTable::Clone() const { return new ZdTable(*this); }

void ZdTable::Write(ZdOutputStreamInterface& stream, ZdArrayConvertFunction convert) {
  ZdTraced("Write()", "ZdTable", [&] {
    // The fields follow in the order Read expects: header, rows, columns, element size, then the
    // array.
    stream.WriteZdHeader(kTableHeaderType, kTableVersion);
    stream.WriteLong(rows_);
    stream.WriteLong(columns_);
    stream.WriteShort(elementSize_);
    data_->Write(stream, convert);
    // modified_ is cleared only after every write has succeeded; an exception leaves it set.
    modified_ = false;
  });
}

void ZdTable::Read(ZdInputStreamInterface& stream, ZdArrayConvertFunction convert) {
  ZdTraced("Read()", "ZdTable", [&] {
    // The header is read as a long whose low byte must be the table type, followed by a short
    // version.
    const int32_t code = stream.ReadLong();
    if (static_cast<signed char>(code & 0xFF) != kTableHeaderType || stream.ReadShort() != kTableVersion)
      ZdGenerateException("Not a valid table file", "ZdTable");
    const int32_t rows = stream.ReadLong();
    const int32_t columns = stream.ReadLong();
    const int16_t elementSize = stream.ReadShort();
    if (rows < 0 || columns < 0 || elementSize < 1) ZdGenerateException("Not a valid table file", "ZdTable");
    // The data is read into a fresh array and checked before any member is assigned, so a bad file
    // leaves the table unchanged. For example, 3 rows and 4 columns need exactly 12 elements.
    auto data = std::make_unique<ZdArray>(elementSize, 0);
    data->Read(stream, convert);
    // The dimensions and the data must agree before any element is addressed through them.
    if (data->GetElementSize() != elementSize || data->GetFirstIndex() != 0 ||
        static_cast<int64_t>(rows) * columns != data->GetNumElements())
      ZdGenerateException("Not a valid table file", "ZdTable");
    data_ = std::move(data);
    rows_ = rows;
    columns_ = columns;
    elementSize_ = elementSize;
    modified_ = false;
  });
}

// ---------------------------------------------------------------------------------------------------------
// ZdTable3

ZdTable3::ZdTable3(int16_t elementSize, int32_t tables, int32_t rows, int32_t columns) : elementSize_(elementSize) {
  ZdTraced("ZdTable3(short, long, long, long)", "ZdTable3", [&] {
    if (tables < 0) ZdGenerateException("Number of Initial Tables must be 0 or greater", "ZdTable3");
    // A constructor that throws runs no destructor, so the tables appended so far are deleted here
    // before the exception is rethrown.
    try {
      for (int32_t i = 0; i < tables; ++i) Append(std::make_unique<ZdTable>(elementSize, rows, columns));
    } catch (...) {
      ClearArray();
      throw;
    }
  });
}

ZdTable3::ZdTable3(const ZdTable3& other) : elementSize_(other.elementSize_) {
  ZdTraced("Copy Constructor", "ZdTable3", [&] {
    try {
      Copy(other);
    } catch (...) {
      ClearArray();
      throw;
    }
  });
}

ZdTable3& ZdTable3::operator=(const ZdTable3& other) {
  if (this != &other) {
    // The copy is made first, so a failed copy leaves this list untouched.
    ZdTable3 copy(other);
    ClearArray();
    // Hand the copy's tables over; the copy keeps none to delete.
    tables_ = copy.tables_;
    copy.Init();
    elementSize_ = other.elementSize_;
  }
  return *this;
}

ZdTable3::~ZdTable3() {
  try {
    ClearArray();
  } catch (...) {
    // Nothing can report a failure while the list itself goes away.
  }
}

// Sets up an empty list of pointer-sized entries. operator= calls it so that the temporary copy
// owns nothing when it is destroyed.
void ZdTable3::Init() {
  ZdTraced("Init()", "ZdTable3", [&] { tables_.Setup(static_cast<int16_t>(sizeof(ZdTable*)), 0); });
}

void ZdTable3::ClearArray() {
  ZdTraced("ClearArray", "ZdTable3", [&] {
    // Each pointer is taken out of the list before it is deleted, so the list never holds a
    // deleted table.
    while (tables_.GetNumElements() > 0) {
      ZdTable* table = nullptr;
      tables_.GetElement(&table, 0);
      tables_.RemoveElement(0);
      delete table;
    }
  });
}

// The table is released only after AddElement succeeds, so if adding raises, the unique_ptr still
// deletes it. From then on the list owns the raw pointer until ClearArray.
void ZdTable3::Append(std::unique_ptr<ZdTable> table) {
  ZdTable* raw = table.get();
  tables_.AddElement(&raw, tables_.GetNumElements());
  table.release();
}

// Each table is copied deeply through ZdTable's copy constructor and appended after any tables
// already held.
void ZdTable3::Copy(const ZdTable3& other) {
  ZdTraced("Copy", "ZdTable3", [&] {
    for (int32_t i = 0; i < other.GetNumTables(); ++i) Append(std::make_unique<ZdTable>(*other.GetTable(i)));
  });
}

ZdTable* ZdTable3::GetTable(int32_t table) const {
  return ZdTraced("GetTable", "ZdTable3", [&] {
    ZdTable* found = nullptr;
    tables_.GetElement(&found, table);
    return found;
  });
}

void* ZdTable3::GetElement(void* buffer, int32_t table, int32_t row, int32_t column) const {
  // The ZdTable checks row and column; the table index goes to GetTable.
  return ZdTraced("GetElement", "ZdTable3", [&] { return GetTable(table)->GetElement(buffer, row, column); });
}

void ZdTable3::SetElement(const void* element, int32_t table, int32_t row, int32_t column) {
  ZdTraced("SetElement()", "ZdTable3", [&] { GetTable(table)->SetElement(element, row, column); });
}
