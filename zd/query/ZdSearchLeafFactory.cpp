// The leaf factory, the constant leaves, the missing-value leaf and the boolean equality leaf.
#include "ZdSearchLeafFactory.h"

#include <cstring>
#include <memory>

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
constexpr char kFactoryClass[] = "ZdSearchLeafFactory";
constexpr char kBooleanClass[] = "ZdSearchLeafBooleanEquals";
constexpr char kDefaultDateFormat[] = "%04y%02m%02d";

// The leaf made, negated when the operator asks for the negation of its test.
ZdSearchLeaf* Negated(std::unique_ptr<ZdSearchLeaf> leaf, bool negate) {
  if (negate) leaf->Negate();
  return leaf.release();
}
}  // namespace

ZdSearchLeafFactory::ZdSearchLeafFactory(const char* dateFormat)
    : filter_(dateFormat && *dateFormat ? dateFormat : kDefaultDateFormat) {}

ZdSearchLeaf* ZdSearchLeafFactory::Instantiate(int operatorCode, ZdRelateNode* node, int16_t field,
                                               const ZdSearchSingleValues& singles, const ZdSearchRangeValues& ranges,
                                               const ZdSearchFieldValues& fields) {
  return ZdTraced("Instantiate()", kFactoryClass, [&]() -> ZdSearchLeaf* {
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
      default: ZdGenerateException("Unknown field type '%c'", kFactoryClass, type);
    }
  });
}

ZdSearchLeaf* ZdSearchLeafFactory::CreateNull(int operatorCode, ZdRelateNode* node, int16_t field,
                                              const ZdSearchSingleValues& singles, const ZdSearchRangeValues& ranges,
                                              const ZdSearchFieldValues& fields) {
  return MakeGeneralized(Negated(
      std::make_unique<ZdSearchLeafNull>(node, field, ZdSearchIsMissing, singles, ranges, fields),
      operatorCode == ZdSearchIsNotMissing));
}

ZdSearchLeaf* ZdSearchLeafFactory::CreateAlpha(int operatorCode, ZdRelateNode* node, int16_t field,
                                               const ZdSearchSingleValues& singles, const ZdSearchRangeValues& ranges,
                                               const ZdSearchFieldValues& fields) {
  return ZdTraced("CreateAlpha()", kFactoryClass, [&]() -> ZdSearchLeaf* {
    using Equals = ZdSearchLeafAlphaEquals<ZdAlphaCompareNoCase>;
    using LTEquals = ZdSearchLeafAlphaLTEquals<ZdAlphaCompareNoCase>;
    using GTEquals = ZdSearchLeafAlphaGTEquals<ZdAlphaCompareNoCase>;
    using Contains = ZdSearchLeafAlphaContains<ZdAlphaCompareNoCase>;
    using Begins = ZdSearchLeafAlphaBegins<ZdAlphaCompareNoCase>;
    std::unique_ptr<ZdSearchLeaf> leaf;
    switch (operatorCode) {
      case ZdSearchEquals:
      case ZdSearchNotEquals: leaf = std::make_unique<Equals>(node, field, singles, ranges, fields); break;
      case ZdSearchLTEquals:
      case ZdSearchGreaterThan: leaf = std::make_unique<LTEquals>(node, field, singles, ranges, fields); break;
      case ZdSearchGTEquals:
      case ZdSearchLessThan: leaf = std::make_unique<GTEquals>(node, field, singles, ranges, fields); break;
      case ZdSearchContains:
      case ZdSearchNotContains: leaf = std::make_unique<Contains>(node, field, singles, ranges, fields); break;
      case ZdSearchBeginsWith: leaf = std::make_unique<Begins>(node, field, singles, ranges, fields); break;
      case ZdSearchIsMissing:
      case ZdSearchIsNotMissing: return CreateNull(operatorCode, node, field, singles, ranges, fields);
      default: ZdGenerateException("Alpha fields do not support given operator", kFactoryClass);
    }
    const bool negate = operatorCode == ZdSearchNotEquals || operatorCode == ZdSearchGreaterThan ||
                        operatorCode == ZdSearchLessThan || operatorCode == ZdSearchNotContains;
    return MakeGeneralized(Negated(std::move(leaf), negate));
  });
}

ZdSearchLeaf* ZdSearchLeafFactory::CreateBLOB(int operatorCode, ZdRelateNode* node, int16_t field,
                                              const ZdSearchSingleValues& singles, const ZdSearchRangeValues& ranges,
                                              const ZdSearchFieldValues& fields) {
  return ZdTraced("CreateBLOB()", kFactoryClass, [&]() -> ZdSearchLeaf* {
    using Contains = ZdSearchLeafMemoContains<ZdAlphaCompareNoCase>;
    using Begins = ZdSearchLeafMemoBegins<ZdAlphaCompareNoCase>;
    std::unique_ptr<ZdSearchLeaf> leaf;
    switch (operatorCode) {
      case ZdSearchContains:
      case ZdSearchNotContains: leaf = std::make_unique<Contains>(node, field, singles, ranges, fields); break;
      case ZdSearchBeginsWith: leaf = std::make_unique<Begins>(node, field, singles, ranges, fields); break;
      case ZdSearchIsMissing:
      case ZdSearchIsNotMissing: return CreateNull(operatorCode, node, field, singles, ranges, fields);
      default: ZdGenerateException("Blob fields do not support given operator", kFactoryClass);
    }
    return MakeGeneralized(Negated(std::move(leaf), operatorCode == ZdSearchNotContains));
  });
}

ZdSearchLeaf* ZdSearchLeafFactory::CreateBoolean(int operatorCode, ZdRelateNode* node, int16_t field,
                                                 const ZdSearchSingleValues& singles,
                                                 const ZdSearchRangeValues& ranges, const ZdSearchFieldValues& fields) {
  return ZdTraced("CreateBoolean()", kFactoryClass, [&]() -> ZdSearchLeaf* {
    switch (operatorCode) {
      case ZdSearchEquals:
      case ZdSearchNotEquals:
        return MakeGeneralized(Negated(std::make_unique<ZdSearchLeafBooleanEquals>(node, field, singles, ranges, fields),
                                       operatorCode == ZdSearchNotEquals));
      case ZdSearchIsMissing:
      case ZdSearchIsNotMissing: return CreateNull(operatorCode, node, field, singles, ranges, fields);
      default: ZdGenerateException("Boolean fields do not support given operator", kFactoryClass);
    }
  });
}

ZdSearchLeaf* ZdSearchLeafFactory::CreateDate(int operatorCode, ZdRelateNode* node, int16_t field,
                                              const ZdSearchSingleValues& singles, const ZdSearchRangeValues& ranges,
                                              const ZdSearchFieldValues& fields) {
  return ZdTraced("CreateDate()", kFactoryClass, [&]() -> ZdSearchLeaf* {
    std::unique_ptr<ZdSearchLeaf> leaf;
    switch (operatorCode) {
      case ZdSearchEquals:
      case ZdSearchNotEquals:
        leaf = std::make_unique<ZdSearchLeafDateEquals>(node, field, singles, ranges, fields, *this);
        break;
      case ZdSearchLTEquals:
      case ZdSearchGreaterThan:
        leaf = std::make_unique<ZdSearchLeafDateLTEquals>(node, field, singles, ranges, fields, *this);
        break;
      case ZdSearchGTEquals:
      case ZdSearchLessThan:
        leaf = std::make_unique<ZdSearchLeafDateGTEquals>(node, field, singles, ranges, fields, *this);
        break;
      case ZdSearchIsMissing:
      case ZdSearchIsNotMissing: return CreateNull(operatorCode, node, field, singles, ranges, fields);
      default: ZdGenerateException("Date fields do not support given operator", kFactoryClass);
    }
    const bool negate = operatorCode == ZdSearchNotEquals || operatorCode == ZdSearchGreaterThan ||
                        operatorCode == ZdSearchLessThan;
    return MakeGeneralized(Negated(std::move(leaf), negate));
  });
}

template <class T>
ZdSearchLeaf* ZdSearchLeafFactory::CreateNumeric(int operatorCode, ZdRelateNode* node, int16_t field,
                                                 const ZdSearchSingleValues& singles,
                                                 const ZdSearchRangeValues& ranges, const ZdSearchFieldValues& fields) {
  return ZdTraced("CreateNumeric()", kFactoryClass, [&]() -> ZdSearchLeaf* {
    std::unique_ptr<ZdSearchLeaf> leaf;
    switch (operatorCode) {
      case ZdSearchEquals:
      case ZdSearchNotEquals:
        leaf = std::make_unique<ZdSearchLeafNumericEquals<T>>(node, field, singles, ranges, fields);
        break;
      case ZdSearchLTEquals:
      case ZdSearchGreaterThan:
        leaf = std::make_unique<ZdSearchLeafNumericLTEquals<T>>(node, field, singles, ranges, fields);
        break;
      case ZdSearchGTEquals:
      case ZdSearchLessThan:
        leaf = std::make_unique<ZdSearchLeafNumericGTEquals<T>>(node, field, singles, ranges, fields);
        break;
      case ZdSearchIsMissing:
      case ZdSearchIsNotMissing: return CreateNull(operatorCode, node, field, singles, ranges, fields);
      default: ZdGenerateException("Numeric fields do not support given operator", kFactoryClass);
    }
    const bool negate = operatorCode == ZdSearchNotEquals || operatorCode == ZdSearchGreaterThan ||
                        operatorCode == ZdSearchLessThan;
    return MakeGeneralized(Negated(std::move(leaf), negate));
  });
}

ZdSearchLeaf* ZdSearchLeafFactory::MakeGeneralized(ZdSearchLeaf* given) {
  return ZdTraced("MakeGeneralized()", kFactoryClass, [&]() -> ZdSearchLeaf* {
    std::unique_ptr<ZdSearchLeaf> leaf(given);
    const int generality = leaf->CheckLeafForGenerality();
    if (generality == 0) return leaf.release();
    if (generality != 1 && generality != 2)
      ZdGenerateException("Unknown generality type %d", kFactoryClass, generality);
    // The negation is spent in the choice: the constant leaf itself is not negated.
    const bool holds = (generality == 1) != leaf->GetNot();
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
  return ZdTraced("ExecuteRapidSearch()", className_, [&] {
    AcceptIndexAnswer(holds_ ? ZdSet(GetToCheckSet()) : NewEmptySet(), false);
    return true;
  });
}

void ZdSearchLeafConstant::SingleRecordVerify(ZdFileRecord*, int32_t n) {
  ZdTraced("SingleRecordVerify()", className_, [&] {
    if (GetToCheckSet().GetIsInSet(n)) Decide(n, holds_);
  });
}

ZdSearchLeafNull::ZdSearchLeafNull(ZdRelateNode* node, int16_t field, uint8_t, const ZdSearchSingleValues&,
                                   const ZdSearchRangeValues&, const ZdSearchFieldValues&)
    : ZdSearchLeaf(node, field, ZdSearchIsMissing) {}

void ZdSearchLeafNull::GetSingleValues(ZdSearchValueTexts& values) {
  values.clear();
  values.emplace_back("");
}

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
  ZdTraced("ZdSearchLeafBooleanEquals()", kBooleanClass, [&] {
    if (!ranges.empty()) ZdGenerateException("Range values make no sense for a BOOLEAN field.", kBooleanClass);
    ConvertArrayToSingleValue(singles);
    CopyFieldArray(fields);
  });
}

bool ZdSearchLeafBooleanEquals::GetTruth(const char* text) {
  return std::strcmp(text, "1") == 0 || ZdAlphaCompareNoCase::Compare(text, "yes") == 0 ||
         ZdAlphaCompareNoCase::Compare(text, "true") == 0;
}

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
  ZdTraced("CopyFieldArray()", kBooleanClass, [&] { fields_.assign(fields.begin(), fields.end()); });
}

char ZdSearchLeafBooleanEquals::CheckLeafForGenerality() {
  return ZdTraced("CheckLeafForGenerality()", kBooleanClass,
                  [&] { return static_cast<char>(value_ && !singleValue_ ? 1 : 0); });
}

bool ZdSearchLeafBooleanEquals::ExecuteRapidSearch() {
  return ZdTraced("ExecuteRapidSearch()", kBooleanClass, [&] {
    if (GetIndexCount() == 0 || !singleValue_) return false;
    ZdIndex& index = *GetFile()->GetIndex(GetFieldNumber(), false);
    ZdSet found = NewEmptySet();
    const unsigned char raw = value_ ? 1 : 0;
    index.MaskedSearch(&raw, nullptr, found, GetToCheckSet(), false);
    AcceptIndexAnswer(found, !fields_.empty());
    return true;
  });
}

void ZdSearchLeafBooleanEquals::SingleRecordVerify(ZdFileRecord* record, int32_t n) {
  ZdTraced("SingleRecordVerify()", kBooleanClass, [&] {
    if (!GetToCheckSet().GetIsInSet(n)) return;
    // A blank field is false, as the index keys it.
    const bool value = !record->GetIsBlank(GetFieldNumber()) && record->GetBoolean(GetFieldNumber());
    bool match = singleValue_ && GetTestsConstants() && value == value_;
    for (size_t i = 0; i < fields_.size() && !match; ++i)
      match = value == record->GetFieldAsBoolean(fields_[static_cast<int32_t>(i)]);
    Decide(n, match);
  });
}

void ZdSearchLeafBooleanEquals::GetRangeValues(ZdSearchRangeTexts& ranges) {
  ZdTraced("GetRangeValues()", kBooleanClass, [&] { ranges.clear(); });
}

void ZdSearchLeafBooleanEquals::GetSingleValues(ZdSearchValueTexts& values) {
  ZdTraced("GetSingleValues()", kBooleanClass, [&] {
    values.clear();
    values.emplace_back(value_ ? "true" : "false");
  });
}
