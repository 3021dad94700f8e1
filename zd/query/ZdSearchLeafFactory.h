// The leaf factory: the leaf class of a simple search from its field's type letter and its operator code,
// negated where the operator says so and replaced by a constant leaf when its test is known in advance;
// and the leaves of no type family: the two constant leaves, boolean equality and the missing-value test.
#pragma once

#include <cstdint>

#include "ZdDateFilter.h"
#include "ZdSearchNode.h"

class ZdSearchLeafFactory {
public:
  // A null or empty date format means "%04y%02m%02d".
  explicit ZdSearchLeafFactory(const char* dateFormat = nullptr);

  // A new leaf (owned by the caller) for the operator code on field of node's file.
  ZdSearchLeaf* Instantiate(int operatorCode, ZdRelateNode* node, int16_t field, const ZdSearchSingleValues& singles,
                            const ZdSearchRangeValues& ranges, const ZdSearchFieldValues& fields);
  // The leaf itself, or a constant leaf in its place (the leaf is then deleted).
  ZdSearchLeaf* MakeGeneralized(ZdSearchLeaf* leaf);

  const ZdDateFilter& GetDateFilter() const { return filter_; }

private:
  ZdSearchLeaf* CreateAlpha(int operatorCode, ZdRelateNode* node, int16_t field, const ZdSearchSingleValues& singles,
                            const ZdSearchRangeValues& ranges, const ZdSearchFieldValues& fields);
  ZdSearchLeaf* CreateBLOB(int operatorCode, ZdRelateNode* node, int16_t field, const ZdSearchSingleValues& singles,
                           const ZdSearchRangeValues& ranges, const ZdSearchFieldValues& fields);
  ZdSearchLeaf* CreateBoolean(int operatorCode, ZdRelateNode* node, int16_t field, const ZdSearchSingleValues& singles,
                              const ZdSearchRangeValues& ranges, const ZdSearchFieldValues& fields);
  ZdSearchLeaf* CreateDate(int operatorCode, ZdRelateNode* node, int16_t field, const ZdSearchSingleValues& singles,
                           const ZdSearchRangeValues& ranges, const ZdSearchFieldValues& fields);
  template <class T>
  ZdSearchLeaf* CreateNumeric(int operatorCode, ZdRelateNode* node, int16_t field, const ZdSearchSingleValues& singles,
                              const ZdSearchRangeValues& ranges, const ZdSearchFieldValues& fields);
  // The missing-value leaf of codes 12 and 13.
  ZdSearchLeaf* CreateNull(int operatorCode, ZdRelateNode* node, int16_t field, const ZdSearchSingleValues& singles,
                           const ZdSearchRangeValues& ranges, const ZdSearchFieldValues& fields);

  ZdDateFilter filter_;
};

// A leaf whose test has the same outcome for every record: the base of the two below.
class ZdSearchLeafConstant : public ZdSearchLeaf {
public:
  char CheckLeafForGenerality() override { return 0; }
  bool ExecuteRapidSearch() override;
  void GetRangeValues(ZdSearchRangeTexts& ranges) override { ranges.clear(); }
  void GetSingleValues(ZdSearchValueTexts& values) override { values.clear(); }
  void SingleRecordVerify(ZdFileRecord* record, int32_t n) override;

protected:
  // className names the leaf's class in call paths.
  ZdSearchLeafConstant(ZdRelateNode* node, int16_t field, uint8_t operatorCode, bool holds, const char* className)
      : ZdSearchLeaf(node, field, operatorCode), holds_(holds), className_(className) {}

private:
  bool holds_;
  const char* className_;
};

// Holds for every record.
class ZdSearchLeafTautologyTrue : public ZdSearchLeafConstant {
public:
  ZdSearchLeafTautologyTrue(ZdRelateNode* node, int16_t field, uint8_t operatorCode)
      : ZdSearchLeafConstant(node, field, operatorCode, true, "ZdSearchLeafTautologyTrue") {}
};

// Holds for no record.
class ZdSearchLeafTautologyFalse : public ZdSearchLeafConstant {
public:
  ZdSearchLeafTautologyFalse(ZdRelateNode* node, int16_t field, uint8_t operatorCode)
      : ZdSearchLeafConstant(node, field, operatorCode, false, "ZdSearchLeafTautologyFalse") {}
};

// The field holds no value; always made with the operator code 12 (13 is this leaf negated).
class ZdSearchLeafNull : public ZdSearchLeaf {
public:
  ZdSearchLeafNull(ZdRelateNode* node, int16_t field, uint8_t operatorCode, const ZdSearchSingleValues& singles,
                   const ZdSearchRangeValues& ranges, const ZdSearchFieldValues& fields);

  char CheckLeafForGenerality() override { return 0; }
  bool ExecuteRapidSearch() override { return false; }
  void GetRangeValues(ZdSearchRangeTexts& ranges) override { ranges.clear(); }
  void GetSingleValues(ZdSearchValueTexts& values) override;
  void SingleRecordVerify(ZdFileRecord* record, int32_t n) override;
};

// A boolean field equal to one truth value (the constant values, when they agree) or to a field value.
class ZdSearchLeafBooleanEquals : public ZdSearchLeaf {
public:
  ZdSearchLeafBooleanEquals(ZdRelateNode* node, int16_t field, const ZdSearchSingleValues& singles,
                            const ZdSearchRangeValues& ranges, const ZdSearchFieldValues& fields);

  char CheckLeafForGenerality() override;
  bool ExecuteRapidSearch() override;
  void GetRangeValues(ZdSearchRangeTexts& ranges) override;
  void GetSingleValues(ZdSearchValueTexts& values) override;
  void SingleRecordVerify(ZdFileRecord* record, int32_t n) override;

  bool GetValue() const { return value_; }
  bool GetSingleValue() const { return singleValue_; }
  // The truth of a value text: exactly "1", or "yes" or "true" in any case.
  static bool GetTruth(const char* text);

private:
  void ConvertArrayToSingleValue(const ZdSearchSingleValues& singles);
  void CopyFieldArray(const ZdSearchFieldValues& fields);

  bool value_ = false;
  bool singleValue_ = false;
  ZdVector<int16_t> fields_;
};
