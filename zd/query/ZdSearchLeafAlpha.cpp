// Text leaves: construction, index answers through the case-insensitive key order, and record tests.
#include "ZdSearchLeafAlpha.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "ZdField.h"
#include "ZdFile.h"
#include "ZdFileRecord.h"
#include "ZdIndex.h"

namespace {
// Class names passed with each method label to ZdTraced, to ZdGenerateException and to
// AddCallpath, one per leaf kind.
constexpr char kAlphaClass[] = "ZdSearchLeafAlpha";
constexpr char kEqualsClass[] = "ZdSearchLeafAlphaEquals";
constexpr char kBeginsClass[] = "ZdSearchLeafAlphaBegins";
constexpr char kContainsClass[] = "ZdSearchLeafAlphaContains";
constexpr char kLTEqualsClass[] = "ZdSearchLeafAlphaLTEquals";
constexpr char kGTEqualsClass[] = "ZdSearchLeafAlphaGTEquals";

// Index searches of text values. A text key holds at most the field's length L of characters (a longer value
// is cut to L when it is made a key), and the case-insensitive order folds ASCII letters only, as
// ZdAlphaCompareNoCase does; these searches find exactly the records that a test of each record finds.
class AlphaIndex {
public:
  // L is the index's key length less one, the byte that ends a key, so an index whose key length
  // is 11 gives L = 10 characters. mask_ limits every search to the records still to check, and
  // each search adds its records to found_.
  AlphaIndex(ZdIndex& index, const ZdSet& mask, ZdSet& found)
      : index_(index), mask_(mask), found_(found), length_(index.GetKeyLength() - 1u) {}

  // Keys equal to value.
  void Exact(const char* value) {
    // No key is longer than L characters, so a longer value equals none.
    if (std::strlen(value) > length_) return;
    // A null high bound asks MaskedSearch for the keys equal to value alone.
    index_.MaskedSearch(value, nullptr, found_, mask_, true);
  }

  // Keys from low through high (both included).
  void Range(const char* low, const char* high) {
    // A low that sorts after high under the case-insensitive order, as in "m" to "c", selects
    // nothing, so found_ is left as it is.
    if (ZdAlphaCompareNoCase::Compare(low, high) > 0) return;
    // part has as many records as found_, so the correction below can be removed from it before it
    // is merged.
    ZdSet part(found_.GetNumRecords());
    index_.MaskedSearch(low, high, part, mask_, true);
    // A low value longer than L is searched as its first L characters: the keys equal to those sort before
    // the value itself and are no answer. (A high value cut to L loses no key: keys have at most L.)
    if (std::strlen(low) > length_) {
      ZdSet cut(found_.GetNumRecords());
      index_.MaskedSearch(low, nullptr, cut, mask_, true);
      part.RemoveSet(cut);
    }
    found_.OrSet(part);
  }

  // Keys from low to the last key.
  void From(const char* low) { Range(low, Highest().c_str()); }

  // Keys that begin with prefix: from the prefix up to the prefix followed by the highest bytes.
  void Prefix(const char* prefix) {
    // A prefix longer than L cannot begin any key, since keys hold at most L characters. An empty
    // prefix gives a high of L bytes 255, which reaches the last key.
    const size_t used = std::strlen(prefix);
    if (used > length_) return;
    std::string high(prefix, used);
    // Example with L = 5 and prefix "ab": high is "ab" followed by three bytes 255. Every key that
    // begins with "ab" sorts between "ab" and high, because 255 is the largest byte and folding
    // changes only ASCII letters.
    high.append(length_ - used, '\xFF');
    index_.MaskedSearch(prefix, high.c_str(), found_, mask_, true);
  }

private:
  // A key of L bytes 255: no key sorts after it.
  std::string Highest() const { return std::string(length_, '\xFF'); }

  // The index, mask and result are held by reference, so each must outlive this object. The
  // callers keep it on the stack of a single ExecuteRapidSearch.
  ZdIndex& index_;
  const ZdSet& mask_;
  ZdSet& found_;
  uint32_t length_;
};

// Wraps the leaf's own field as a one-element list for ZdAlphaFieldReader::Setup.
std::vector<int16_t> FieldList(int16_t field) { return {field}; }

// Copies the compared fields into a std::vector, keeping their order, for
// ZdAlphaFieldReader::Setup.
std::vector<int16_t> FieldList(const ZdVector<int16_t>& fields) { return {fields.begin(), fields.end()}; }
}  // namespace

// ======================================================================================================
// ZdAlphaCompareNoCase

int ZdAlphaCompareNoCase::CompareN(const char* a, const char* b, size_t n) {
  // Compares at most n characters, folding both sides first. For example, CompareN("ab", "AbC", 2)
  // returns 0.
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = Fold(static_cast<unsigned char>(a[i]));
    const unsigned char y = Fold(static_cast<unsigned char>(b[i]));
    // Returns the sign from the first folded byte that differs, so "abc" against "ab" is 1 because
    // 'C' is greater than the 0 that ends "ab".
    if (x != y) return x < y ? -1 : 1;
    // x equals y here, so a 0 means both strings ended together and are equal, even though fewer
    // than n characters were read.
    if (x == 0) return 0;
  }
  // With n = 0 the loop does not run, so every pair of strings counts as equal. A begins-with test
  // against an empty prefix therefore matches any text.
  return 0;
}

// Folds text in place up to its ending 0 and returns the same pointer, so the call can be used as
// an argument.
char* ZdAlphaCompareNoCase::Upper(char* text) {
  for (char* c = text; *c; ++c) *c = static_cast<char>(Fold(static_cast<unsigned char>(*c)));
  return text;
}

// Folds exactly length bytes in place. This form is used on buffers whose length is already known,
// such as a key or a record's text.
void ZdAlphaCompareNoCase::Upper(char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>(Fold(static_cast<unsigned char>(text[i])));
}

// The search is byte-exact and folds nothing, so every caller upper-cases both text and pattern
// before calling. An empty pattern is found in any text.
bool ZdAlphaCompareNoCase::Contains(const char* text, size_t length, const char* pattern) {
  return std::string_view(text, length).find(pattern) != std::string_view::npos;
}

// ======================================================================================================
// ZdAlphaFieldReader

void ZdAlphaFieldReader::Setup(ZdFile& file, const std::vector<int16_t>& fields) {
  // lengths_[i] is the length of fields[i]. Read looks a field up in fields_ to find its length.
  fields_ = fields;
  lengths_.clear();
  uint32_t largest = 0;
  for (int16_t field : fields) {
    // Only the longest field sizes the buffer, so one buffer serves every field this reader is set
    // up for.
    const uint32_t length = file.FieldGetInfo(field)->GetLength();
    lengths_.push_back(length);
    largest = std::max(largest, length);
  }
  // As the index reads a key: its raw size (L + 1) and two bytes more, then cut to L characters.
  buffer_.assign(static_cast<size_t>(largest) + 3, '\0');
}

// Returns a pointer into buffer_, which the next Read of this reader overwrites. own_ and others_
// are separate readers with their own buffers, so a read through one does not disturb text read
// through the other.
char* ZdAlphaFieldReader::Read(const ZdFileRecord& record, int16_t field) {
  const auto at = std::find(fields_.begin(), fields_.end(), field);
  // A field that Setup was not given gets length 0, so the text it returns is empty.
  const uint32_t length = at == fields_.end() ? 0 : lengths_[static_cast<size_t>(at - fields_.begin())];
  // With L = 10, up to 13 bytes are read, and writing 0 at buffer_[10] then cuts the text to 10
  // characters. The record test thus sees the same characters as the index key.
  record.GetAlpha(field, buffer_.data(), length + 3, true);
  buffer_[length] = '\0';
  return buffer_.data();
}

// ======================================================================================================
// ZdSearchLeafTextValues

ZdSearchLeafTextValues::ZdSearchLeafTextValues(ZdRelateNode* node, int16_t field, uint8_t operatorCode,
                                               const ZdSearchSingleValues& singles, const ZdSearchRangeValues& ranges,
                                               const ZdSearchFieldValues& fields, const char* label,
                                               const char* className)
    : ZdSearchLeaf(node, field, operatorCode), className_(className) {
  // CalculateSpace must run before LoadArrays, because LoadArrays copies every value into buffer_
  // at the size CalculateSpace gave it.
  ZdTraced(label, className_, [&] {
    CalculateSpace(singles, ranges);
    LoadArrays(singles, ranges, fields);
  });
}

// Counts each single value and each range bound with its ending 0. For example, singles {"ab"} and
// ranges {"c", "de"} need 3 + 2 + 3 = 8 bytes.
void ZdSearchLeafTextValues::CalculateSpace(const ZdSearchSingleValues& singles, const ZdSearchRangeValues& ranges) {
  ZdTraced("CalculateSpace()", className_, [&] {
    size_t size = 0;
    for (const char* text : singles) size += std::strlen(text) + 1;
    for (const char* text : ranges) size += std::strlen(text) + 1;
    buffer_.assign(size, '\0');
  });
}

void ZdSearchLeafTextValues::LoadArrays(const ZdSearchSingleValues& singles, const ZdSearchRangeValues& ranges,
                                        const ZdSearchFieldValues& fields) {
  ZdTraced("LoadArrays()", className_, [&] {
    // singles_ and ranges_ keep pointers into buffer_, so buffer_ must not be assigned again or
    // resized after this point, or those pointers dangle.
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

// Pairs ranges_ two at a time into low and high. If the count is odd, the last bound has no
// partner and is left out.
void ZdSearchLeafTextValues::GetRangeValues(ZdSearchRangeTexts& ranges) {
  ZdTraced("GetRangeValues()", className_, [&] {
    ranges.clear();
    for (size_t i = 0; i + 1 < ranges_.size(); i += 2) ranges.emplace_back(ranges_[i], ranges_[i + 1]);
  });
}

// Hands out pointers into buffer_, which stay valid only as long as this leaf.
void ZdSearchLeafTextValues::GetSingleValues(ZdSearchValueTexts& values) {
  ZdTraced("GetSingleValues()", className_, [&] {
    values.clear();
    for (const char* text : singles_) values.emplace_back(text);
  });
}

// ======================================================================================================
// ZdSearchLeafAlpha

ZdSearchLeafAlpha::ZdSearchLeafAlpha(ZdRelateNode* node, int16_t field, uint8_t operatorCode,
                                     const ZdSearchSingleValues& singles, const ZdSearchRangeValues& ranges,
                                     const ZdSearchFieldValues& fields)
    : ZdSearchLeafTextValues(node, field, operatorCode, singles, ranges, fields, "ZdSearchLeafAlpha()", kAlphaClass) {
  // The own reader is set up for the leaf's field alone. The others reader is set up for the
  // fields the text is compared with, after LoadArrays has filled fields_.
  ZdTraced("ZdSearchLeafAlpha()", kAlphaClass, [&] {
    ZdFile& file = *GetFile();
    own_.Setup(file, FieldList(field));
    others_.Setup(file, FieldList(fields_));
  });
}

// ------------------------------------------------------------------------------------------------ equals

template <class Compare>
ZdSearchLeafAlphaEquals<Compare>::ZdSearchLeafAlphaEquals(ZdRelateNode* node, int16_t field,
                                                          const ZdSearchSingleValues& singles,
                                                          const ZdSearchRangeValues& ranges,
                                                          const ZdSearchFieldValues& fields)
    : ZdSearchLeafAlpha(node, field, ZdSearchEquals, singles, ranges, fields) {
  // Puts each range's bounds in ascending order, so {"m", "c"} becomes {"c", "m"}. The test below
  // and AlphaIndex::Range can then treat the first bound as low.
  for (size_t i = 0; i + 1 < ranges_.size(); i += 2)
    if (Compare::Compare(ranges_[i], ranges_[i + 1]) > 0) std::swap(ranges_[i], ranges_[i + 1]);
}

// Returns 1 when the leaf's own field is among the fields it is compared with, and 0 otherwise.
template <class Compare>
char ZdSearchLeafAlphaEquals<Compare>::CheckLeafForGenerality() {
  return ZdTraced("CheckLeafForGenerality()", kEqualsClass, [&] {
    return static_cast<char>(Contains(fields_, GetFieldNumber()) ? 1 : 0);
  });
}

// Returns false without an index on the field or without constants, leaving the leaf to be tested
// record by record.
template <class Compare>
bool ZdSearchLeafAlphaEquals<Compare>::ExecuteRapidSearch() {
  return ZdTraced("ExecuteRapidSearch()", kEqualsClass, [&] {
    if (GetIndexCount() == 0 || (singles_.empty() && ranges_.empty())) return false;
    ZdIndex& index = *GetFile()->GetIndex(GetFieldNumber(), false);
    ZdSet found = NewEmptySet();
    AlphaIndex search(index, GetToCheckSet(), found);
    for (const char* value : singles_) search.Exact(value);
    for (size_t i = 0; i + 1 < ranges_.size(); i += 2) search.Range(ranges_[i], ranges_[i + 1]);
    // The index answers only the constants. Whether comparisons with other fields of the same
    // record remain is passed along with the answer.
    AcceptIndexAnswer(found, !fields_.empty());
    return true;
  });
}

// Records outside the to-check set are left undecided. The loops stop at the first value that
// matches.
template <class Compare>
void ZdSearchLeafAlphaEquals<Compare>::SingleRecordVerify(ZdFileRecord* record, int32_t n) {
  ZdTraced("SingleRecordVerify()", kEqualsClass, [&] {
    if (!GetToCheckSet().GetIsInSet(n)) return;
    const char* text = OwnText(*record);
    bool outcome = false;
    // Constants are tested only when GetTestsConstants allows it. Comparisons with other fields
    // are always tested.
    if (GetTestsConstants()) {
      for (size_t i = 0; i < singles_.size() && !outcome; ++i) outcome = Compare::Compare(singles_[i], text) == 0;
      for (size_t i = 0; i + 1 < ranges_.size() && !outcome; i += 2)
        outcome = Compare::Compare(ranges_[i], text) <= 0 && Compare::Compare(ranges_[i + 1], text) >= 0;
    }
    for (size_t i = 0; i < fields_.size() && !outcome; ++i)
      outcome = Compare::Compare(FieldText(*record, fields_[static_cast<int32_t>(i)]), text) == 0;
    Decide(n, outcome);
  });
}

// ------------------------------------------------------------------------------------------ begins with

template <class Compare>
ZdSearchLeafAlphaBegins<Compare>::ZdSearchLeafAlphaBegins(ZdRelateNode* node, int16_t field,
                                                          const ZdSearchSingleValues& singles,
                                                          const ZdSearchRangeValues& ranges,
                                                          const ZdSearchFieldValues& fields) try
    : ZdSearchLeafAlpha(node, field, ZdSearchBeginsWith, singles, ranges, fields) {
  // Exceptions raised inside the constructor are caught below and given this constructor's call
  // path. Because this is a function try block, each one is thrown on after the handler.
  if (!ranges_.empty()) ZdGenerateException("Cannot use range values with BeginsWith operator", kBeginsClass);
  BuildLengthArray();
} catch (ZdException& e) {
  e.AddCallpath("ZdSearchLeafAlphaBegins()", kBeginsClass, nullptr);
}

// Caches strlen of each single value, parallel to singles_, so the record test need not measure
// the values again for every record.
template <class Compare>
void ZdSearchLeafAlphaBegins<Compare>::BuildLengthArray() {
  ZdTraced("BuildLengthArray()", kBeginsClass, [&] {
    lengths_.clear();
    for (const char* value : singles_) lengths_.push_back(std::strlen(value));
  });
}

// Returns 1 when the leaf's own field is among the compared fields, and 0 otherwise.
template <class Compare>
char ZdSearchLeafAlphaBegins<Compare>::CheckLeafForGenerality() {
  return ZdTraced("CheckLeafForGenerality()", kBeginsClass, [&] {
    return static_cast<char>(Contains(fields_, GetFieldNumber()) ? 1 : 0);
  });
}

// Each value is searched as its own key range, and the results are added together in found.
template <class Compare>
bool ZdSearchLeafAlphaBegins<Compare>::ExecuteRapidSearch() {
  return ZdTraced("ExecuteRapidSearch()", kBeginsClass, [&] {
    if (GetIndexCount() == 0 || singles_.empty()) return false;
    ZdIndex& index = *GetFile()->GetIndex(GetFieldNumber(), false);
    ZdSet found = NewEmptySet();
    AlphaIndex search(index, GetToCheckSet(), found);
    for (const char* value : singles_) search.Prefix(value);
    AcceptIndexAnswer(found, !fields_.empty());
    return true;
  });
}

// Comparing only the prefix's length checks just the start of the text. For example, "ab" against
// "ABCD" compares 2 characters and matches.
template <class Compare>
void ZdSearchLeafAlphaBegins<Compare>::SingleRecordVerify(ZdFileRecord* record, int32_t n) {
  ZdTraced("SingleRecordVerify()", kBeginsClass, [&] {
    if (!GetToCheckSet().GetIsInSet(n)) return;
    const char* text = OwnText(*record);
    bool outcome = false;
    if (GetTestsConstants())
      for (size_t i = 0; i < singles_.size() && !outcome; ++i)
        outcome = Compare::CompareN(singles_[i], text, lengths_[i]) == 0;
    // The prefix comes from another field of the same record. An empty one has length 0 and
    // matches any text.
    for (size_t i = 0; i < fields_.size() && !outcome; ++i) {
      const char* prefix = FieldText(*record, fields_[static_cast<int32_t>(i)]);
      outcome = Compare::CompareN(prefix, text, std::strlen(prefix)) == 0;
    }
    Decide(n, outcome);
  });
}

// --------------------------------------------------------------------------------------------- contains

template <class Compare>
ZdSearchLeafAlphaContains<Compare>::ZdSearchLeafAlphaContains(ZdRelateNode* node, int16_t field,
                                                              const ZdSearchSingleValues& singles,
                                                              const ZdSearchRangeValues& ranges,
                                                              const ZdSearchFieldValues& fields) try
    : ZdSearchLeafAlpha(node, field, ZdSearchContains, singles, ranges, fields) {
  // The stored values are upper-cased once here, in place in buffer_, so later tests can compare
  // them byte by byte against upper-cased text.
  if (!ranges_.empty()) ZdGenerateException("Cannot use range values with Contains operator", kContainsClass);
  TransformStoredValues();
} catch (ZdException& e) {
  // Adds this constructor to the exception's call path. The function try block then throws the
  // exception on.
  e.AddCallpath("ZdSerachLeafAlphaContains()", kContainsClass, nullptr);
}

template <class Compare>
void ZdSearchLeafAlphaContains<Compare>::TransformStoredValues() {
  ZdTraced("TransformStoredValues()", kContainsClass, [&] {
    for (char* value : singles_) Compare::Upper(value);
  });
}

// Returns 1 when the leaf's own field is among the compared fields, and 0 otherwise.
template <class Compare>
char ZdSearchLeafAlphaContains<Compare>::CheckLeafForGenerality() {
  return ZdTraced("CheckLeafForGenerality()", kContainsClass, [&] {
    return static_cast<char>(Contains(fields_, GetFieldNumber()) ? 1 : 0);
  });
}

// No key order can find text in the middle of a key, so this search walks every key instead of
// searching a key range.
template <class Compare>
bool ZdSearchLeafAlphaContains<Compare>::ExecuteRapidSearch() {
  return ZdTraced("ExecuteRapidSearch()", kContainsClass, [&] {
    if (GetIndexCount() == 0 || singles_.empty()) return false;
    ZdIndex& index = *GetFile()->GetIndex(GetFieldNumber(), false);
    ZdSet found = NewEmptySet();
    // Every key once, instead of every record: a key that contains a value brings all its records.
    std::vector<char> key(static_cast<size_t>(index.GetKeyLength()) + 1, '\0');
    for (int32_t k = 0; k < index.GetNumKeys(); ++k) {
      index.GetKeyByNumber(k, key.data());
      const size_t length = strnlen(key.data(), key.size());
      // The key copy is upper-cased so it can be compared byte by byte with the values
      // TransformStoredValues upper-cased.
      Compare::Upper(key.data(), length);
      const bool hit = std::any_of(singles_.begin(), singles_.end(),
                                   [&](const char* value) { return Compare::Contains(key.data(), length, value); });
      // Adds all records of key k that are also in the to-check set.
      if (hit) index.MaskRecordsForKey(k, found, GetToCheckSet());
    }
    AcceptIndexAnswer(found, !fields_.empty());
    return true;
  });
}

// Skips records outside the to-check set. The loops stop at the first match.
template <class Compare>
void ZdSearchLeafAlphaContains<Compare>::SingleRecordVerify(ZdFileRecord* record, int32_t n) {
  ZdTraced("SingleRecordVerify()", kContainsClass, [&] {
    if (!GetToCheckSet().GetIsInSet(n)) return;
    // The record's text is upper-cased where it was read: no copy per record.
    char* text = OwnText(*record);
    // Measures the text once, and that length is reused for every value and field.
    const size_t length = std::strlen(text);
    Compare::Upper(text, length);
    bool outcome = false;
    if (GetTestsConstants())
      for (size_t i = 0; i < singles_.size() && !outcome; ++i) outcome = Compare::Contains(text, length, singles_[i]);
    for (size_t i = 0; i < fields_.size() && !outcome; ++i)
      outcome = Compare::Contains(text, length, Compare::Upper(FieldText(*record, fields_[static_cast<int32_t>(i)])));
    Decide(n, outcome);
  });
}

// ------------------------------------------------------------------------------------------------ bounds

ZdSearchLeafAlphaBound::ZdSearchLeafAlphaBound(ZdRelateNode* node, int16_t field, uint8_t operatorCode,
                                               const ZdSearchRangeValues& ranges, const ZdSearchFieldValues& fields,
                                               const char* className, const char* rangeMessage)
    : ZdSearchLeaf(node, field, operatorCode) {
  // The message is passed through "%s", so rangeMessage is never read as a format.
  if (!ranges.empty()) ZdGenerateException("%s", className, rangeMessage);
  CopyFieldArray(fields);
  // These readers are set up here, in the base constructor, before the derived constructor picks
  // its bound value.
  ZdFile& file = *GetFile();
  own_.Setup(file, FieldList(field));
  others_.Setup(file, FieldList(fields_));
}

// Copies the compared field numbers, keeping their order. The class name used for tracing follows
// the operator.
void ZdSearchLeafAlphaBound::CopyFieldArray(const ZdSearchFieldValues& fields) {
  ZdTraced("CopyFieldArray()", GetOperator() == ZdSearchLTEquals ? kLTEqualsClass : kGTEqualsClass,
           [&] { fields_.assign(fields.begin(), fields.end()); });
}

// Keeps one bound from the given values: the smallest when smallest is true, otherwise the
// largest. A value equal to the one already chosen does not replace it.
template <class Compare>
void ZdSearchLeafAlphaBound::ExtractSingleValue(const ZdSearchSingleValues& singles, bool smallest) {
  ZdTraced("ExtractSingleValue()", smallest ? kLTEqualsClass : kGTEqualsClass, [&] {
    const char* chosen = nullptr;
    for (const char* value : singles) {
      if (!chosen) {
        chosen = value;
        continue;
      }
      const int c = Compare::Compare(value, chosen);
      // Example for less than or equals with {"m", "B", "k"}: "B" is chosen, because the folded
      // compare puts 'B' before 'K' and 'M'.
      if (smallest ? c < 0 : c > 0) chosen = value;
    }
    // With no values, hasValue_ is false and value_ is empty. The index search and the constant
    // test are then skipped.
    hasValue_ = chosen != nullptr;
    value_ = chosen ? chosen : "";
  });
}

// Returns 2 when there is neither a constant bound nor a field to compare with. Otherwise it
// returns 1 when the leaf's own field is among the compared fields, and 0 when it is not.
char ZdSearchLeafAlphaBound::Generality() const {
  if (!hasValue_ && fields_.empty()) return 2;
  return static_cast<char>(Contains(fields_, GetFieldNumber()) ? 1 : 0);
}

// Returns false without an index or without a constant bound, leaving the scan to decide the
// records.
bool ZdSearchLeafAlphaBound::BoundRapidSearch() {
  if (GetIndexCount() == 0 || !hasValue_) return false;
  ZdIndex& index = *GetFile()->GetIndex(GetFieldNumber(), false);
  ZdSet found = NewEmptySet();
  AlphaIndex search(index, GetToCheckSet(), found);
  // For less than or equals, the search runs from the empty text, which sorts before every key, up
  // to the bound. For greater than or equals, it runs from the bound to the last key.
  if (GetOperator() == ZdSearchLTEquals)
    search.Range("", value_.c_str());
  else
    search.From(value_.c_str());
  AcceptIndexAnswer(found, !fields_.empty());
  return true;
}

// Example for greater than or equals with bound "m": the text "Nash" is kept because the folded
// 'N' comes after 'M'.
template <class Compare>
void ZdSearchLeafAlphaBound::BoundVerify(const ZdFileRecord& record, int32_t n) {
  if (!GetToCheckSet().GetIsInSet(n)) return;
  const char* text = OwnText(record);
  const bool upper = GetOperator() == ZdSearchLTEquals;
  auto within = [&](const char* bound) {
    const int c = Compare::Compare(text, bound);
    return upper ? c <= 0 : c >= 0;
  };
  bool outcome = false;
  // The constant bound is tested only when one was given and GetTestsConstants allows it.
  if (hasValue_ && GetTestsConstants()) outcome = within(value_.c_str());
  for (size_t i = 0; i < fields_.size() && !outcome; ++i)
    outcome = within(FieldText(record, fields_[static_cast<int32_t>(i)]));
  Decide(n, outcome);
}

// Bound leaves take no range values, so they report none.
void ZdSearchLeafAlphaBound::GetRangeValues(ZdSearchRangeTexts& ranges) {
  ZdTraced("GetRangeValues()", kAlphaClass, [&] { ranges.clear(); });
}

// Reports one entry, value_. When hasValue_ is false, this entry is the empty text that value_ was
// set to.
void ZdSearchLeafAlphaBound::GetSingleValues(ZdSearchValueTexts& values) {
  ZdTraced("GetSingleValues()", kAlphaClass, [&] {
    values.clear();
    values.emplace_back(value_.c_str());
  });
}

// The constructor picks the smallest given value as its bound.
template <class Compare>
ZdSearchLeafAlphaLTEquals<Compare>::ZdSearchLeafAlphaLTEquals(ZdRelateNode* node, int16_t field,
                                                              const ZdSearchSingleValues& singles,
                                                              const ZdSearchRangeValues& ranges,
                                                              const ZdSearchFieldValues& fields) try
    : ZdSearchLeafAlphaBound(node, field, ZdSearchLTEquals, ranges, fields, kLTEqualsClass,
                             "Range values are nonsense for less than or equals") {
  ExtractSingleValue<Compare>(singles, true);
} catch (ZdException& e) {
  e.AddCallpath("ZdSearchLeafAlphaLTEquals()", kLTEqualsClass, nullptr);
}

// Returns Generality: 2 with neither a bound nor fields, otherwise 1 or 0.
template <class Compare>
char ZdSearchLeafAlphaLTEquals<Compare>::CheckLeafForGenerality() {
  return ZdTraced("CheckLeafForGenerality()", kLTEqualsClass, [&] { return Generality(); });
}

// Both bound kinds share BoundRapidSearch, which branches on the operator.
template <class Compare>
bool ZdSearchLeafAlphaLTEquals<Compare>::ExecuteRapidSearch() {
  return ZdTraced("ExecuteRapidSearch()", kLTEqualsClass, [&] { return BoundRapidSearch(); });
}

// Both bound kinds share BoundVerify, instantiated here with this template's Compare.
template <class Compare>
void ZdSearchLeafAlphaLTEquals<Compare>::SingleRecordVerify(ZdFileRecord* record, int32_t n) {
  ZdTraced("SingleRecordVerify()", kLTEqualsClass, [&] { BoundVerify<Compare>(*record, n); });
}

// The constructor picks the largest given value as its bound.
template <class Compare>
ZdSearchLeafAlphaGTEquals<Compare>::ZdSearchLeafAlphaGTEquals(ZdRelateNode* node, int16_t field,
                                                              const ZdSearchSingleValues& singles,
                                                              const ZdSearchRangeValues& ranges,
                                                              const ZdSearchFieldValues& fields) try
    : ZdSearchLeafAlphaBound(node, field, ZdSearchGTEquals, ranges, fields, kGTEqualsClass,
                             "Range values are nonsense for greater than or equals") {
  ExtractSingleValue<Compare>(singles, false);
} catch (ZdException& e) {
  e.AddCallpath("ZdSearchLeafAlphaGTEquals()", kGTEqualsClass, nullptr);
}

template <class Compare>
char ZdSearchLeafAlphaGTEquals<Compare>::CheckLeafForGenerality() {
  return ZdTraced("CheckLeafForGenerality()", kGTEqualsClass, [&] { return Generality(); });
}

template <class Compare>
bool ZdSearchLeafAlphaGTEquals<Compare>::ExecuteRapidSearch() {
  return ZdTraced("ExecuteRapidSearch()", kGTEqualsClass, [&] { return BoundRapidSearch(); });
}

template <class Compare>
void ZdSearchLeafAlphaGTEquals<Compare>::SingleRecordVerify(ZdFileRecord* record, int32_t n) {
  ZdTraced("SingleRecordVerify()", kGTEqualsClass, [&] { BoundVerify<Compare>(*record, n); });
}

// The five leaf templates are instantiated here with the case-insensitive compare, so other files
// can use them without seeing these definitions.
template class ZdSearchLeafAlphaEquals<ZdAlphaCompareNoCase>;
template class ZdSearchLeafAlphaBegins<ZdAlphaCompareNoCase>;
template class ZdSearchLeafAlphaContains<ZdAlphaCompareNoCase>;
template class ZdSearchLeafAlphaLTEquals<ZdAlphaCompareNoCase>;
template class ZdSearchLeafAlphaGTEquals<ZdAlphaCompareNoCase>;
