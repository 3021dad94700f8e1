// The leaf factory, the constant leaves, the missing-value leaf and the boolean equality leaf.
#include "ZdSearchLeafFactory.h"

#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "ZdField.h"
#include "ZdFile.h"
#include "ZdFileRecord.h"
#include "ZdIndex.h"
#include "ZdRelateTree.h"
#include "ZdSearchLeafAlpha.h"
#include "ZdSearchLeafDate.h"
#include "ZdSearchLeafMemo.h"
#include "ZdSearchLeafNumeric.h"

namespace {
// Class name passed to every ZdTraced call and every ZdGenerateException raised by the factory, so
// traces and errors name it.
constexpr char kFactoryClass[] = "ZdSearchLeafFactory";
constexpr char kBooleanClass[] = "ZdSearchLeafBooleanEquals";
constexpr char kDefaultDateFormat[] = "%04y%02m%02d";

// The leaf made, negated when the operator is the negation of the leaf's test ("!=", ">", "<", "not contains",
// "is not missing").
ZdSearchLeaf* Negated(std::unique_ptr<ZdSearchLeaf> leaf, int operatorCode) {
  // The leaf classes test only "=", "<=", ">=", "contains" and "is missing", and each
  // complementary operator reuses one of them flipped by Negate. For example, "x > 5" is built as
  // "x <= 5" and negated. "Begins with" has no complement, so it is never negated.
  if (operatorCode == ZdSearchNotEquals || operatorCode == ZdSearchGreaterThan || operatorCode == ZdSearchLessThan ||
      operatorCode == ZdSearchNotContains || operatorCode == ZdSearchIsNotMissing)
    leaf->Negate();
  // Ownership passes to the caller as a raw pointer; until then the unique_ptr deletes the leaf if
  // Negate throws.
  return leaf.release();
}

// The leaf of the class that tests "=", "<=" or ">=" (or the negation "!=", ">" or "<"), made with args; null
// for any other operator.
template <class Equals, class LTEquals, class GTEquals, class... Args>
std::unique_ptr<ZdSearchLeaf> MakeOrdered(int operatorCode, Args&&... args) {
  // Each operator is paired with the class whose test is its complement. "<" takes the ">=" class
  // because x < v is not x >= v, and Negated later flips it. A null result lets a caller try
  // MakeTextual next or raise its own type's error. Extra args, such as the factory that date
  // leaves take, are forwarded unchanged.
  switch (operatorCode) {
    case ZdSearchEquals:
    case ZdSearchNotEquals: return std::make_unique<Equals>(std::forward<Args>(args)...);
    case ZdSearchLTEquals:
    case ZdSearchGreaterThan: return std::make_unique<LTEquals>(std::forward<Args>(args)...);
    case ZdSearchGTEquals:
    case ZdSearchLessThan: return std::make_unique<GTEquals>(std::forward<Args>(args)...);
    default: return nullptr;
  }
}

// The leaf of the class that tests "contains" (or its negation) or "begins with", made with args; null for any
// other operator.
template <class Contains, class Begins, class... Args>
std::unique_ptr<ZdSearchLeaf> MakeTextual(int operatorCode, Args&&... args) {
  // "Not contains" shares the "contains" class and is flipped by Negated; any other code,
  // including the ordered ones, gives null.
  switch (operatorCode) {
    case ZdSearchContains:
    case ZdSearchNotContains: return std::make_unique<Contains>(std::forward<Args>(args)...);
    case ZdSearchBeginsWith: return std::make_unique<Begins>(std::forward<Args>(args)...);
    default: return nullptr;
  }
}

// Both missing-value tests are checked before a type's own operators, so every field type routes
// them to CreateNull.
bool IsMissingTest(int operatorCode) {
  return operatorCode == ZdSearchIsMissing || operatorCode == ZdSearchIsNotMissing;
}
}  // namespace

// The null check must come before the dereference. An empty format also falls back to the default.
ZdSearchLeafFactory::ZdSearchLeafFactory(const char* dateFormat)
    : filter_(dateFormat && *dateFormat ? dateFormat : kDefaultDateFormat) {}

// The field's type letter is read from node's file by field number and selects the builder; 'N'
// and '$' share the double builder. Every builder returns the leaf already negated where needed
// and passed through MakeGeneralized.
ZdSearchLeaf* ZdSearchLeafFactory::Instantiate(int operatorCode, ZdRelateNode* node, int16_t field,
                                               const ZdSearchSingleValues& singles, const ZdSearchRangeValues& ranges,
                                               const ZdSearchFieldValues& fields) {
  return ZdTraced("Instantiate()", kFactoryClass, [&]() -> ZdSearchLeaf* {
    // Checked before node is dereferenced by GetFile.
    if (!node) ZdGenerateException("Invalid (null) parameter", kFactoryClass);
    const char type = node->GetFile()->FieldGetInfo(field)->GetType();
    switch (type) {
      case 'A': return CreateAlpha(operatorCode, node, field, singles, ranges, fields);
      case 'B': return CreateBLOB(operatorCode, node, field, singles, ranges, fields);
      case 'L': return CreateBoolean(operatorCode, node, field, singles, ranges, fields);
      case 'D': return CreateDate(operatorCode, node, field, singles, ranges, fields);
      case 'I': return CreateNumeric<int32_t>(operatorCode, node, field, singles, ranges, fields);
      case 'N':
      case '$': return CreateNumeric<double>(operatorCode, node, field, singles, ranges, fields);
      case 'S': return CreateNumeric<int16_t>(operatorCode, node, field, singles, ranges, fields);
      case 'W': return CreateNumeric<uint32_t>(operatorCode, node, field, singles, ranges, fields);
      case 'U': return CreateNumeric<uint16_t>(operatorCode, node, field, singles, ranges, fields);
      // Any letter not handled above is refused, and the letter is quoted in the message.
      default: ZdGenerateException("Unknown field type '%c'", kFactoryClass, type);
    }
  });
}

// Whatever the operator, the leaf is built as an "is missing" test and turned into "is not
// missing" only by Negated. The constructor ignores the values, and this leaf's generality is 0,
// so MakeGeneralized returns it unchanged.
ZdSearchLeaf* ZdSearchLeafFactory::CreateNull(int operatorCode, ZdRelateNode* node, int16_t field,
                                              const ZdSearchSingleValues& singles, const ZdSearchRangeValues& ranges,
                                              const ZdSearchFieldValues& fields) {
  return MakeGeneralized(Negated(
      std::make_unique<ZdSearchLeafNull>(node, field, ZdSearchIsMissing, singles, ranges, fields), operatorCode));
}

// All alpha tests compare without regard to case. Operators are tried in this order: missing
// tests, then ordered tests, then textual tests, with an exception if none applies.
ZdSearchLeaf* ZdSearchLeafFactory::CreateAlpha(int operatorCode, ZdRelateNode* node, int16_t field,
                                               const ZdSearchSingleValues& singles, const ZdSearchRangeValues& ranges,
                                               const ZdSearchFieldValues& fields) {
  return ZdTraced("CreateAlpha()", kFactoryClass, [&]() -> ZdSearchLeaf* {
    using Equals = ZdSearchLeafAlphaEquals<ZdAlphaCompareNoCase>;
    using LTEquals = ZdSearchLeafAlphaLTEquals<ZdAlphaCompareNoCase>;
    using GTEquals = ZdSearchLeafAlphaGTEquals<ZdAlphaCompareNoCase>;
    using Contains = ZdSearchLeafAlphaContains<ZdAlphaCompareNoCase>;
    using Begins = ZdSearchLeafAlphaBegins<ZdAlphaCompareNoCase>;
    if (IsMissingTest(operatorCode)) return CreateNull(operatorCode, node, field, singles, ranges, fields);
    std::unique_ptr<ZdSearchLeaf> leaf =
        MakeOrdered<Equals, LTEquals, GTEquals>(operatorCode, node, field, singles, ranges, fields);
    if (!leaf) leaf = MakeTextual<Contains, Begins>(operatorCode, node, field, singles, ranges, fields);
    if (!leaf) ZdGenerateException("Alpha fields do not support given operator", kFactoryClass);
    // Negated releases the leaf to a raw pointer, which MakeGeneralized either returns or deletes
    // and replaces.
    return MakeGeneralized(Negated(std::move(leaf), operatorCode));
  });
}

// Blob fields accept only textual and missing-value operators, so "=" or "<" on a blob is refused.
ZdSearchLeaf* ZdSearchLeafFactory::CreateBLOB(int operatorCode, ZdRelateNode* node, int16_t field,
                                              const ZdSearchSingleValues& singles, const ZdSearchRangeValues& ranges,
                                              const ZdSearchFieldValues& fields) {
  return ZdTraced("CreateBLOB()", kFactoryClass, [&]() -> ZdSearchLeaf* {
    using Contains = ZdSearchLeafMemoContains<ZdAlphaCompareNoCase>;
    using Begins = ZdSearchLeafMemoBegins<ZdAlphaCompareNoCase>;
    if (IsMissingTest(operatorCode)) return CreateNull(operatorCode, node, field, singles, ranges, fields);
    std::unique_ptr<ZdSearchLeaf> leaf =
        MakeTextual<Contains, Begins>(operatorCode, node, field, singles, ranges, fields);
    if (!leaf) ZdGenerateException("Blob fields do not support given operator", kFactoryClass);
    return MakeGeneralized(Negated(std::move(leaf), operatorCode));
  });
}

// Only equality and missing tests apply; "!=" is the equality leaf negated. For example, "!= yes"
// becomes "equals true" negated.
ZdSearchLeaf* ZdSearchLeafFactory::CreateBoolean(int operatorCode, ZdRelateNode* node, int16_t field,
                                                 const ZdSearchSingleValues& singles,
                                                 const ZdSearchRangeValues& ranges, const ZdSearchFieldValues& fields) {
  return ZdTraced("CreateBoolean()", kFactoryClass, [&]() -> ZdSearchLeaf* {
    switch (operatorCode) {
      case ZdSearchEquals:
      case ZdSearchNotEquals:
        return MakeGeneralized(
            Negated(std::make_unique<ZdSearchLeafBooleanEquals>(node, field, singles, ranges, fields), operatorCode));
      case ZdSearchIsMissing:
      case ZdSearchIsNotMissing: return CreateNull(operatorCode, node, field, singles, ranges, fields);
      default: ZdGenerateException("Boolean fields do not support given operator", kFactoryClass);
    }
  });
}

// Date leaves are the only family that takes the factory itself as an extra, final constructor
// argument.
ZdSearchLeaf* ZdSearchLeafFactory::CreateDate(int operatorCode, ZdRelateNode* node, int16_t field,
                                              const ZdSearchSingleValues& singles, const ZdSearchRangeValues& ranges,
                                              const ZdSearchFieldValues& fields) {
  return ZdTraced("CreateDate()", kFactoryClass, [&]() -> ZdSearchLeaf* {
    if (IsMissingTest(operatorCode)) return CreateNull(operatorCode, node, field, singles, ranges, fields);
    std::unique_ptr<ZdSearchLeaf> leaf =
        MakeOrdered<ZdSearchLeafDateEquals, ZdSearchLeafDateLTEquals, ZdSearchLeafDateGTEquals>(
            operatorCode, node, field, singles, ranges, fields, *this);
    if (!leaf) ZdGenerateException("Date fields do not support given operator", kFactoryClass);
    return MakeGeneralized(Negated(std::move(leaf), operatorCode));
  });
}

// T is the C++ type Instantiate chose from the type letter, for example int16_t for 'S' and
// uint32_t for 'W'.
template <class T>
ZdSearchLeaf* ZdSearchLeafFactory::CreateNumeric(int operatorCode, ZdRelateNode* node, int16_t field,
                                                 const ZdSearchSingleValues& singles,
                                                 const ZdSearchRangeValues& ranges, const ZdSearchFieldValues& fields) {
  return ZdTraced("CreateNumeric()", kFactoryClass, [&]() -> ZdSearchLeaf* {
    if (IsMissingTest(operatorCode)) return CreateNull(operatorCode, node, field, singles, ranges, fields);
    std::unique_ptr<ZdSearchLeaf> leaf =
        MakeOrdered<ZdSearchLeafNumericEquals<T>, ZdSearchLeafNumericLTEquals<T>, ZdSearchLeafNumericGTEquals<T>>(
            operatorCode, node, field, singles, ranges, fields);
    if (!leaf) ZdGenerateException("Numeric fields do not support given operator", kFactoryClass);
    return MakeGeneralized(Negated(std::move(leaf), operatorCode));
  });
}

// The generality value is handled as follows: 0 keeps the leaf; 1 gives a leaf that holds for
// every record, and 2 one that holds for none; either answer is flipped when the leaf is negated;
// any other value is refused. For example, a boolean leaf with values "yes" and "no" reports 1.
// Under "!=" it is negated, so holds is true != true, which is false, and a TautologyFalse is
// returned.
ZdSearchLeaf* ZdSearchLeafFactory::MakeGeneralized(ZdSearchLeaf* given) {
  return ZdTraced("MakeGeneralized()", kFactoryClass, [&]() -> ZdSearchLeaf* {
    // Taking ownership here means the given leaf is deleted on every path except the generality-0
    // return.
    std::unique_ptr<ZdSearchLeaf> leaf(given);
    const int generality = leaf->CheckLeafForGenerality();
    if (generality == 0) return leaf.release();
    if (generality != 1 && generality != 2)
      ZdGenerateException("Unknown generality type %d", kFactoryClass, generality);
    // The negation is spent in the choice: the constant leaf itself is not negated.
    const bool holds = (generality == 1) != leaf->GetNot();
    // Node, field and operator are copied before reset deletes the leaf. The constant leaf
    // therefore keeps the operator the leaf was built with, for example ZdSearchEquals for "!=".
    ZdRelateNode* node = leaf->GetRelateNode(0);
    const int16_t field = leaf->GetFieldNumber();
    const uint8_t operatorCode = leaf->GetOperator();
    leaf.reset();
    if (holds) return new ZdSearchLeafTautologyTrue(node, field, operatorCode);
    return new ZdSearchLeafTautologyFalse(node, field, operatorCode);
  });
}

// ------------------------------------------------------------------------------------- constant leaves

bool ZdSearchLeafConstant::ExecuteRapidSearch() {
  // No index is consulted. The answer is a copy of the whole to-check set when the test holds and
  // an empty set otherwise, and it is passed with false where the boolean leaf passes whether it
  // has field values. Returning true reports that the search was answered.
  return ZdTraced("ExecuteRapidSearch()", className_, [&] {
    AcceptIndexAnswer(holds_ ? ZdSet(GetToCheckSet()) : NewEmptySet(), false);
    return true;
  });
}

// The record is never read; only records still in the to-check set are decided, all the same way.
void ZdSearchLeafConstant::SingleRecordVerify(ZdFileRecord*, int32_t n) {
  ZdTraced("SingleRecordVerify()", className_, [&] {
    if (GetToCheckSet().GetIsInSet(n)) Decide(n, holds_);
  });
}

// The operator and the values are ignored, and the leaf always stores ZdSearchIsMissing.
ZdSearchLeafNull::ZdSearchLeafNull(ZdRelateNode* node, int16_t field, uint8_t, const ZdSearchSingleValues&,
                                   const ZdSearchRangeValues&, const ZdSearchFieldValues&)
    : ZdSearchLeaf(node, field, ZdSearchIsMissing) {}

// Reports exactly one value text, which is empty.
void ZdSearchLeafNull::GetSingleValues(ZdSearchValueTexts& values) {
  values.clear();
  values.emplace_back("");
}

// A blank field decides true; "is not missing" is obtained through Negate, not here.
void ZdSearchLeafNull::SingleRecordVerify(ZdFileRecord* record, int32_t n) {
  ZdTraced("SingleRecordVerify()", "ZdSearchLeafNull", [&] {
    if (GetToCheckSet().GetIsInSet(n)) Decide(n, record->GetIsBlank(GetFieldNumber()));
  });
}

// --------------------------------------------------------------------------------------------- boolean

ZdSearchLeafBooleanEquals::ZdSearchLeafBooleanEquals(ZdRelateNode* node, int16_t field,
                                                     const ZdSearchSingleValues& singles,
                                                     const ZdSearchRangeValues& ranges,
                                                     const ZdSearchFieldValues& fields)
    : ZdSearchLeaf(node, field, ZdSearchEquals) {
  // Range values are refused before any conversion. The single values are then reduced to one
  // truth value, and only after that are the field value types checked.
  ZdTraced("ZdSearchLeafBooleanEquals()", kBooleanClass, [&] {
    if (!ranges.empty()) ZdGenerateException("Range values make no sense for a BOOLEAN field.", kBooleanClass);
    ConvertArrayToSingleValue(singles);
    CopyFieldArray(fields);
  });
}

// The "1" test is exact, and the other two ignore case. Any other text is false: "YES" is true,
// but "0", "no" and " 1" are false.
bool ZdSearchLeafBooleanEquals::GetTruth(const char* text) {
  return std::strcmp(text, "1") == 0 || ZdAlphaCompareNoCase::Compare(text, "yes") == 0 ||
         ZdAlphaCompareNoCase::Compare(text, "true") == 0;
}

// For example, {"yes", "TRUE"} gives value_ true and singleValue_ true. {"1", "no"} stops at the
// second entry, leaving singleValue_ false, and value_ is then forced to true. With no singles
// both stay false, so only field values can match.
void ZdSearchLeafBooleanEquals::ConvertArrayToSingleValue(const ZdSearchSingleValues& singles) {
  ZdTraced("ConvertArrayToSingleValue()", kBooleanClass, [&] {
    value_ = false;
    singleValue_ = false;
    if (singles.empty()) return;
    value_ = GetTruth(singles[0]);
    singleValue_ = true;
    for (size_t i = 1; i < singles.size() && singleValue_; ++i)
      singleValue_ = GetTruth(singles[static_cast<int32_t>(i)]) == value_;
    // Values that disagree: every record equals one of them.
    if (!singleValue_) value_ = true;
  });
}

void ZdSearchLeafBooleanEquals::CopyFieldArray(const ZdSearchFieldValues& fields) {
  ZdTraced("CopyFieldArray()", kBooleanClass, [&] {
    // A field value is read as a truth value record by record; a type that does not convert is refused
    // here, before any record is read, so that the statement fails whichever leaves an index answers.
    const ZdFile& file = *GetFile();
    // Each field value's type letter must be one of "N$AISUWL". A date or blob field is not in
    // that list and is refused.
    for (const uint16_t field : fields) {
      const char type = file.FieldGetInfo(static_cast<int32_t>(field))->GetType();
      if (std::string_view("N$AISUWL").find(type) == std::string_view::npos)
        ZdGenerateException("Cannot convert field of type '%c' to a BOOLEAN", kBooleanClass, type);
    }
    fields_.assign(fields.begin(), fields.end());
  });
}

// Generality is 1 only when the constant values disagreed, meaning every boolean equals one of
// them. No values at all still gives 0, leaving matches to the field values.
char ZdSearchLeafBooleanEquals::CheckLeafForGenerality() {
  return ZdTraced("CheckLeafForGenerality()", kBooleanClass,
                  [&] { return static_cast<char>(value_ && !singleValue_ ? 1 : 0); });
}

bool ZdSearchLeafBooleanEquals::ExecuteRapidSearch() {
  return ZdTraced("ExecuteRapidSearch()", kBooleanClass, [&] {
    // With no index, or no agreeing single value, the method returns false and leaves every record
    // to SingleRecordVerify.
    if (GetIndexCount() == 0 || !singleValue_) return false;
    ZdIndex& index = *GetFile()->GetIndex(GetFieldNumber(), false);
    ZdSet found = NewEmptySet();
    // The index is searched for a single key byte, 1 for true and 0 for false, within the to-check
    // set.
    const unsigned char raw = value_ ? 1 : 0;
    index.MaskedSearch(&raw, nullptr, found, GetToCheckSet(), false);
    // The second argument is true exactly when field values exist, since the index cannot compare
    // the field with other fields.
    AcceptIndexAnswer(found, !fields_.empty());
    return true;
  });
}

void ZdSearchLeafBooleanEquals::SingleRecordVerify(ZdFileRecord* record, int32_t n) {
  ZdTraced("SingleRecordVerify()", kBooleanClass, [&] {
    if (!GetToCheckSet().GetIsInSet(n)) return;
    // A blank field is false, as the index keys it.
    const bool value = !record->GetIsBlank(GetFieldNumber()) && record->GetBoolean(GetFieldNumber());
    // The constant counts only when the values agreed and GetTestsConstants is true; failing that,
    // each field value is tried until one matches.
    bool match = singleValue_ && GetTestsConstants() && value == value_;
    for (size_t i = 0; i < fields_.size() && !match; ++i)
      match = value == record->GetFieldAsBoolean(fields_[static_cast<int32_t>(i)]);
    Decide(n, match);
  });
}

// A boolean leaf never has ranges.
void ZdSearchLeafBooleanEquals::GetRangeValues(ZdSearchRangeTexts& ranges) {
  ZdTraced("GetRangeValues()", kBooleanClass, [&] { ranges.clear(); });
}

// Exactly one word is reported. Disagreeing values give "true" and no values give "false".
void ZdSearchLeafBooleanEquals::GetSingleValues(ZdSearchValueTexts& values) {
  ZdTraced("GetSingleValues()", kBooleanClass, [&] {
    values.clear();
    values.emplace_back(value_ ? "true" : "false");
  });
}
