// Memo leaves: a memo field (a text of any length kept as a blob) tested, without regard to case, for a
// beginning or a content. They never use an index: every candidate record's memo is fetched and tested.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ZdBlob.h"
#include "ZdSearchLeafAlpha.h"

class ZdSearchLeafMemo : public ZdSearchLeafTextValues {
public:
  ZdSearchLeafMemo(ZdRelateNode* node, int16_t field, uint8_t operatorCode, const ZdSearchSingleValues& singles,
                   const ZdSearchRangeValues& ranges, const ZdSearchFieldValues& fields);
  ~ZdSearchLeafMemo() override = default;

protected:
  // Fetches the record's memo into the work blob: its text up to the first zero byte within the blob, or
  // null for a blank memo. The text may be changed in place (length bytes).
  char* FetchMemo(const ZdFileRecord& record, size_t& length);

private:
  ZdBlob blob_;
  char empty_[1] = {};  // the text of an empty blob
};

// "&>": the memo begins with one of the single values.
template <class Compare>
class ZdSearchLeafMemoBegins : public ZdSearchLeafMemo {
public:
  ZdSearchLeafMemoBegins(ZdRelateNode* node, int16_t field, const ZdSearchSingleValues& singles,
                         const ZdSearchRangeValues& ranges, const ZdSearchFieldValues& fields);

  char CheckLeafForGenerality() override { return 0; }
  bool ExecuteRapidSearch() override { return false; }
  void SingleRecordVerify(ZdFileRecord* record, int32_t n) override;

private:
  void BuildLengthArray();

  std::vector<size_t> lengths_;
};

// "&": the memo contains one of the single values (kept upper case).
template <class Compare>
class ZdSearchLeafMemoContains : public ZdSearchLeafMemo {
public:
  ZdSearchLeafMemoContains(ZdRelateNode* node, int16_t field, const ZdSearchSingleValues& singles,
                           const ZdSearchRangeValues& ranges, const ZdSearchFieldValues& fields);

  char CheckLeafForGenerality() override { return 0; }
  bool ExecuteRapidSearch() override { return false; }
  void SingleRecordVerify(ZdFileRecord* record, int32_t n) override;

private:
  void TransformStoredValues();
};

extern template class ZdSearchLeafMemoBegins<ZdAlphaCompareNoCase>;
extern template class ZdSearchLeafMemoContains<ZdAlphaCompareNoCase>;
