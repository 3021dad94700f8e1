// Date leaves: dates read once through the factory's date filter, index answers and record tests.
#include "ZdSearchLeafDate.h"

#include <cstring>
#include <string>

#include "ZdDate.h"
#include "ZdDateFilter.h"
#include "ZdField.h"
#include "ZdFile.h"
#include "ZdFileRecord.h"
#include "ZdIndex.h"
#include "ZdSearchLeafFactory.h"

namespace {
// The class names that these leaves give ZdTraced and AddCallpath, so call paths and messages name
// the leaf that failed; the bound leaves report kDateClass from GetRangeValues and
// GetSingleValues.
constexpr char kDateClass[] = "ZdSearchLeafDate";
constexpr char kEqualsClass[] = "ZdSearchLeafDateEquals";
constexpr char kLTEqualsClass[] = "ZdSearchLeafDateLTEquals";
constexpr char kGTEqualsClass[] = "ZdSearchLeafDateGTEquals";
// The key under which an index keeps blank dates (and the date 00000101).
constexpr char kBlankDateKey[] = "00000101";
// The lowest and highest 8-digit keys, used as the open ends of the "<=" and ">=" index searches;
// kFirstKey also seeds a date before the filter writes it.
constexpr char kFirstKey[] = "00000000";
constexpr char kLastKey[] = "99999999";

// Dates are 8-digit texts, so strcmp orders them as dates; the empty text of a blank field sorts
// before every date.
int CompareDates(const char* a, const char* b) { return std::strcmp(a, b); }
}  // namespace

// ------------------------------------------------------------------------------------------------- base

ZdSearchLeafDate::ZdSearchLeafDate(ZdRelateNode* node, int16_t field, uint8_t operatorCode,
                                   const ZdSearchFieldValues& fields)
    : ZdSearchLeaf(node, field, operatorCode) {
  // Every date leaf keeps the field values; the equality, generality and record tests read
  // fields_.
  fields_.assign(fields.begin(), fields.end());
}

ZdSearchDate ZdSearchLeafDate::ReadValue(const ZdDateFilter& filter, const char* text, const char* className) {
  // The filter leaves a date unchanged for an empty text: such a value would stand for whatever was there.
  if (!text || !*text)
    ZdGenerateException("An empty date cannot be searched for; #Missing# finds blank dates.", className);
  // The date starts as kFirstKey, so any of the 8 characters the filter does not write are zeros,
  // not leftover bytes.
  ZdSearchDate date{};
  std::memcpy(date.data(), kFirstKey, 8);
  try {
    filter.UnfilterValue(date.data(), text);
  } catch (ZdException& e) {
    // The filter names the part of the text it could not read ("" when the text ended early); the user wrote
    // the whole value, and needs the form the dates are written in.
    const std::string detail = e.GetErrorMessage();
    // The default numeric format is shown to the user as YYYYMMDD; any other format is shown as
    // the filter holds it.
    const char* form = std::strcmp(filter.GetFormat(), "%04y%02m%02d") == 0 ? "YYYYMMDD" : filter.GetFormat();
    e.SetErrorMessage("\"%s\" is not a date of the form %s: %s", text, form, detail.c_str());
    // Rethrows the same exception object, now carrying the rewritten message, so callers can still
    // add their call paths.
    throw;
  }
  // The filter fills only the 8 digits; the ninth byte ends the text so that strcmp and data() can
  // use it.
  date[8] = '\0';
  return date;
}

void ZdSearchLeafDate::RecordDate(const ZdFileRecord& record, int16_t field, ZdSearchDate& out) {
  // A blank field yields the empty text. In "<=" a blank own date then matches any bound, since it
  // compares below it, and in ">=" it never matches.
  if (record.GetIsBlank(field)) {
    out[0] = '\0';
    return;
  }
  ZdDate date;
  record.GetDate(field, date);
  std::memcpy(out.data(), date.GetString(), 8);
  out[8] = '\0';
}

void ZdSearchLeafDate::Search(ZdIndex& index, ZdSet& found, const char* low, const char* high) {
  // Searches only among the records still to check (GetToCheckSet is the mask) and adds the hits
  // to found.
  index.MaskedSearch(low, high, found, GetToCheckSet(), false);
}

void ZdSearchLeafDate::AcceptDateIndexAnswer(ZdIndex& index, ZdSet& found) {
  // Collects the records still to check whose key is kBlankDateKey: both blank dates and the real
  // date with that key.
  ZdSet shared = NewEmptySet();
  Search(index, shared, kBlankDateKey, nullptr);
  // No record shares that key, so the index answer stands unchanged.
  if (shared.GetAllRecordsClear()) {
    AcceptIndexAnswer(found, !fields_.empty());
    return;
  }
  // Those records are taken out of the index answer, because a blank and a real date look the same
  // to the index; only SingleRecordVerify can tell them apart.
  found.RemoveSet(shared);
  AcceptIndexAnswer(found, true);
  // With no field values, only the shared records are left to check; with field values, the
  // records already on the check list stay on it for the field comparisons.
  if (fields_.empty()) GetToCheckSet().AndSet(shared);
  ReopenConstants();
}

// ----------------------------------------------------------------------------------------------- equals

ZdSearchLeafDateEquals::ZdSearchLeafDateEquals(ZdRelateNode* node, int16_t field, const ZdSearchSingleValues& singles,
                                               const ZdSearchRangeValues& ranges, const ZdSearchFieldValues& fields,
                                               const ZdSearchLeafFactory& factory) try
    : ZdSearchLeafDate(node, field, ZdSearchEquals, fields) {
  // Values are read and checked before any search runs; a bad value or a non-date field value
  // throws here.
  LoadArrays(singles, ranges, fields, factory);
  CheckFieldValues();
} catch (ZdException& e) {
  // The end of a constructor's function-try-block handler rethrows by rule, so the exception
  // leaves with this constructor added to its call path.
  e.AddCallpath("ZdSearchLeafDateEquals()", kEqualsClass, nullptr);
}

void ZdSearchLeafDateEquals::LoadArrays(const ZdSearchSingleValues& singles, const ZdSearchRangeValues& ranges,
                                        const ZdSearchFieldValues&, const ZdSearchLeafFactory& factory) {
  ZdTraced("LoadArrays()", kEqualsClass, [&] {
    // Ranges come as low, high pairs; an odd count would leave one bound without its partner.
    if (ranges.size() % 2 != 0) ZdGenerateException("Odd number of elements in range list.", kEqualsClass);
    dates_.clear();
    dates_.reserve(singles.size() + ranges.size());
    for (const char* text : singles) dates_.push_back(ReadValue(factory.GetDateFilter(), text, kEqualsClass));
    for (const char* text : ranges) dates_.push_back(ReadValue(factory.GetDateFilter(), text, kEqualsClass));
    // rangeCount_ counts bound texts, not pairs: 2 ranges give 4, and the range loops step by 2
    // from singleCount_.
    singleCount_ = static_cast<int32_t>(singles.size());
    rangeCount_ = static_cast<int32_t>(ranges.size());
  });
}

void ZdSearchLeafDateEquals::CheckFieldValues() {
  ZdTraced("CheckFieldValues()", kEqualsClass, [&] {
    // Each field value must be a Date field, so both sides of a comparison are 8-digit texts or
    // blank.
    for (int16_t field : fields_)
      if (GetFile()->FieldGetInfo(field)->GetType() != 'D')
        ZdGenerateException("DATEs can only be compared with other DATEs", kEqualsClass);
  });
}

char ZdSearchLeafDateEquals::CheckLeafForGenerality() {
  return ZdTraced("CheckLeafForGenerality()", kEqualsClass,
                  [&] { return static_cast<char>(Contains(fields_, GetFieldNumber()) ? 1 : 0); });
}

bool ZdSearchLeafDateEquals::ExecuteRapidSearch() {
  return ZdTraced("ExecuteRapidSearch()", kEqualsClass, [&] {
    // Without an index, or with only field values, the index cannot answer, so the record tests
    // must.
    if (GetIndexCount() == 0 || dates_.empty()) return false;
    ZdIndex& index = *GetFile()->GetIndex(GetFieldNumber(), false);
    ZdSet found = NewEmptySet();
    // Each single value is an exact key search (high is null); the hits of every value collect in
    // found.
    for (int32_t i = 0; i < singleCount_; ++i) Search(index, found, dates_[static_cast<size_t>(i)].data(), nullptr);
    // A range whose high date sorts before its low date finds nothing.
    for (int32_t i = singleCount_; i + 1 < singleCount_ + rangeCount_; i += 2)
      Search(index, found, dates_[static_cast<size_t>(i)].data(), dates_[static_cast<size_t>(i + 1)].data());
    AcceptDateIndexAnswer(index, found);
    return true;
  });
}

void ZdSearchLeafDateEquals::SingleRecordVerify(ZdFileRecord* record, int32_t n) {
  ZdTraced("SingleRecordVerify()", kEqualsClass, [&] {
    // Records the index has already decided are not tested again.
    if (!GetToCheckSet().GetIsInSet(n)) return;
    RecordDate(*record, GetFieldNumber(), own_);
    bool match = false;
    // The constant values are compared only while GetTestsConstants allows it; the field values
    // below are always compared.
    if (GetTestsConstants()) {
      for (int32_t i = 0; i < singleCount_ && !match; ++i)
        match = CompareDates(own_.data(), dates_[static_cast<size_t>(i)].data()) == 0;
      // Both ends of a range are inclusive; with low after high the two tests cannot both hold.
      for (int32_t i = singleCount_; i + 1 < singleCount_ + rangeCount_ && !match; i += 2)
        match = CompareDates(dates_[static_cast<size_t>(i)].data(), own_.data()) <= 0 &&
                CompareDates(own_.data(), dates_[static_cast<size_t>(i + 1)].data()) <= 0;
    }
    for (size_t i = 0; i < fields_.size() && !match; ++i) {
      // A blank own date matches a blank field value, because both are the empty text.
      RecordDate(*record, fields_[static_cast<int32_t>(i)], other_);
      match = CompareDates(own_.data(), other_.data()) == 0;
    }
    Decide(n, match);
  });
}

void ZdSearchLeafDateEquals::GetRangeValues(ZdSearchRangeTexts& ranges) {
  ZdTraced("GetRangeValues()", kEqualsClass, [&] {
    ranges.clear();
    // Hands out the pairs in the order they were given, as the filter has read them.
    for (int32_t i = singleCount_; i + 1 < singleCount_ + rangeCount_; i += 2)
      ranges.emplace_back(dates_[static_cast<size_t>(i)].data(), dates_[static_cast<size_t>(i + 1)].data());
  });
}

void ZdSearchLeafDateEquals::GetSingleValues(ZdSearchValueTexts& values) {
  ZdTraced("GetSingleValues()", kEqualsClass, [&] {
    values.clear();
    for (int32_t i = 0; i < singleCount_; ++i) values.emplace_back(dates_[static_cast<size_t>(i)].data());
  });
}

// ----------------------------------------------------------------------------------------------- bounds

ZdSearchLeafDateBound::ZdSearchLeafDateBound(ZdRelateNode* node, int16_t field, uint8_t operatorCode,
                                             const ZdSearchSingleValues& singles, const ZdSearchRangeValues& ranges,
                                             const ZdSearchFieldValues& fields, const ZdSearchLeafFactory& factory,
                                             const char* className)
    : ZdSearchLeafDate(node, field, operatorCode, fields) {
  // The bound is reduced first, then the field values are copied and checked, so an unreadable
  // value throws before the fields are looked at.
  ReduceArraysToSingleValue(singles, ranges, factory, className);
  CopyFields(fields, className);
  CheckFieldValues(className);
}

void ZdSearchLeafDateBound::ReduceArraysToSingleValue(const ZdSearchSingleValues& singles,
                                                      const ZdSearchRangeValues& ranges,
                                                      const ZdSearchLeafFactory& factory, const char* className) {
  ZdTraced("ReduceArraysToSingleValue()", className, [&] {
    // With no values the bound stays the empty text; BoundRapidSearch then declines and
    // BoundVerify skips the bound.
    bound_[0] = '\0';
    // Every value must hold for a record found: "<=" keeps the earliest date, ">=" the latest.
    const bool earliest = GetOperator() == ZdSearchLTEquals;
    bool first = true;
    // Range bounds count as further values; singles and ranges are read through one loop.
    for (const ZdSearchRangeValues* list : {static_cast<const ZdSearchRangeValues*>(&singles), &ranges})
      for (const char* text : *list) {
        const ZdSearchDate date = ReadValue(factory.GetDateFilter(), text, className);
        const int c = CompareDates(date.data(), bound_.data());
        // The first value is always kept; a later one replaces it only when strictly earlier
        // ("<=") or later (">="), so of equal values the first is kept.
        if (first || (earliest ? c < 0 : c > 0)) bound_ = date;
        first = false;
      }
    // Only the kept bound is checked for validity, and only when at least one value was given.
    if (!first && !ZdIsValidDate(bound_.data()))
      ZdGenerateException("\"%s\" is not a valid date!", className, bound_.data());
  });
}

void ZdSearchLeafDateBound::CopyFields(const ZdSearchFieldValues& fields, const char* className) {
  ZdTraced("CopyFields()", className, [&] { fields_.assign(fields.begin(), fields.end()); });
}

void ZdSearchLeafDateBound::CheckFieldValues(const char* className) {
  ZdTraced("CheckFieldValues()", className, [&] {
    for (int16_t field : fields_) {
      const ZdField& info = *GetFile()->FieldGetInfo(field);
      if (info.GetType() != 'D')
        ZdGenerateException("Only DATE fields are allowed; \"%s\" is not a date field", className, info.GetName());
    }
  });
}

void ZdSearchLeafDateBound::GetRangeValues(ZdSearchRangeTexts& ranges) {
  ZdTraced("GetRangeValues()", kDateClass, [&] { ranges.clear(); });
}

void ZdSearchLeafDateBound::GetSingleValues(ZdSearchValueTexts& values) {
  ZdTraced("GetSingleValues()", kDateClass, [&] {
    // Fills slot 0, adding it when the list is empty; the empty text stands for no bound.
    if (values.empty()) values.emplace_back();
    values[0] = bound_.data();
  });
}

bool ZdSearchLeafDateBound::BoundRapidSearch() {
  // No index or no bound: the field values are left to the record tests.
  if (GetIndexCount() == 0 || bound_[0] == '\0') return false;
  ZdIndex& index = *GetFile()->GetIndex(GetFieldNumber(), false);
  ZdSet found = NewEmptySet();
  // "<=" covers kFirstKey up to the bound and ">=" covers the bound up to kLastKey, both
  // inclusive; AcceptDateIndexAnswer then sends the blank key's records on to the record test.
  if (GetOperator() == ZdSearchLTEquals)
    Search(index, found, kFirstKey, bound_.data());
  else
    Search(index, found, bound_.data(), kLastKey);
  AcceptDateIndexAnswer(index, found);
  return true;
}

void ZdSearchLeafDateBound::BoundVerify(const ZdFileRecord& record, int32_t n) {
  if (!GetToCheckSet().GetIsInSet(n)) return;
  RecordDate(record, GetFieldNumber(), own_);
  const bool upper = GetOperator() == ZdSearchLTEquals;
  auto within = [&](const char* bound) {
    const int c = CompareDates(own_.data(), bound);
    return upper ? c <= 0 : c >= 0;
  };
  // The bound counts only when it exists and the constants are still tested; the field values are
  // tried after it.
  bool match = bound_[0] != '\0' && GetTestsConstants() && within(bound_.data());
  for (size_t i = 0; i < fields_.size() && !match; ++i) {
    RecordDate(record, fields_[static_cast<int32_t>(i)], other_);
    // For ">=" a blank field value is the empty text, and every own date compares at or after it,
    // so such a record matches.
    match = within(other_.data());
  }
  Decide(n, match);
}

ZdSearchLeafDateLTEquals::ZdSearchLeafDateLTEquals(ZdRelateNode* node, int16_t field,
                                                   const ZdSearchSingleValues& singles,
                                                   const ZdSearchRangeValues& ranges,
                                                   const ZdSearchFieldValues& fields,
                                                   const ZdSearchLeafFactory& factory) try
    : ZdSearchLeafDateBound(node, field, ZdSearchLTEquals, singles, ranges, fields, factory, kLTEqualsClass) {
} catch (ZdException& e) {
  // As for the equality leaf, the handler's end rethrows with this constructor on the call path.
  e.AddCallpath("ZdSearchLeafDateLTEquals()", kLTEqualsClass, nullptr);
}

char ZdSearchLeafDateLTEquals::CheckLeafForGenerality() {
  return ZdTraced("CheckLeafForGenerality()", kLTEqualsClass, [&] {
    // No 8-digit date sorts after 99991231 and a blank sorts before all of them, so a bound at or
    // after it holds for every record.
    return static_cast<char>(bound_[0] != '\0' && CompareDates(bound_.data(), "99991231") >= 0 ? 1 : 0);
  });
}

bool ZdSearchLeafDateLTEquals::ExecuteRapidSearch() {
  // The direction comes from GetOperator inside BoundRapidSearch, so "<=" and ">=" share one
  // search.
  return ZdTraced("ExecuteRapidSearch()", kLTEqualsClass, [&] { return BoundRapidSearch(); });
}

void ZdSearchLeafDateLTEquals::SingleRecordVerify(ZdFileRecord* record, int32_t n) {
  ZdTraced("SingleRecordVerify()", kLTEqualsClass, [&] { BoundVerify(*record, n); });
}

ZdSearchLeafDateGTEquals::ZdSearchLeafDateGTEquals(ZdRelateNode* node, int16_t field,
                                                   const ZdSearchSingleValues& singles,
                                                   const ZdSearchRangeValues& ranges,
                                                   const ZdSearchFieldValues& fields,
                                                   const ZdSearchLeafFactory& factory) try
    : ZdSearchLeafDateBound(node, field, ZdSearchGTEquals, singles, ranges, fields, factory, kGTEqualsClass) {
} catch (ZdException& e) {
  e.AddCallpath("ZdSearchLeafDateGTEquals()", kGTEqualsClass, nullptr);
}

char ZdSearchLeafDateGTEquals::CheckLeafForGenerality() {
  // A blank date sorts before every date, so no bound holds for every record.
  return ZdTraced("CheckLeafForGenerality()", kGTEqualsClass, [&] { return static_cast<char>(0); });
}

bool ZdSearchLeafDateGTEquals::ExecuteRapidSearch() {
  return ZdTraced("ExecuteRapidSearch()", kGTEqualsClass, [&] { return BoundRapidSearch(); });
}

void ZdSearchLeafDateGTEquals::SingleRecordVerify(ZdFileRecord* record, int32_t n) {
  // Shares BoundVerify with "<="; c >= 0 is chosen there because the operator is ZdSearchGTEquals.
  ZdTraced("SingleRecordVerify()", kGTEqualsClass, [&] { BoundVerify(*record, n); });
}
