// Numeric leaves: values converted once, index answers in the plain key order, and typed record tests.
#include "ZdSearchLeafNumeric.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <limits>
#include <string_view>

#include "ZdConvert.h"
#include "ZdField.h"
#include "ZdFieldType.h"
#include "ZdFile.h"
#include "ZdFileRecord.h"
#include "ZdIndex.h"
#include "ZdStream.h"

namespace {
// Class label passed with every trace and exception raised by the numeric leaves, whatever their
// value type.
constexpr char kNumericClass[] = "ZdSearchLeafNumeric<NUMTYPE>";
}  // namespace

// Each specialization gives the leaf its type's extreme values, which are used as the open end of
// a bound search and as the "every value" test. It also reads the record's own field with blanks
// mapped to the type's blank value, reads a referenced field through the record's converting
// getter, and writes a value as little-endian key bytes for the index. Text appends a value to a
// string for the Get*Values listings.
template <>
struct ZdNumericTraits<int32_t> {
  static constexpr int32_t kLowest = INT32_MIN;
  static constexpr int32_t kHighest = INT32_MAX;
  static int32_t Own(const ZdFileRecord& r, int16_t f) { return r.GetIsBlank(f) ? ZdBlankLong : r.GetLong(f); }
  static int32_t Field(const ZdFileRecord& r, int16_t f) { return r.GetFieldAsLong(f); }
  // The bit pattern goes into the key buffer unchanged, so a negative value is stored in two's
  // complement.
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

// Only this specialization copies the value's bits through memcpy before storing them, so nothing
// is read through a mistyped pointer.
template <>
struct ZdNumericTraits<double> {
  // -DBL_MAX, not DBL_MIN: DBL_MIN is the smallest positive double and would leave out zero and
  // every negative value.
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
    // Range texts come as low/high pairs; an odd count is refused before any text is converted.
    if (ranges.size() % 2 != 0) ZdGenerateException("Odd number of elements in range list.", kNumericClass);
    // Conversion comes first because the type check reads fields_, which LoadArrays fills.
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
    // Clearing first makes a second load replace the values instead of appending to them.
    singles_.clear();
    ranges_.clear();
    for (const char* text : singles) singles_.push_back(convert(text));
    for (const char* text : ranges) ranges_.push_back(convert(text));
    // Referenced field numbers are kept as given; CheckFieldValueTypes vets their types
    // afterwards.
    fields_.assign(fields.begin(), fields.end());
    // Every pair is put in order here, so later code can assume low <= high in each pair.
    FixupRangeValues();
  });
}

template <class T>
void ZdSearchLeafNumeric<T>::FixupRangeValues() {
  ZdTraced("FixupRangeValues()", "ZdSearchLeafNumeric", [&] {
    // The i + 1 bound stops at the last full pair. A pair given as (9, 3) becomes (3, 9); the
    // record tests and the index search both read ranges_[i] as the low end.
    for (size_t i = 0; i + 1 < ranges_.size(); i += 2)
      if (ranges_[i + 1] < ranges_[i]) std::swap(ranges_[i], ranges_[i + 1]);
  });
}

template <class T>
void ZdSearchLeafNumeric<T>::CheckFieldValueTypes() {
  ZdTraced("CheckFieldValueTypes()", kNumericClass, [&] {
    // Only the referenced fields are checked; the leaf's own field is assumed to be of type T.
    ZdFile& file = *GetFile();
    for (int16_t field : fields_) {
      // The types a record converts to a number; any other fails only when a record is read, and then
      // only where no index has answered first.
      const char type = file.FieldGetInfo(field)->GetType();
      if (std::string_view("N$AISUW").find(type) == std::string_view::npos)
        ZdGenerateException("All fields in statement must be comparable to a numeric field.", kNumericClass);
    }
  });
}

template <class T>
void ZdSearchLeafNumeric<T>::GetRangeValues(ZdSearchRangeTexts& ranges) {
  ZdTraced("GetRangeValues()", "ZdSearchLeafNUmeric", [&] {
    ranges.clear();
    // One text pair per stored range, each in T's own formatting; after FixupRangeValues the low
    // text is never above the high one.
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
    // For "<=" and ">=" leaves this lists the single bound left by ReduceToBound, not the values
    // as first given.
    for (T value : singles_) {
      ZdString text;
      ZdNumericTraits<T>::Text(text, value);
      values.push_back(text);
    }
  });
}

template <class T>
T ZdSearchLeafNumeric<T>::OwnValue(const ZdFileRecord& record) const {
  // Index searches and record tests both use this, so a blank field compares as the same blank
  // value the index holds for it.
  return ZdNumericTraits<T>::Own(record, GetFieldNumber());
}

template <class T>
T ZdSearchLeafNumeric<T>::FieldValue(const ZdFileRecord& record, int16_t field) const {
  return ZdNumericTraits<T>::Field(record, field);
}

template <class T>
void ZdSearchLeafNumeric<T>::Search(ZdIndex& index, ZdSet& found, T low, const T* high) {
  // Buffers sized to T hold exactly the bytes that ZdNumericTraits<T>::Raw writes.
  unsigned char lowRaw[sizeof(T)];
  unsigned char highRaw[sizeof(T)];
  ZdNumericTraits<T>::Raw(low, lowRaw);
  if (high) ZdNumericTraits<T>::Raw(*high, highRaw);
  // GetToCheckSet() is passed as the mask, so the search only reports records still to check. Hits
  // are added to found, so repeated calls build up a union of their answers.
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
    // A field compared with itself is equal in every record, so the leaf holds everywhere and 1 is
    // returned.
    return static_cast<char>(this->Contains(this->fields_, this->GetFieldNumber()) ? 1 : 0);
  });
}

template <class T>
bool ZdSearchLeafNumericEquals<T>::ExecuteRapidSearch() {
  return ZdTraced("ExecuteRapidSearch()", "ZdSearchLeafNumericEquals<NUMTYPE>", [&] {
    // With no index on the field, or nothing but referenced fields to compare, there is nothing
    // for the index to answer, and every record is left to SingleRecordVerify.
    if (this->GetIndexCount() == 0 || !this->HasConstants()) return false;
    ZdIndex& index = *this->GetFile()->GetIndex(this->GetFieldNumber(), false);
    ZdSet found = this->NewEmptySet();
    // Each single value is looked up exactly and each pair as an inclusive range, all into the
    // same set, since the values are joined by OR.
    for (T value : this->singles_) this->Search(index, found, value, nullptr);
    for (size_t i = 0; i + 1 < this->ranges_.size(); i += 2)
      this->Search(index, found, this->ranges_[i], &this->ranges_[i + 1]);
    // If referenced fields remain, records the index did not find must still be compared against
    // those fields. Otherwise no record is left to check.
    this->AcceptIndexAnswer(found, !this->fields_.empty());
    return true;
  });
}

template <class T>
void ZdSearchLeafNumericEquals<T>::SingleRecordVerify(ZdFileRecord* record, int32_t n) {
  ZdTraced("SingleRecordVerify()", "ZdSearchLeafNumericEquals<NUMTYPE>", [&] {
    // Records already decided, by the index or earlier, are skipped; event records are added to
    // the check set before they arrive here.
    if (!this->GetToCheckSet().GetIsInSet(n)) return;
    const T value = this->OwnValue(*record);
    bool match = false;
    if (this->GetTestsConstants()) {
      // Each loop stops at the first match. For example, a value of 5 with singles {2} and range
      // (3, 7) fails the single test and matches the range.
      for (size_t i = 0; i < this->singles_.size() && !match; ++i) match = value == this->singles_[i];
      for (size_t i = 0; i + 1 < this->ranges_.size() && !match; i += 2)
        match = this->ranges_[i] <= value && value <= this->ranges_[i + 1];
    }
    // Referenced fields are compared even when constants are not tested; each is converted to T
    // before comparison.
    for (size_t i = 0; i < this->fields_.size() && !match; ++i)
      match = value == this->FieldValue(*record, this->fields_[static_cast<int32_t>(i)]);
    this->Decide(n, match);
  });
}

// ------------------------------------------------------------------------------------------- bounds

template <class T>
void ZdSearchLeafNumeric<T>::ReduceToBound(bool upper) {
  // With no constants the arrays stay empty, and BoundRapidSearch later declines because singles_
  // is empty.
  if (!HasConstants()) return;
  T bound = upper ? ZdNumericTraits<T>::kLowest : ZdNumericTraits<T>::kHighest;
  bool first = true;
  // Range ends count like single values. For "<=" with singles {3, 9} and ranges {1, 4}, the bound
  // is 9; for ">=" it is 1. Either way singles_ becomes that one value and ranges_ is emptied.
  for (const std::vector<T>* values : {&singles_, &ranges_})
    for (T value : *values) {
      // The first value always replaces the seed, so the starting extreme never survives unless it
      // was given.
      if (first || (upper ? bound < value : value < bound)) bound = value;
      first = false;
    }
  ranges_.clear();
  singles_.assign(1, bound);
}

template <class T>
char ZdSearchLeafNumeric<T>::BoundGenerality(bool upper) const {
  const T everything = upper ? ZdNumericTraits<T>::kHighest : ZdNumericTraits<T>::kLowest;
  // A bound equal to the type's extreme covers every value, for example "<=" 65535 on an unsigned
  // short. A field compared with itself also always holds.
  const bool all = !singles_.empty() && singles_[0] == everything;
  return static_cast<char>(all || Contains(fields_, GetFieldNumber()) ? 1 : 0);
}

template <class T>
bool ZdSearchLeafNumeric<T>::BoundRapidSearch(bool upper) {
  // singles_ is empty only when no constant was given, because ReduceToBound leaves exactly one
  // value otherwise.
  if (GetIndexCount() == 0 || singles_.empty()) return false;
  ZdIndex& index = *GetFile()->GetIndex(GetFieldNumber(), false);
  ZdSet found = NewEmptySet();
  // Search takes the high end by pointer, so the type's top value is held in a local.
  const T highest = ZdNumericTraits<T>::kHighest;
  // "<=" searches from the type's lowest value up to the bound; ">=" searches from the bound up to
  // the highest.
  if (upper)
    Search(index, found, ZdNumericTraits<T>::kLowest, &singles_[0]);
  else
    Search(index, found, singles_[0], &highest);
  AcceptIndexAnswer(found, !fields_.empty());
  return true;
}

template <class T>
void ZdSearchLeafNumeric<T>::BoundVerify(const ZdFileRecord& record, int32_t n, bool upper) {
  if (!GetToCheckSet().GetIsInSet(n)) return;
  const T value = OwnValue(record);
  // Ends are inclusive. For example, with "<=" 10, the value 10 passes and 11 fails.
  auto within = [&](T bound) { return upper ? value <= bound : value >= bound; };
  bool match = !singles_.empty() && GetTestsConstants() && within(singles_[0]);
  // A referenced field acts as a per-record bound: for "<=", the record's own value must not
  // exceed that field's value.
  for (size_t i = 0; i < fields_.size() && !match; ++i)
    match = within(FieldValue(record, fields_[static_cast<int32_t>(i)]));
  Decide(n, match);
}

template <class T>
ZdSearchLeafNumericLTEquals<T>::ZdSearchLeafNumericLTEquals(ZdRelateNode* node, int16_t field,
                                                            const ZdSearchSingleValues& singles,
                                                            const ZdSearchRangeValues& ranges,
                                                            const ZdSearchFieldValues& fields) try
    : ZdSearchLeafNumeric<T>(node, field, ZdSearchLTEquals, singles, ranges, fields) {
  // The values are reduced only after the base constructor has converted them and put each range
  // in order.
  ZdTraced("ReduceArraysToSingleValue()", "ZdSearchLeafNumericLTEquals", [&] { this->ReduceToBound(true); });
} catch (ZdException& e) {
  // The handler of a constructor's function-try-block ends by rethrowing, so construction still
  // fails, with this call added to the exception's path. Failures in the base constructor are
  // caught here too.
  e.AddCallpath("ZdSearchLeafNumericLTEquals<NUMTYPE>()", "ZdSearchLeafNumericLTEquals<NUMTYPE>", nullptr);
}

template <class T>
char ZdSearchLeafNumericLTEquals<T>::CheckLeafForGenerality() {
  return ZdTraced("CheckLeafForGenerality()", "ZdSearchLeafLTEquals<NUMTYPE>",
                  [&] { return this->BoundGenerality(true); });
}

template <class T>
bool ZdSearchLeafNumericLTEquals<T>::ExecuteRapidSearch() {
  return ZdTraced("ExecuteRapidSearch()", "ZdSearchLeafNumericLTEquals<NUMTYPE>",
                  [&] { return this->BoundRapidSearch(true); });
}

template <class T>
void ZdSearchLeafNumericLTEquals<T>::SingleRecordVerify(ZdFileRecord* record, int32_t n) {
  ZdTraced("SingleRecordVerify()", "ZdSearchLeafNumericLTEquals<NUMTYPE>",
           [&] { this->BoundVerify(*record, n, true); });
}

template <class T>
ZdSearchLeafNumericGTEquals<T>::ZdSearchLeafNumericGTEquals(ZdRelateNode* node, int16_t field,
                                                            const ZdSearchSingleValues& singles,
                                                            const ZdSearchRangeValues& ranges,
                                                            const ZdSearchFieldValues& fields) try
    : ZdSearchLeafNumeric<T>(node, field, ZdSearchGTEquals, singles, ranges, fields) {
  // For ">=" the smallest of all given values is kept.
  ZdTraced("ReduceArraysToSingleValue()", "ZdSearchLeafNumericGTEquals", [&] { this->ReduceToBound(false); });
} catch (ZdException& e) {
  e.AddCallpath("ZdSearchLeafNumericGTEquals<NUMTYPE>()", "ZdSearchLeafNumericGTEquals<NUMTYPE>", nullptr);
}

template <class T>
char ZdSearchLeafNumericGTEquals<T>::CheckLeafForGenerality() {
  return ZdTraced("CheckLeafForGenerality()", "ZdSearchLeafGTEquals<NUMTYPE>",
                  [&] { return this->BoundGenerality(false); });
}

template <class T>
bool ZdSearchLeafNumericGTEquals<T>::ExecuteRapidSearch() {
  return ZdTraced("ExecuteRapidSearch()", "ZdSearchLeafNumericGTEquals<NUMTYPE>",
                  [&] { return this->BoundRapidSearch(false); });
}

template <class T>
void ZdSearchLeafNumericGTEquals<T>::SingleRecordVerify(ZdFileRecord* record, int32_t n) {
  ZdTraced("SingleRecordVerify()", "ZdSearchLeafNumericGTEquals<NUMTYPE>",
           [&] { this->BoundVerify(*record, n, false); });
}

#define ZD_NUMERIC_LEAVES(T)                     \
  template class ZdSearchLeafNumeric<T>;         \
  template class ZdSearchLeafNumericEquals<T>;   \
  template class ZdSearchLeafNumericLTEquals<T>; \
  template class ZdSearchLeafNumericGTEquals<T>;
// Explicit instantiations for the five value types pair with the extern declarations in the
// header, so this file alone compiles these classes.
ZD_NUMERIC_LEAVES(int32_t)
ZD_NUMERIC_LEAVES(uint32_t)
ZD_NUMERIC_LEAVES(int16_t)
ZD_NUMERIC_LEAVES(uint16_t)
ZD_NUMERIC_LEAVES(double)
#undef ZD_NUMERIC_LEAVES
