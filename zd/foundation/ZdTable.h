// Two-dimensional tables of fixed-size elements that grow and shrink by whole rows and columns
// (ZdTable), and lists of such tables addressed by table, row and column (ZdTable3).
#pragma once

#include <cstdint>
#include <memory>

#include "ZdArray.h"

class ZdInputStreamInterface;
class ZdOutputStreamInterface;

class ZdTable {
public:
  // rows x columns zero elements of elementSize bytes.
  ZdTable(int16_t elementSize, int32_t rows, int32_t columns);
  ZdTable(const ZdTable& other);
  ZdTable& operator=(const ZdTable& other);
  virtual ~ZdTable();

  // Inserts a column before column (negative: after the last), each row getting a copy of element
  // (zero bytes for null).
  virtual void AddCol(int32_t column, const void* element);
  // Inserts a row before row (negative: after the last), filled with copies of element.
  virtual void AddRow(int32_t row, const void* element);
  // Sets every element to zero bytes.
  virtual void Clear();
  virtual ZdTable* Clone() const;
  // rows x columns x element size + 1.
  virtual int32_t GetByteSize() const;
  virtual void* GetElement(void* buffer, int32_t row, int32_t column) const;
  virtual void SetElement(const void* element, int32_t row, int32_t column);
  // Stream form: ZdHeader (type 6, version 400), rows, columns, element size, then the data array.
  virtual void Read(ZdInputStreamInterface& stream, ZdArrayConvertFunction convert = nullptr);
  virtual void RemoveCol(int32_t column);
  virtual void RemoveRow(int32_t row);
  // New element (c, r) = old element (r, c); rows and columns exchanged.
  virtual void Transpose();
  virtual void Write(ZdOutputStreamInterface& stream, ZdArrayConvertFunction convert = nullptr);

  void CheckIndex(int32_t row, int32_t column) const;

  int32_t GetNumRows() const { return rows_; }
  int32_t GetNumCols() const { return columns_; }
  int16_t GetElementSize() const { return elementSize_; }
  bool IsModified() const { return modified_; }

private:
  void Copy(const ZdTable& other);
  [[noreturn]] void RaiseRow(int32_t row) const;
  [[noreturn]] void RaiseColumn(int32_t column) const;
  // A new all-zero data array of count elements, which replaces the current one once filled.
  std::unique_ptr<ZdArray> NewData(int64_t count) const;
  // Copies count elements from one array position to another (the positions are known valid).
  void CopyElements(ZdArray& to, int64_t toIndex, const ZdArray& from, int64_t fromIndex, int64_t count) const;
  void FillElements(ZdArray& to, int64_t toIndex, const void* element, int64_t count) const;

  int32_t rows_ = 0;
  int32_t columns_ = 0;
  int16_t elementSize_ = 1;
  bool modified_ = false;
  std::unique_ptr<ZdArray> data_;  // element (r, c) at index r x columns + c
};

class ZdTable3 {
public:
  // tables tables of rows x columns zero elements each.
  ZdTable3(int16_t elementSize, int32_t tables, int32_t rows, int32_t columns);
  ZdTable3(const ZdTable3& other);
  ZdTable3& operator=(const ZdTable3& other);
  virtual ~ZdTable3();

  // Empties the list without deleting anything (for a list about to be filled).
  void Init();
  // Removes and deletes the tables, front first.
  void ClearArray();
  // The table numbered from 0; an invalid number raises the array's bound exception.
  ZdTable* GetTable(int32_t table) const;
  void* GetElement(void* buffer, int32_t table, int32_t row, int32_t column) const;
  void SetElement(const void* element, int32_t table, int32_t row, int32_t column);
  int32_t GetNumTables() const { return tables_.GetNumElements(); }
  int16_t GetElementSize() const { return elementSize_; }

private:
  // Appends a copy of each of other's tables.
  void Copy(const ZdTable3& other);
  // Appends a table, deleting it when it cannot be added.
  void Append(std::unique_ptr<ZdTable> table);

  ZdArray tables_{static_cast<int16_t>(sizeof(ZdTable*)), 0};  // owned ZdTable pointers
  int16_t elementSize_ = 1;
};
