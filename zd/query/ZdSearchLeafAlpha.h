// Text leaves: a text field tested, without regard to case, for equality, bounds, a beginning or a content,
// answered from the field's index (its case-insensitive order) where it can and by record tests otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ZdRecordKey.h"
#include "ZdSearchNode.h"

class ZdFile;
class ZdIndex;

// The case-insensitive comparisons of the text and memo leaves, in the order of an index's case-insensitive
// keys (ZdKeyFoldUpper), so that an indexed and a scanned comparison agree on every text.
struct ZdAlphaCompareNoCase {
  static unsigned char Fold(unsigned char c) { return ZdKeyFoldUpper(c); }
  // As stricmp.
  static int Compare(const char* a, const char* b) { return ZdKeyCompareNoCase(a, b); }
  // As strnicmp: at most n characters.
  static int CompareN(const char* a, const char* b, size_t n);
  // As strupr: in place; returns text.
  static char* Upper(char* text);
  static void Upper(char* text, size_t length);
  // Whether pattern (already upper case) occurs in the length bytes of text.
  static bool Contains(const char* text, size_t length, const char* pattern);
};

// Reads a text field of a record as its index keys it: blanks removed as the file type removes them, at most
// the field's length of characters. The buffer is sized from the fields it reads.
class ZdAlphaFieldReader {
public:
  ZdAlphaFieldReader() = default;
  // Makes room for each of these fields of file.
  void Setup(ZdFile& file, const std::vector<int16_t>& fields);
  // The text of field (one of those set up), valid until the next Read; the caller may change it in place.
  char* Read(const ZdFileRecord& record, int16_t field);

private:
  std::vector<int16_t> fields_;
  std::vector<uint32_t> lengths_;
  std::vector<char> buffer_;
};

// The base of the leaves that keep their values as texts (text and memo leaves): every single value and range
// text in one buffer, and the field numbers of the values written as fields.
class ZdSearchLeafTextValues : public ZdSearchLeaf {
public:
  ~ZdSearchLeafTextValues() override = default;

  void GetRangeValues(ZdSearchRangeTexts& ranges) override;
  void GetSingleValues(ZdSearchValueTexts& values) override;

protected:
  // label and className name the leaf's constructor and class in call paths.
  ZdSearchLeafTextValues(ZdRelateNode* node, int16_t field, uint8_t operatorCode, const ZdSearchSingleValues& singles,
                         const ZdSearchRangeValues& ranges, const ZdSearchFieldValues& fields, const char* label,
                         const char* className);

  std::vector<char> buffer_;
  std::vector<char*> singles_;
  std::vector<char*> ranges_;  // low, high, low, high ...
  ZdVector<int16_t> fields_;

private:
  void CalculateSpace(const ZdSearchSingleValues& singles, const ZdSearchRangeValues& ranges);
  void LoadArrays(const ZdSearchSingleValues& singles, const ZdSearchRangeValues& ranges,
                  const ZdSearchFieldValues& fields);

  const char* className_;
};

// The base of the equality, beginning and content leaves.
class ZdSearchLeafAlpha : public ZdSearchLeafTextValues {
public:
  ZdSearchLeafAlpha(ZdRelateNode* node, int16_t field, uint8_t operatorCode, const ZdSearchSingleValues& singles,
                    const ZdSearchRangeValues& ranges, const ZdSearchFieldValues& fields);
  ~ZdSearchLeafAlpha() override = default;

  int32_t GetNumSingleValues() const { return static_cast<int32_t>(singles_.size()); }
  int32_t GetNumRangeTexts() const { return static_cast<int32_t>(ranges_.size()); }
  int32_t GetNumFieldValues() const { return static_cast<int32_t>(fields_.size()); }

protected:
  // The record's own text and the text of a field value.
  char* OwnText(const ZdFileRecord& record) { return own_.Read(record, GetFieldNumber()); }
  char* FieldText(const ZdFileRecord& record, int16_t field) { return others_.Read(record, field); }

private:
  ZdAlphaFieldReader own_;
  ZdAlphaFieldReader others_;
};

// "=": one of the single values, within one of the ranges (low and high put in order), or equal to one of
// the field values.
template <class Compare>
class ZdSearchLeafAlphaEquals : public ZdSearchLeafAlpha {
public:
  ZdSearchLeafAlphaEquals(ZdRelateNode* node, int16_t field, const ZdSearchSingleValues& singles,
                          const ZdSearchRangeValues& ranges, const ZdSearchFieldValues& fields);

  char CheckLeafForGenerality() override;
  bool ExecuteRapidSearch() override;
  void SingleRecordVerify(ZdFileRecord* record, int32_t n) override;
};

// "&>": begins with one of the single values or with one of the field values.
template <class Compare>
class ZdSearchLeafAlphaBegins : public ZdSearchLeafAlpha {
public:
  ZdSearchLeafAlphaBegins(ZdRelateNode* node, int16_t field, const ZdSearchSingleValues& singles,
                          const ZdSearchRangeValues& ranges, const ZdSearchFieldValues& fields);

  char CheckLeafForGenerality() override;
  bool ExecuteRapidSearch() override;
  void SingleRecordVerify(ZdFileRecord* record, int32_t n) override;

private:
  void BuildLengthArray();

  std::vector<size_t> lengths_;
};

// "&": contains one of the single values (kept upper case) or one of the field values.
template <class Compare>
class ZdSearchLeafAlphaContains : public ZdSearchLeafAlpha {
public:
  ZdSearchLeafAlphaContains(ZdRelateNode* node, int16_t field, const ZdSearchSingleValues& singles,
                            const ZdSearchRangeValues& ranges, const ZdSearchFieldValues& fields);

  char CheckLeafForGenerality() override;
  bool ExecuteRapidSearch() override;
  void SingleRecordVerify(ZdFileRecord* record, int32_t n) override;

private:
  void TransformStoredValues();
};

// The base of "<=" and ">=": one bound (the value that every record found satisfies) and field values.
class ZdSearchLeafAlphaBound : public ZdSearchLeaf {
public:
  ~ZdSearchLeafAlphaBound() override = default;

  void GetRangeValues(ZdSearchRangeTexts& ranges) override;
  void GetSingleValues(ZdSearchValueTexts& values) override;

  bool GetHasValue() const { return hasValue_; }
  const char* GetValue() const { return value_.c_str(); }

protected:
  ZdSearchLeafAlphaBound(ZdRelateNode* node, int16_t field, uint8_t operatorCode, const ZdSearchRangeValues& ranges,
                         const ZdSearchFieldValues& fields, const char* className, const char* rangeMessage);
  void CopyFieldArray(const ZdSearchFieldValues& fields);
  // Keeps the smallest (largest unless smallest) single value; of equal ones the first.
  template <class Compare>
  void ExtractSingleValue(const ZdSearchSingleValues& singles, bool smallest);
  // 2 without value and field values; 1 when the leaf's own field is one of the field values; else 0.
  char Generality() const;
  // The bound's index answer and record test: not after the value for "<=", not before it for ">=".
  bool BoundRapidSearch();
  template <class Compare>
  void BoundVerify(const ZdFileRecord& record, int32_t n);
  const char* OwnText(const ZdFileRecord& record) { return own_.Read(record, GetFieldNumber()); }
  const char* FieldText(const ZdFileRecord& record, int16_t field) { return others_.Read(record, field); }

  std::string value_;
  bool hasValue_ = false;
  ZdVector<int16_t> fields_;

private:
  ZdAlphaFieldReader own_;
  ZdAlphaFieldReader others_;
};

// "<=": not after the smallest single value, or not after one of the field values.
template <class Compare>
class ZdSearchLeafAlphaLTEquals : public ZdSearchLeafAlphaBound {
public:
  ZdSearchLeafAlphaLTEquals(ZdRelateNode* node, int16_t field, const ZdSearchSingleValues& singles,
                            const ZdSearchRangeValues& ranges, const ZdSearchFieldValues& fields);

  char CheckLeafForGenerality() override;
  bool ExecuteRapidSearch() override;
  void SingleRecordVerify(ZdFileRecord* record, int32_t n) override;
};

// ">=": not before the largest single value, or not before one of the field values.
template <class Compare>
class ZdSearchLeafAlphaGTEquals : public ZdSearchLeafAlphaBound {
public:
  ZdSearchLeafAlphaGTEquals(ZdRelateNode* node, int16_t field, const ZdSearchSingleValues& singles,
                            const ZdSearchRangeValues& ranges, const ZdSearchFieldValues& fields);

  char CheckLeafForGenerality() override;
  bool ExecuteRapidSearch() override;
  void SingleRecordVerify(ZdFileRecord* record, int32_t n) override;
};

extern template class ZdSearchLeafAlphaEquals<ZdAlphaCompareNoCase>;
extern template class ZdSearchLeafAlphaBegins<ZdAlphaCompareNoCase>;
extern template class ZdSearchLeafAlphaContains<ZdAlphaCompareNoCase>;
extern template class ZdSearchLeafAlphaLTEquals<ZdAlphaCompareNoCase>;
extern template class ZdSearchLeafAlphaGTEquals<ZdAlphaCompareNoCase>;
