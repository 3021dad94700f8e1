// Memo leaves: construction and record tests of memo texts.
#include "ZdSearchLeafMemo.h"

#include <cstring>

#include "ZdFileRecord.h"

namespace {
// Class names used in the traces and call paths of the memo leaves.
constexpr char kMemoClass[] = "ZdSearchLeafMemo";
constexpr char kBeginsClass[] = "ZdSearchLeafMemoBegins";
constexpr char kContainsClass[] = "ZdSearchLeafMemoContains";
}  // namespace

ZdSearchLeafMemo::ZdSearchLeafMemo(ZdRelateNode* node, int16_t field, uint8_t operatorCode,
                                   const ZdSearchSingleValues& singles, const ZdSearchRangeValues& ranges,
                                   const ZdSearchFieldValues& fields)
    : ZdSearchLeafTextValues(node, field, operatorCode, singles, ranges, fields, "ZdSearchLeafMemo()", kMemoClass) {}

// A blank memo gives null with length 0, and callers decide false without any test. The returned
// text lives in blob_, which every call refills, so it is valid only until the next fetch on this
// leaf.
char* ZdSearchLeafMemo::FetchMemo(const ZdFileRecord& record, size_t& length) {
  length = 0;
  if (record.GetIsBlank(GetFieldNumber())) return nullptr;
  record.GetBLOB(GetFieldNumber(), blob_);
  // A blob carries no terminator of its own: the text ends at the blob's end or at a zero byte within it.
  const uint32_t size = blob_.GetBufferSize();
  // A zero-size or null buffer returns empty_ with length 0, not null. A present but empty memo
  // therefore still reaches the tests.
  char* text = size ? blob_.GetBuffer() : nullptr;
  if (!text) {
    // empty_ is rewritten on every call so the text returned is always terminated.
    empty_[0] = '\0';
    return empty_;
  }
  // Bounding the length by the buffer size stops the scan at the blob's end when no zero byte is
  // present.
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
  // "Begins with" takes only single values. Because this is a constructor function-try-block, the
  // handler adds the call path and the exception then propagates automatically.
  if (!ranges_.empty()) ZdGenerateException("Cannot use range values with BeginsWith operator", kBeginsClass);
  if (!fields_.empty())
    ZdGenerateException("Cannot use field values with BeginsWith operator ona MEMO field", kBeginsClass);
  // Lengths are computed once at construction; lengths_[i] belongs to singles_[i].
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
    // The length check comes first, so CompareN never runs past the memo text. For example, a
    // single "abc" of length 3 against the memo "ab" of length 2 fails without comparing. The loop
    // stops at the first match.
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
  // The single values are made upper case once here, so each record needs only its memo made upper
  // case.
  TransformStoredValues();
} catch (ZdException& e) {
  e.AddCallpath("ZdSerachLeafMemoContains()", kContainsClass, nullptr);
}

template <class Compare>
void ZdSearchLeafMemoContains<Compare>::TransformStoredValues() {
  ZdTraced("TransformStoredValues()", kContainsClass, [&] {
    // The stored values themselves are changed in place.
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
      // Only the memo's copy in blob_ is changed, and it is fetched afresh for the next record.
      Compare::Upper(memo, length);
      for (size_t i = 0; i < singles_.size() && !outcome; ++i) outcome = Compare::Contains(memo, length, singles_[i]);
    }
    Decide(n, outcome);
  });
}

// These explicit instantiations, for case-insensitive comparison, back the extern template
// declarations in the header.
template class ZdSearchLeafMemoBegins<ZdAlphaCompareNoCase>;
template class ZdSearchLeafMemoContains<ZdAlphaCompareNoCase>;
