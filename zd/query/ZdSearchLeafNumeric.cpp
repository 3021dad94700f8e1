// Numeric leaves: values converted once, index answers in the plain key order, and typed record tests.
#include "ZdSearchLeafNumeric.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <limits>

#include "ZdConvert.h"
#include "ZdField.h"
#include "ZdFieldType.h"
#include "ZdFile.h"
#include "ZdFileRecord.h"
#include "ZdIndex.h"
#include "ZdStream.h"

namespace {
constexpr char kNumericClass[] = "ZdSearchLeafNumeric<NUMTYPE>";
}  // namespace

template <>
struct ZdNumericTraits<int32_t> {
  static constexpr int32_t kLowest = INT32_MIN;
  static constexpr int32_t kHighest = INT32_MAX;
  static int32_t Own(const ZdFileRecord& r, int16_t f) { return r.GetIsBlank(f) ? ZdBlankLong : r.GetLong(f); }
  static int32_t Field(const ZdFileRecord& r, int16_t f) { return r.GetFieldAsLong(f); }
  static void Raw(int32_t v, unsigned char* out) { ZdStoreLE32(out, static_cast<uint32_t>(v)); }
  static void Text(ZdString& s, int32_t v) { s << static_cast<long>(v); }
};

template <>
struct ZdNumericTraits<uint32_t> {
  static constexpr uint32_t kLowest = 0;
  static constexpr uint32_t kHighest = UINT32_MAX;
  static uint32_t Own(const ZdFileRecord& r, int16_t f) {
    return r.GetIsBlank(f) ? ZdBlankUnsignedLong : r.GetUnsignedLong(f);
  }
  static uint32_t Field(const ZdFileRecord& r, int16_t f) { return r.GetFieldAsUnsignedLong(f); }
  static void Raw(uint32_t v, unsigned char* out) { ZdStoreLE32(out, v); }
  static void Text(ZdString& s, uint32_t v) { s << static_cast<unsigned long>(v); }
};

template <>
struct ZdNumericTraits<int16_t> {
  static constexpr int16_t kLowest = INT16_MIN;
  static constexpr int16_t kHighest = INT16_MAX;
  static int16_t Own(const ZdFileRecord& r, int16_t f) { return r.GetIsBlank(f) ? ZdBlankShort : r.GetShort(f); }
  static int16_t Field(const ZdFileRecord& r, int16_t f) { return r.GetFieldAsShort(f); }
  static void Raw(int16_t v, unsigned char* out) { ZdStoreLE16(out, static_cast<uint16_t>(v)); }
  static void Text(ZdString& s, int16_t v) { s << v; }
};

template <>
struct ZdNumericTraits<uint16_t> {
  static constexpr uint16_t kLowest = 0;
  static constexpr uint16_t kHighest = UINT16_MAX;
  static uint16_t Own(const ZdFileRecord& r, int16_t f) {
    return r.GetIsBlank(f) ? ZdBlankUnsignedShort : r.GetUnsignedShort(f);
  }
  static uint16_t Field(const ZdFileRecord& r, int16_t f) { return r.GetFieldAsUnsignedShort(f); }
  static void Raw(uint16_t v, unsigned char* out) { ZdStoreLE16(out, v); }
  static void Text(ZdString& s, uint16_t v) { s << v; }
};

template <>
struct ZdNumericTraits<double> {
  static constexpr double kLowest = -DBL_MAX;
  static constexpr double kHighest = DBL_MAX;
  static double Own(const ZdFileRecord& r, int16_t f) { return r.GetIsBlank(f) ? ZdBlankNumber : r.GetNumber(f); }
  static double Field(const ZdFileRecord& r, int16_t f) { return r.GetFieldAsNumber(f); }
  static void Raw(double v, unsigned char* out) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    ZdStoreLE64(out, bits);
  }
  static void Text(ZdString& s, double v) { s << v; }
};

// ------------------------------------------------------------------------------------------------- base

template <class T>
ZdSearchLeafNumeric<T>::ZdSearchLeafNumeric(ZdRelateNode* node, int16_t field, uint8_t operatorCode,
                                            const ZdSearchSingleValues& singles, const ZdSearchRangeValues& ranges,
                                            const ZdSearchFieldValues& fields)
    : ZdSearchLeaf(node, field, operatorCode) {
  ZdTraced("ZdSearchLeafNumeric<NUMTYPE>()", kNumericClass, [&] {
    if (ranges.size() % 2 != 0) ZdGenerateException("Odd number of elements in range list.", kNumericClass);
    LoadArrays(singles, ranges, fields);
    CheckFieldValueTypes();
  });
}

template <class T>
void ZdSearchLeafNumeric<T>::LoadArrays(const ZdSearchSingleValues& singles, const ZdSearchRangeValues& ranges,
                                        const ZdSearchFieldValues& fields) {
  ZdTraced("LoadArrays()", kNumericClass, [&] {
    auto convert = [](const char* text) {
      T value{};
      ZdConvertValue(value, text, true);
      return value;
    };
    singles_.clear();
    ranges_.clear();
    for (const char* text : singles) singles_.push_back(convert(text));
    for (const char* text : ranges) ranges_.push_back(convert(text));
    fields_.assign(fields.begin(), fields.end());
    FixupRangeValues();
  });
}

template <class T>
void ZdSearchLeafNumeric<T>::FixupRangeValues() {
  ZdTraced("FixupRangeValues()", "ZdSearchLeafNumeric", [&] {
    for (size_t i = 0; i + 1 < ranges_.size(); i += 2)
      if (ranges_[i + 1] < ranges_[i]) std::swap(ranges_[i], ranges_[i + 1]);
  });
}

template <class T>
void ZdSearchLeafNumeric<T>::CheckFieldValueTypes() {
  ZdTraced("CheckFieldValueTypes()", kNumericClass, [&] {
    ZdFile& file = *GetFile();
    for (int16_t field : fields_) {
      const char type = file.FieldGetInfo(field)->GetType();
      if (type == 'B' || type == 'D' || type == 'L')
        ZdGenerateException("All fields in statement must be comparable to a numeric field.", kNumericClass);
    }
  });
}

template <class T>
void ZdSearchLeafNumeric<T>::GetRangeValues(ZdSearchRangeTexts& ranges) {
  ZdTraced("GetRangeValues()", "ZdSearchLeafNUmeric", [&] {
    ranges.clear();
    for (size_t i = 0; i + 1 < ranges_.size(); i += 2) {
      ZdString low, high;
      ZdNumericTraits<T>::Text(low, ranges_[i]);
      ZdNumericTraits<T>::Text(high, ranges_[i + 1]);
      ranges.emplace_back(low, high);
    }
  });
}

template <class T>
void ZdSearchLeafNumeric<T>::GetSingleValues(ZdSearchValueTexts& values) {
  ZdTraced("GetSingleValues()", "ZdSearchLeafNumeric", [&] {
    values.clear();
    for (T value : singles_) {
      ZdString text;
      ZdNumericTraits<T>::Text(text, value);
      values.push_back(text);
    }
  });
}

template <class T>
T ZdSearchLeafNumeric<T>::OwnValue(const ZdFileRecord& record) const {
  return ZdNumericTraits<T>::Own(record, GetFieldNumber());
}

template <class T>
T ZdSearchLeafNumeric<T>::FieldValue(const ZdFileRecord& record, int16_t field) const {
  return ZdNumericTraits<T>::Field(record, field);
}

template <class T>
void ZdSearchLeafNumeric<T>::Search(ZdIndex& index, ZdSet& found, T low, const T* high) {
  unsigned char lowRaw[sizeof(T)];
  unsigned char highRaw[sizeof(T)];
  ZdNumericTraits<T>::Raw(low, lowRaw);
  if (high) ZdNumericTraits<T>::Raw(*high, highRaw);
  index.MaskedSearch(lowRaw, high ? highRaw : nullptr, found, GetToCheckSet(), false);
}

// --------------------------------------------------------------------------------------------- equals

template <class T>
ZdSearchLeafNumericEquals<T>::ZdSearchLeafNumericEquals(ZdRelateNode* node, int16_t field,
                                                        const ZdSearchSingleValues& singles,
                                                        const ZdSearchRangeValues& ranges,
                                                        const ZdSearchFieldValues& fields)
    : ZdSearchLeafNumeric<T>(node, field, ZdSearchEquals, singles, ranges, fields) {}

template <class T>
char ZdSearchLeafNumericEquals<T>::CheckLeafForGenerality() {
  return ZdTraced("CheckLeafForGenerality()", "ZdSearchLeafEquals<NUMTYPE>", [&] {
    return static_cast<char>(this->Contains(this->fields_, this->GetFieldNumber()) ? 1 : 0);
  });
}

template <class T>
bool ZdSearchLeafNumericEquals<T>::ExecuteRapidSearch() {
  return ZdTraced("ExecuteRapidSearch()", "ZdSearchLeafNumericEquals<NUMTYPE>", [&] {
    if (this->GetIndexCount() == 0 || !this->HasConstants()) return false;
    ZdIndex& index = *this->GetFile()->GetIndex(this->GetFieldNumber(), false);
    ZdSet found = this->NewEmptySet();
    for (T value : this->singles_) this->Search(index, found, value, nullptr);
    for (size_t i = 0; i + 1 < this->ranges_.size(); i += 2)
      this->Search(index, found, this->ranges_[i], &this->ranges_[i + 1]);
    this->AcceptIndexAnswer(found, !this->fields_.empty());
    return true;
  });
}

template <class T>
void ZdSearchLeafNumericEquals<T>::SingleRecordVerify(ZdFileRecord* record, int32_t n) {
  ZdTraced("SingleRecordVerify()", "ZdSearchLeafNumericEquals<NUMTYPE>", [&] {
    if (!this->GetToCheckSet().GetIsInSet(n)) return;
    const T value = this->OwnValue(*record);
    bool match = false;
    if (this->GetTestsConstants()) {
      for (size_t i = 0; i < this->singles_.size() && !match; ++i) match = value == this->singles_[i];
      for (size_t i = 0; i + 1 < this->ranges_.size() && !match; i += 2)
        match = this->ranges_[i] <= value && value <= this->ranges_[i + 1];
    }
    for (size_t i = 0; i < this->fields_.size() && !match; ++i)
      match = value == this->FieldValue(*record, this->fields_[static_cast<int32_t>(i)]);
    this->Decide(n, match);
  });
}

// ------------------------------------------------------------------------------------------- bounds

template <class T>
ZdSearchLeafNumericLTEquals<T>::ZdSearchLeafNumericLTEquals(ZdRelateNode* node, int16_t field,
                                                            const ZdSearchSingleValues& singles,
                                                            const ZdSearchRangeValues& ranges,
                                                            const ZdSearchFieldValues& fields) try
    : ZdSearchLeafNumeric<T>(node, field, ZdSearchLTEquals, singles, ranges, fields) {
  ReduceArraysToSingleValue();
} catch (ZdException& e) {
  e.AddCallpath("ZdSearchLeafNumericLTEquals<NUMTYPE>()", "ZdSearchLeafNumericLTEquals<NUMTYPE>", nullptr);
}

template <class T>
void ZdSearchLeafNumericLTEquals<T>::ReduceArraysToSingleValue() {
  ZdTraced("ReduceArraysToSingleValue()", "ZdSearchLeafNumericLTEquals", [&] {
    if (!this->HasConstants()) return;
    T bound = ZdNumericTraits<T>::kLowest;
    bool first = true;
    for (const std::vector<T>* values : {&this->singles_, &this->ranges_})
      for (T value : *values) {
        if (first || bound < value) bound = value;
        first = false;
      }
    this->ranges_.clear();
    this->singles_.assign(1, bound);
  });
}

template <class T>
char ZdSearchLeafNumericLTEquals<T>::CheckLeafForGenerality() {
  return ZdTraced("CheckLeafForGenerality()", "ZdSearchLeafLTEquals<NUMTYPE>", [&] {
    const bool everything = !this->singles_.empty() && this->singles_[0] == ZdNumericTraits<T>::kHighest;
    return static_cast<char>(everything || this->Contains(this->fields_, this->GetFieldNumber()) ? 1 : 0);
  });
}

template <class T>
bool ZdSearchLeafNumericLTEquals<T>::ExecuteRapidSearch() {
  return ZdTraced("ExecuteRapidSearch()", "ZdSearchLeafNumericLTEquals<NUMTYPE>", [&] {
    if (this->GetIndexCount() == 0 || this->singles_.empty()) return false;
    ZdIndex& index = *this->GetFile()->GetIndex(this->GetFieldNumber(), false);
    ZdSet found = this->NewEmptySet();
    this->Search(index, found, ZdNumericTraits<T>::kLowest, &this->singles_[0]);
    this->AcceptIndexAnswer(found, !this->fields_.empty());
    return true;
  });
}

template <class T>
void ZdSearchLeafNumericLTEquals<T>::SingleRecordVerify(ZdFileRecord* record, int32_t n) {
  ZdTraced("SingleRecordVerify()", "ZdSearchLeafNumericLTEquals<NUMTYPE>", [&] {
    if (!this->GetToCheckSet().GetIsInSet(n)) return;
    const T value = this->OwnValue(*record);
    bool match = !this->singles_.empty() && this->GetTestsConstants() && value <= this->singles_[0];
    for (size_t i = 0; i < this->fields_.size() && !match; ++i)
      match = value <= this->FieldValue(*record, this->fields_[static_cast<int32_t>(i)]);
    this->Decide(n, match);
  });
}

template <class T>
ZdSearchLeafNumericGTEquals<T>::ZdSearchLeafNumericGTEquals(ZdRelateNode* node, int16_t field,
                                                            const ZdSearchSingleValues& singles,
                                                            const ZdSearchRangeValues& ranges,
                                                            const ZdSearchFieldValues& fields) try
    : ZdSearchLeafNumeric<T>(node, field, ZdSearchGTEquals, singles, ranges, fields) {
  ReduceArraysToSingleValue();
} catch (ZdException& e) {
  e.AddCallpath("ZdSearchLeafNumericGTEquals<NUMTYPE>()", "ZdSearchLeafNumericGTEquals<NUMTYPE>", nullptr);
}

template <class T>
void ZdSearchLeafNumericGTEquals<T>::ReduceArraysToSingleValue() {
  ZdTraced("ReduceArraysToSingleValue()", "ZdSearchLeafNumericGTEquals", [&] {
    if (!this->HasConstants()) return;
    T bound = ZdNumericTraits<T>::kHighest;
    bool first = true;
    for (const std::vector<T>* values : {&this->singles_, &this->ranges_})
      for (T value : *values) {
        if (first || value < bound) bound = value;
        first = false;
      }
    this->ranges_.clear();
    this->singles_.assign(1, bound);
  });
}

template <class T>
char ZdSearchLeafNumericGTEquals<T>::CheckLeafForGenerality() {
  return ZdTraced("CheckLeafForGenerality()", "ZdSearchLeafGTEquals<NUMTYPE>", [&] {
    const bool everything = !this->singles_.empty() && this->singles_[0] == ZdNumericTraits<T>::kLowest;
    return static_cast<char>(everything || this->Contains(this->fields_, this->GetFieldNumber()) ? 1 : 0);
  });
}

template <class T>
bool ZdSearchLeafNumericGTEquals<T>::ExecuteRapidSearch() {
  return ZdTraced("ExecuteRapidSearch()", "ZdSearchLeafNumericGTEquals<NUMTYPE>", [&] {
    if (this->GetIndexCount() == 0 || this->singles_.empty()) return false;
    ZdIndex& index = *this->GetFile()->GetIndex(this->GetFieldNumber(), false);
    ZdSet found = this->NewEmptySet();
    const T highest = ZdNumericTraits<T>::kHighest;
    this->Search(index, found, this->singles_[0], &highest);
    this->AcceptIndexAnswer(found, !this->fields_.empty());
    return true;
  });
}

template <class T>
void ZdSearchLeafNumericGTEquals<T>::SingleRecordVerify(ZdFileRecord* record, int32_t n) {
  ZdTraced("SingleRecordVerify()", "ZdSearchLeafNumericGTEquals<NUMTYPE>", [&] {
    if (!this->GetToCheckSet().GetIsInSet(n)) return;
    const T value = this->OwnValue(*record);
    bool match = !this->singles_.empty() && this->GetTestsConstants() && value >= this->singles_[0];
    for (size_t i = 0; i < this->fields_.size() && !match; ++i)
      match = value >= this->FieldValue(*record, this->fields_[static_cast<int32_t>(i)]);
    this->Decide(n, match);
  });
}

#define ZD_NUMERIC_LEAVES(T)                     \
  template class ZdSearchLeafNumeric<T>;         \
  template class ZdSearchLeafNumericEquals<T>;   \
  template class ZdSearchLeafNumericLTEquals<T>; \
  template class ZdSearchLeafNumericGTEquals<T>;
ZD_NUMERIC_LEAVES(int32_t)
ZD_NUMERIC_LEAVES(uint32_t)
ZD_NUMERIC_LEAVES(int16_t)
ZD_NUMERIC_LEAVES(uint16_t)
ZD_NUMERIC_LEAVES(double)
#undef ZD_NUMERIC_LEAVES
