// Numeric leaves: a Long, Unsigned Long, Short, Unsigned Short or Number field tested for equality and bounds,
// its values converted to the field's own type once; answered from the field's index in its plain key order
// where it can, and by record tests otherwise.
#pragma once

#include <cstdint>
#include <vector>

#include "ZdSearchNode.h"

class ZdIndex;

// What the five value types differ in (the type letters I, W, S, U and N).
template <class T>
struct ZdNumericTraits;

template <class T>
class ZdSearchLeafNumeric : public ZdSearchLeaf {
public:
  ~ZdSearchLeafNumeric() override = default;

  void GetRangeValues(ZdSearchRangeTexts& ranges) override;
  void GetSingleValues(ZdSearchValueTexts& values) override;

  const std::vector<T>& GetSingles() const { return singles_; }
  const std::vector<T>& GetRanges() const { return ranges_; }

protected:
  ZdSearchLeafNumeric(ZdRelateNode* node, int16_t field, uint8_t operatorCode, const ZdSearchSingleValues& singles,
                      const ZdSearchRangeValues& ranges, const ZdSearchFieldValues& fields);

  // The record's own value (a blank field as its type's blank value, as the index keys it).
  T OwnValue(const ZdFileRecord& record) const;
  // A referenced field's value converted to T.
  T FieldValue(const ZdFileRecord& record, int16_t field) const;
  bool HasConstants() const { return !singles_.empty() || !ranges_.empty(); }
  // Index search of the records still to check from low through high (exact when high is null).
  void Search(ZdIndex& index, ZdSet& found, T low, const T* high);
  // What "<=" (upper) and ">=" share. The values of one simple search are joined by OR, so the bound kept is
  // the largest of them for "<=" and the smallest for ">="; then whether it holds for every record, its index
  // answer and its record test.
  void ReduceToBound(bool upper);
  char BoundGenerality(bool upper) const;
  bool BoundRapidSearch(bool upper);
  void BoundVerify(const ZdFileRecord& record, int32_t n, bool upper);

  std::vector<T> singles_;
  std::vector<T> ranges_;  // low, high, low, high ...
  ZdVector<int16_t> fields_;

private:
  void LoadArrays(const ZdSearchSingleValues& singles, const ZdSearchRangeValues& ranges,
                  const ZdSearchFieldValues& fields);
  void FixupRangeValues();
  void CheckFieldValueTypes();
};

template <class T>
class ZdSearchLeafNumericEquals : public ZdSearchLeafNumeric<T> {
public:
  ZdSearchLeafNumericEquals(ZdRelateNode* node, int16_t field, const ZdSearchSingleValues& singles,
                            const ZdSearchRangeValues& ranges, const ZdSearchFieldValues& fields);

  char CheckLeafForGenerality() override;
  bool ExecuteRapidSearch() override;
  void SingleRecordVerify(ZdFileRecord* record, int32_t n) override;
};

// "<=": not above the largest of the values.
template <class T>
class ZdSearchLeafNumericLTEquals : public ZdSearchLeafNumeric<T> {
public:
  ZdSearchLeafNumericLTEquals(ZdRelateNode* node, int16_t field, const ZdSearchSingleValues& singles,
                              const ZdSearchRangeValues& ranges, const ZdSearchFieldValues& fields);

  char CheckLeafForGenerality() override;
  bool ExecuteRapidSearch() override;
  void SingleRecordVerify(ZdFileRecord* record, int32_t n) override;
};

// ">=": not below the smallest of the values.
template <class T>
class ZdSearchLeafNumericGTEquals : public ZdSearchLeafNumeric<T> {
public:
  ZdSearchLeafNumericGTEquals(ZdRelateNode* node, int16_t field, const ZdSearchSingleValues& singles,
                              const ZdSearchRangeValues& ranges, const ZdSearchFieldValues& fields);

  char CheckLeafForGenerality() override;
  bool ExecuteRapidSearch() override;
  void SingleRecordVerify(ZdFileRecord* record, int32_t n) override;
};

#define ZD_NUMERIC_LEAVES(T)                            \
  extern template class ZdSearchLeafNumeric<T>;         \
  extern template class ZdSearchLeafNumericEquals<T>;   \
  extern template class ZdSearchLeafNumericLTEquals<T>; \
  extern template class ZdSearchLeafNumericGTEquals<T>;
ZD_NUMERIC_LEAVES(int32_t)
ZD_NUMERIC_LEAVES(uint32_t)
ZD_NUMERIC_LEAVES(int16_t)
ZD_NUMERIC_LEAVES(uint16_t)
ZD_NUMERIC_LEAVES(double)
#undef ZD_NUMERIC_LEAVES
