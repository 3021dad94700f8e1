// Date leaves: a Date field (8 digits YYYYMMDD) tested for equality and bounds, dates compared as texts.
// A blank date is no date: it sorts before every date, whether a record is tested or the index answers.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "ZdSearchNode.h"

class ZdDateFilter;
class ZdIndex;
class ZdSearchLeafFactory;

// 8 digits and a zero byte; the empty text for a blank date or no bound.
using ZdSearchDate = std::array<char, 9>;

// What the three date leaves share: reading dates of records and of the statement, field values, and index
// answers that leave the records of the blank dates' key to a test.
class ZdSearchLeafDate : public ZdSearchLeaf {
public:
  ~ZdSearchLeafDate() override = default;

protected:
  ZdSearchLeafDate(ZdRelateNode* node, int16_t field, uint8_t operatorCode, const ZdSearchFieldValues& fields);

  // A value text of the statement read through the factory's date filter (an empty text is refused).
  static ZdSearchDate ReadValue(const ZdDateFilter& filter, const char* text, const char* className);
  // The date a record holds in field; empty when the field is blank.
  static void RecordDate(const ZdFileRecord& record, int16_t field, ZdSearchDate& out);
  // Index searches of the records still to check (exact when high is null).
  void Search(ZdIndex& index, ZdSet& found, const char* low, const char* high);
  // Accepts an index answer. An index keys a blank date as 00000101, the key of that date too: the records
  // under that key are not decided by the index but tested.
  void AcceptDateIndexAnswer(ZdIndex& index, ZdSet& found);

  ZdVector<int16_t> fields_;
  ZdSearchDate own_{};    // the record's date under test
  ZdSearchDate other_{};  // a field value's date
};

class ZdSearchLeafDateEquals : public ZdSearchLeafDate {
public:
  ZdSearchLeafDateEquals(ZdRelateNode* node, int16_t field, const ZdSearchSingleValues& singles,
                         const ZdSearchRangeValues& ranges, const ZdSearchFieldValues& fields,
                         const ZdSearchLeafFactory& factory);

  char CheckLeafForGenerality() override;
  bool ExecuteRapidSearch() override;
  void GetRangeValues(ZdSearchRangeTexts& ranges) override;
  void GetSingleValues(ZdSearchValueTexts& values) override;
  void SingleRecordVerify(ZdFileRecord* record, int32_t n) override;

private:
  void LoadArrays(const ZdSearchSingleValues& singles, const ZdSearchRangeValues& ranges,
                  const ZdSearchFieldValues& fields, const ZdSearchLeafFactory& factory);
  void CheckFieldValues();

  // The single values, then the range bounds (low, high, low, high ...).
  std::vector<ZdSearchDate> dates_;
  int32_t singleCount_ = 0;
  int32_t rangeCount_ = 0;
};

// The base of "<=" and ">=": one bound, the value that every record found satisfies.
class ZdSearchLeafDateBound : public ZdSearchLeafDate {
public:
  void GetRangeValues(ZdSearchRangeTexts& ranges) override;
  void GetSingleValues(ZdSearchValueTexts& values) override;
  const char* GetBound() const { return bound_.data(); }

protected:
  ZdSearchLeafDateBound(ZdRelateNode* node, int16_t field, uint8_t operatorCode, const ZdSearchSingleValues& singles,
                        const ZdSearchRangeValues& ranges, const ZdSearchFieldValues& fields,
                        const ZdSearchLeafFactory& factory, const char* className);
  // The bound's index answer and record test: up to the bound for "<=", from it for ">=".
  bool BoundRapidSearch();
  void BoundVerify(const ZdFileRecord& record, int32_t n);

  ZdSearchDate bound_{};

private:
  void ReduceArraysToSingleValue(const ZdSearchSingleValues& singles, const ZdSearchRangeValues& ranges,
                                 const ZdSearchLeafFactory& factory, const char* className);
  void CopyFields(const ZdSearchFieldValues& fields, const char* className);
  void CheckFieldValues(const char* className);
};

class ZdSearchLeafDateLTEquals : public ZdSearchLeafDateBound {
public:
  ZdSearchLeafDateLTEquals(ZdRelateNode* node, int16_t field, const ZdSearchSingleValues& singles,
                           const ZdSearchRangeValues& ranges, const ZdSearchFieldValues& fields,
                           const ZdSearchLeafFactory& factory);

  char CheckLeafForGenerality() override;
  bool ExecuteRapidSearch() override;
  void SingleRecordVerify(ZdFileRecord* record, int32_t n) override;
};

class ZdSearchLeafDateGTEquals : public ZdSearchLeafDateBound {
public:
  ZdSearchLeafDateGTEquals(ZdRelateNode* node, int16_t field, const ZdSearchSingleValues& singles,
                           const ZdSearchRangeValues& ranges, const ZdSearchFieldValues& fields,
                           const ZdSearchLeafFactory& factory);

  char CheckLeafForGenerality() override;
  bool ExecuteRapidSearch() override;
  void SingleRecordVerify(ZdFileRecord* record, int32_t n) override;
};
