// Memo leaves: construction and record tests of memo texts.
#include "ZdSearchLeafMemo.h"

#include <cstring>

#include "ZdFileRecord.h"

namespace {
constexpr char kMemoClass[] = "ZdSearchLeafMemo";
constexpr char kBeginsClass[] = "ZdSearchLeafMemoBegins";
constexpr char kContainsClass[] = "ZdSearchLeafMemoContains";
}  // namespace

ZdSearchLeafMemo::ZdSearchLeafMemo(ZdRelateNode* node, int16_t field, uint8_t operatorCode,
                                   const ZdSearchSingleValues& singles, const ZdSearchRangeValues& ranges,
                                   const ZdSearchFieldValues& fields)
    : ZdSearchLeaf(node, field, operatorCode) {
  ZdTraced("ZdSearchLeafMemo()", kMemoClass, [&] {
    CalculateSpace(singles, ranges);
    LoadArrays(singles, ranges, fields);
  });
}

void ZdSearchLeafMemo::CalculateSpace(const ZdSearchSingleValues& singles, const ZdSearchRangeValues& ranges) {
  ZdTraced("CalculateSpace()", kMemoClass, [&] {
    size_t size = 0;
    for (const char* text : singles) size += std::strlen(text) + 1;
    for (const char* text : ranges) size += std::strlen(text) + 1;
    buffer_.assign(size, '\0');
  });
}

void ZdSearchLeafMemo::LoadArrays(const ZdSearchSingleValues& singles, const ZdSearchRangeValues& ranges,
                                  const ZdSearchFieldValues& fields) {
  ZdTraced("LoadArrays()", kMemoClass, [&] {
    char* next = buffer_.data();
    auto place = [&](const char* text) {
      const size_t size = std::strlen(text) + 1;
      std::memcpy(next, text, size);
      char* copy = next;
      next += size;
      return copy;
    };
    singles_.clear();
    ranges_.clear();
    for (const char* text : singles) singles_.push_back(place(text));
    for (const char* text : ranges) ranges_.push_back(place(text));
    fields_.assign(fields.begin(), fields.end());
  });
}

void ZdSearchLeafMemo::GetRangeValues(ZdSearchRangeTexts& ranges) {
  ZdTraced("GetRangeValues()", kMemoClass, [&] {
    ranges.clear();
    for (size_t i = 0; i + 1 < ranges_.size(); i += 2) ranges.emplace_back(ranges_[i], ranges_[i + 1]);
  });
}

void ZdSearchLeafMemo::GetSingleValues(ZdSearchValueTexts& values) {
  ZdTraced("GetSingleValues()", kMemoClass, [&] {
    values.clear();
    for (const char* text : singles_) values.emplace_back(text);
  });
}

char* ZdSearchLeafMemo::FetchMemo(const ZdFileRecord& record, size_t& length) {
  length = 0;
  if (record.GetIsBlank(GetFieldNumber())) return nullptr;
  record.GetBLOB(GetFieldNumber(), blob_);
  // A blob carries no terminator of its own: the text ends at the blob's end or at a zero byte within it.
  const uint32_t size = blob_.GetBufferSize();
  char* text = size ? blob_.GetBuffer() : nullptr;
  if (!text) {
    empty_[0] = '\0';
    return empty_;
  }
  length = strnlen(text, size);
  return text;
}

// ----------------------------------------------------------------------------------------- begins with

template <class Compare>
ZdSearchLeafMemoBegins<Compare>::ZdSearchLeafMemoBegins(ZdRelateNode* node, int16_t field,
                                                        const ZdSearchSingleValues& singles,
                                                        const ZdSearchRangeValues& ranges,
                                                        const ZdSearchFieldValues& fields) try
    : ZdSearchLeafMemo(node, field, ZdSearchBeginsWith, singles, ranges, fields) {
  if (!ranges_.empty()) ZdGenerateException("Cannot use range values with BeginsWith operator", kBeginsClass);
  if (!fields_.empty())
    ZdGenerateException("Cannot use field values with BeginsWith operator ona MEMO field", kBeginsClass);
  BuildLengthArray();
} catch (ZdException& e) {
  e.AddCallpath("ZdSearchLeafMemoBegins()", kBeginsClass, nullptr);
}

template <class Compare>
void ZdSearchLeafMemoBegins<Compare>::BuildLengthArray() {
  ZdTraced("BuildLengthArray()", kBeginsClass, [&] {
    lengths_.clear();
    for (const char* value : singles_) lengths_.push_back(std::strlen(value));
  });
}

template <class Compare>
void ZdSearchLeafMemoBegins<Compare>::SingleRecordVerify(ZdFileRecord* record, int32_t n) {
  ZdTraced("SingleRecordVerify()", kBeginsClass, [&] {
    if (!GetToCheckSet().GetIsInSet(n)) return;
    size_t length = 0;
    bool outcome = false;
    if (const char* memo = FetchMemo(*record, length))
      for (size_t i = 0; i < singles_.size() && !outcome; ++i)
        outcome = lengths_[i] <= length && Compare::CompareN(singles_[i], memo, lengths_[i]) == 0;
    Decide(n, outcome);
  });
}

// --------------------------------------------------------------------------------------------- contains

template <class Compare>
ZdSearchLeafMemoContains<Compare>::ZdSearchLeafMemoContains(ZdRelateNode* node, int16_t field,
                                                            const ZdSearchSingleValues& singles,
                                                            const ZdSearchRangeValues& ranges,
                                                            const ZdSearchFieldValues& fields) try
    : ZdSearchLeafMemo(node, field, ZdSearchContains, singles, ranges, fields) {
  if (!ranges_.empty()) ZdGenerateException("Cannot use range values with Contains operator", kContainsClass);
  if (!fields_.empty())
    ZdGenerateException("Cannot use field values with Contains operator ona MEMO field", kContainsClass);
  TransformStoredValues();
} catch (ZdException& e) {
  e.AddCallpath("ZdSerachLeafMemoContains()", kContainsClass, nullptr);
}

template <class Compare>
void ZdSearchLeafMemoContains<Compare>::TransformStoredValues() {
  ZdTraced("TransformStoredValues()", kContainsClass, [&] {
    for (char* value : singles_) Compare::Upper(value);
  });
}

template <class Compare>
void ZdSearchLeafMemoContains<Compare>::SingleRecordVerify(ZdFileRecord* record, int32_t n) {
  ZdTraced("SingleRecordVerify()", kContainsClass, [&] {
    if (!GetToCheckSet().GetIsInSet(n)) return;
    size_t length = 0;
    bool outcome = false;
    if (char* memo = FetchMemo(*record, length)) {
      Compare::Upper(memo, length);
      for (size_t i = 0; i < singles_.size() && !outcome; ++i) outcome = Compare::Contains(memo, length, singles_[i]);
    }
    Decide(n, outcome);
  });
}

template class ZdSearchLeafMemoBegins<ZdAlphaCompareNoCase>;
template class ZdSearchLeafMemoContains<ZdAlphaCompareNoCase>;
