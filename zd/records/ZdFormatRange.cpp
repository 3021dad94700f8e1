// Value ranges and format lines: value-list parsing, matching and compression.
#include "ZdFormatRange.h"


#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "ZdConvert.h"
#include "ZdException.h"
#include "ZdStream.h"
#include "ZdString.h"
#include "ZdFieldType.h"

namespace {

constexpr const char* kRangeClass = "ZdFormatRange";
constexpr const char* kLineClass = "ZdFormatLine";

// It never returns, so the switch defaults that call it need no return value.
[[noreturn]] void RaiseTypeError(const char* className) {
  ZdGenerateException("Invalid character type", className);
}

// These are the type letters the range constructors pair with C++ types: 'A' text, 'N' double, 'I'
// and 'W' 32-bit signed and unsigned, 'S' and 'U' 16-bit signed and unsigned.
bool IsValueType(char type) {
  switch (type) {
    case 'A': case 'I': case 'N': case 'S': case 'U': case 'W': return true;
    default: return false;
  }
}

// Kind 0 matches low only; 1 is closed; 2 excludes high; 3 excludes low; 4 excludes both. Any
// other kind covers nothing. Example: low 1, high 5 and kind 2 cover 1 to 4.
template <class T>
bool KindCovers(char kind, T value, T low, T high) {
  switch (kind) {
    case 0: return value == low;
    case 1: return low <= value && value <= high;
    case 2: return low <= value && value < high;
    case 3: return low < value && value <= high;
    case 4: return low < value && value < high;
    default: return false;
  }
}

template <class T>
T Converted(const std::string& text) {
  T value{};
  ZdConvertValue(value, text.c_str(), true);
  return value;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// ZdFormatRange

ZdFormatRange::ZdFormatRange(const char* low, const char* high, char kind) : kind_(kind), type_('A') {
  ZdTraced("Constructor(char *sLow)", kRangeClass, [&] {
    // Each text bound is limited to kMaxText characters. A null or longer bound raises before
    // anything is copied, and only the characters themselves are copied.
    if (!low || !high || std::strlen(low) > kMaxText || std::strlen(high) > kMaxText)
      ZdGenerateException("Invalid format range", kRangeClass);
    std::memcpy(low_, low, std::strlen(low));
    std::memcpy(high_, high, std::strlen(high));
  });
}

template <class T>
ZdFormatRange::ZdFormatRange(T low, T high, char kind, char type) : kind_(kind), type_(type) {
  // Stores the raw bytes of each bound; the delegating constructors below fix the type letter for
  // each C++ type.
  std::memcpy(low_, &low, sizeof low);
  std::memcpy(high_, &high, sizeof high);
}

ZdFormatRange::ZdFormatRange(double low, double high, char kind) : ZdFormatRange(low, high, kind, 'N') {}
ZdFormatRange::ZdFormatRange(int32_t low, int32_t high, char kind) : ZdFormatRange(low, high, kind, 'I') {}
ZdFormatRange::ZdFormatRange(uint32_t low, uint32_t high, char kind) : ZdFormatRange(low, high, kind, 'W') {}
ZdFormatRange::ZdFormatRange(int16_t low, int16_t high, char kind) : ZdFormatRange(low, high, kind, 'S') {}
ZdFormatRange::ZdFormatRange(uint16_t low, uint16_t high, char kind) : ZdFormatRange(low, high, kind, 'U') {}

void ZdFormatRange::CopyBound(const unsigned char* bound, void* buffer, char type, const char* label) const {
  ZdTraced(label, kRangeClass, [&] {
    size_t size = 0;
    // The caller's type, not the range's own, decides the byte count: 'A' copies the text and its
    // NUL, 'I' and 'W' copy 4, 'N' copies 8, and 'S' and 'U' copy 2. The buffer must hold that
    // many bytes.
    switch (type) {
      case 'A': size = std::strlen(reinterpret_cast<const char*>(bound)) + 1; break;
      case 'I': case 'W': size = 4; break;
      case 'N': size = 8; break;
      case 'S': case 'U': size = 2; break;
      default: RaiseTypeError(kRangeClass);
    }
    std::memcpy(buffer, bound, size);
  });
}

void ZdFormatRange::GetLow(void* buffer, char type) const { CopyBound(low_, buffer, type, "GetLow()"); }
void ZdFormatRange::GetHigh(void* buffer, char type) const { CopyBound(high_, buffer, type, "GetHigh()"); }

template <class T>
bool ZdFormatRange::Covers(T value) const {
  // Both bounds are read back as T, so T must match the type the range was built with.
  return KindCovers(kind_, value, ZdLoadRaw<T>(low_), ZdLoadRaw<T>(high_));
}

bool ZdFormatRange::GetIsInRange(const char* text, bool caseSensitive) const {
  const char* low = reinterpret_cast<const char*>(low_);
  const char* high = reinterpret_cast<const char*>(high_);
  auto compare = [caseSensitive](const char* a, const char* b) {
    return caseSensitive ? std::strcmp(a, b) : ZdCompareNoCase(a, b);
  };
  // Uses the same kind rules as KindCovers, applied to text order. For example, "b" lies in the
  // closed range from "a" to "c".
  switch (kind_) {
    case 0: return compare(text, low) == 0;
    case 1: return compare(low, text) <= 0 && compare(text, high) <= 0;
    case 2: return compare(low, text) <= 0 && compare(text, high) < 0;
    case 3: return compare(low, text) < 0 && compare(text, high) <= 0;
    case 4: return compare(low, text) < 0 && compare(text, high) < 0;
    default: return false;
  }
}

bool ZdFormatRange::GetIsInRange(double value) const { return Covers(value); }
bool ZdFormatRange::GetIsInRange(int32_t value) const { return Covers(value); }
bool ZdFormatRange::GetIsInRange(uint32_t value) const { return Covers(value); }
bool ZdFormatRange::GetIsInRange(int16_t value) const { return Covers(value); }
bool ZdFormatRange::GetIsInRange(uint16_t value) const { return Covers(value); }

// ---------------------------------------------------------------------------------------------------
// ZdFormatLine

ZdFormatLine::ZdFormatLine(const char* value, const char* label, char type) : type_(type) {
  ZdTraced("Constructor(char *sValue)", kLineClass, [&] {
    // With both value and label null, the line gets no ranges at all. With either one set, a null
    // value becomes "" and so gives one blank range.
    if (value || label) {
      SetValue(value, type);
      SetLabel(label);
    }
  });
}

ZdFormatLine::ZdFormatLine(const ZdFormatLine& other) : type_(other.type_) {
  ZdTraced("Constructor(ZdFormatLine &rhs)", kLineClass, [&] { Copy(other); });
}

ZdFormatLine& ZdFormatLine::operator=(const ZdFormatLine& other) {
  Copy(other);
  return *this;
}

void ZdFormatLine::Copy(const ZdFormatLine& other) {
  ZdTraced("Copy()", kLineClass, [&] {
    if (this == &other) return;
    ranges_ = other.ranges_;
    value_ = other.value_;
    label_ = other.label_;
    // The type is copied along with the ranges, so the two stay in step.
    type_ = other.type_;
  });
}

void ZdFormatLine::SetValue(const char* value, char type) {
  ZdTraced("SetValue()", kLineClass, [&] {
    // Old ranges are deleted first, then the text and type are stored before SetAllRanges parses
    // them. An invalid type raises after value_ and type_ have changed, leaving the line without
    // ranges.
    DeleteAllRanges();
    value_ = value ? value : "";
    type_ = type;
    SetAllRanges();
  });
}

void ZdFormatLine::SetValueString(const char* value) {
  // Only the text changes; the ranges stay those built by the last SetValue.
  ZdTraced("SetValueString()", kLineClass, [&] { value_ = value ? value : ""; });
}

void ZdFormatLine::SetLabel(const char* label) {
  ZdTraced("SetLabel()", kLineClass, [&] { label_ = label ? label : ""; });
}

ZdFormatRange* ZdFormatLine::GetRange(int32_t index) const {
  return ZdTraced("GetRange()", kLineClass, [&] { return ranges_[index]; });
}

std::vector<int16_t> ZdFormatLine::GetShortMembers() const {
  std::vector<int16_t> members;
  // Every bound is read as 16-bit signed whatever the line's type. For example, "1-<4" (kind 2)
  // gives 1, 2, 3, and overlapping ranges repeat values.
  for (const ZdFormatRange* range : ranges_) {
    int16_t low = 0;
    int16_t high = 0;
    range->GetLow(&low, 'S');
    range->GetHigh(&high, 'S');
    if (range->GetKind() == 0)
      high = low;
    // The counter is 32-bit, so the loop ends even when high is 32767. Each candidate is still
    // tested, which drops excluded ends.
    for (int32_t value = low; value <= high; ++value)
      if (range->GetIsInRange(static_cast<int16_t>(value)))
        members.push_back(static_cast<int16_t>(value));
  }
  return members;
}

void ZdFormatLine::DeleteRange(int32_t index) {
  ZdTraced("DeleteRange()", kLineClass, [&] { ranges_.RemoveElement(index); });
}

void ZdFormatLine::DeleteAllRanges() {
  ZdTraced("DeleteAllRanges()", kLineClass, [&] { ranges_.clear(); });
}

void ZdFormatLine::SetAllRanges() {
  ZdTraced("SetAllRanges()", kLineClass, [&] {
    // An invalid type raises before any parsing.
    if (!IsValueType(type_)) RaiseTypeError(kLineClass);
    auto append = [&](ZdFormatRange* range) {
      // The unique_ptr frees the range if push_back throws.
      std::unique_ptr<ZdFormatRange> owned(range);
      ranges_.push_back(owned.get());
      owned.release();
    };
    const size_t length = value_.size();
    // A quoted list is one value, commas, dashes and signs included.
    if (length >= 3 && value_.front() == '"' && value_.back() == '"') {
      const std::string single = value_.substr(1, length - 2);
      append(CreateRange(single, single, 0));
      return;
    }
    if (length == 0) {
      // An empty value matches the type's blank value.
      append(CreateBlankRange());
      return;
    }
    // Items are not trimmed: in "1, 2" the second item is " 2", which converts to 2.
    size_t start = 0;
    for (;;) {
      const size_t comma = value_.find(',', start);
      // For example, "1,3-5" gives the items "1" and "3-5", and a trailing comma gives a final
      // empty item.
      append(CreateRange(value_.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  });
}

ZdFormatRange* ZdFormatLine::CreateBlankRange() const {
  return ZdTraced("CreateBlankRange()", kLineClass, [&]() -> ZdFormatRange* {
    switch (type_) {
      // Each blank range is an equality range on that type's blank constant.
      case 'A': return new ZdFormatRange(ZdBlankText, ZdBlankText, 0);
      case 'I': return new ZdFormatRange(ZdBlankLong, ZdBlankLong, 0);
      case 'N': return new ZdFormatRange(ZdBlankNumber, ZdBlankNumber, 0);
      case 'S': return new ZdFormatRange(ZdBlankShort, ZdBlankShort, 0);
      case 'U': return new ZdFormatRange(ZdBlankUnsignedShort, ZdBlankUnsignedShort, 0);
      case 'W': return new ZdFormatRange(ZdBlankUnsignedLong, ZdBlankUnsignedLong, 0);
      default: RaiseTypeError(kLineClass);
    }
  });
}

ZdFormatRange* ZdFormatLine::CreateRange(const std::string& item) const {
  return ZdTraced("CreateRange(char* sRange)", kLineClass, [&] {
    // Only the first dash splits the item. A leading dash, as in a bare negative number, raises,
    // as does a trailing one, so a negative single value works only when quoted.
    const size_t dash = item.find('-');
    if (dash == std::string::npos) return CreateRange(item, item, 0);
    if (dash == 0 || dash + 1 == item.size()) ZdGenerateException("Invalid range", kLineClass);
    // A '<' next to the dash opens that end of the range and belongs to neither bound.
    const bool lowOpen = item[dash - 1] == '<';
    const bool highOpen = item[dash + 1] == '<';
    const std::string low = item.substr(0, lowOpen ? dash - 1 : dash);
    const std::string high = item.substr(highOpen ? dash + 2 : dash + 1);
    // For example, "1<-5" gives kind 3 (2 to 5 for integers), "1-<5" gives kind 2 (1 to 4), and
    // "1<-<5" gives kind 4 (2 to 4).
    const char kind = lowOpen ? (highOpen ? 4 : 3) : (highOpen ? 2 : 1);
    return CreateRange(low, high, kind);
  });
}

ZdFormatRange* ZdFormatLine::CreateRange(const std::string& low, const std::string& high, char kind) const {
  return ZdTraced("CreateRange(char *sLow)", kLineClass, [&]() -> ZdFormatRange* {
    // An empty high text keeps the zeroed high bound.
    switch (type_) {
      // The text constructor raises for a bound longer than kMaxText.
      case 'A': return new ZdFormatRange(low.c_str(), high.c_str(), kind);
      case 'I': return new ZdFormatRange(Converted<int32_t>(low), high.empty() ? 0 : Converted<int32_t>(high), kind);
      case 'N': return new ZdFormatRange(Converted<double>(low), high.empty() ? 0.0 : Converted<double>(high), kind);
      case 'S':
        return new ZdFormatRange(Converted<int16_t>(low), high.empty() ? int16_t{0} : Converted<int16_t>(high), kind);
      case 'U':
        return new ZdFormatRange(Converted<uint16_t>(low), high.empty() ? uint16_t{0} : Converted<uint16_t>(high),
                                 kind);
      case 'W':
        return new ZdFormatRange(Converted<uint32_t>(low), high.empty() ? 0u : Converted<uint32_t>(high), kind);
      default: RaiseTypeError(kLineClass);
    }
  });
}

bool ZdFormatLine::GetIsInFormatLine(const void* value, char type, bool isText, bool allowLeadingBlanks,
                                     bool caseSensitive) const {
  return ZdTraced("GetIsInFormatLine()", kLineClass, [&] {
    // value is either text (when isText is set) or the raw bytes of a value of that type; a null
    // value matches nothing.
    if (!value) return false;
    const char* text = static_cast<const char*>(value);
    // When leading blanks are not allowed, " 5" on an 'I' line fails here without any conversion.
    // On 'A' lines, blanks are compared as characters.
    if (isText && type != 'A' && !allowLeadingBlanks && (text[0] == ' ' || text[0] == '\t')) return false;
    auto anyRange = [&](auto probe) {
      for (const ZdFormatRange* range : ranges_)
        if (range && probe(*range)) return true;
      return false;
    };
    auto numeric = [&](auto typed) {
      using T = decltype(typed);
      T v{};
      // Text is converted to the line's numeric type; otherwise the bytes are read directly as
      // that type.
      if (isText)
        ZdConvertValue(v, text, allowLeadingBlanks);
      else
        v = ZdLoadRaw<T>(value);
      return anyRange([v](const ZdFormatRange& range) { return range.GetIsInRange(v); });
    };
    switch (type) {
      // Text lines compare the text with each range, so isText makes no difference for 'A'.
      case 'A': return anyRange([&](const ZdFormatRange& range) { return range.GetIsInRange(text, caseSensitive); });
      case 'I': return numeric(int32_t{});
      case 'N': return numeric(double{});
      case 'S': return numeric(int16_t{});
      case 'U': return numeric(uint16_t{});
      case 'W': return numeric(uint32_t{});
      default: RaiseTypeError(kLineClass);
    }
  });
}

int32_t ZdFormatLine::GetMaxValue(void* buffer, char type) const {
  return ZdTraced("GetMaxValue()", kLineClass, [&] {
    if (!IsValueType(type)) RaiseTypeError("ZdFormat");
    // A line without ranges gives 0 and leaves the buffer untouched.
    if (ranges_.empty()) return 0;
    if (type == 'A') {
      // Starts from the empty string and keeps the byte-wise largest high text. The buffer
      // receives it with its NUL, at most kMaxText + 1 bytes.
      char best[ZdFormatRange::kMaxText + 1] = {};
      char high[ZdFormatRange::kMaxText + 1];
      for (const ZdFormatRange* range : ranges_) {
        range->GetHigh(high, 'A');
        if (std::strcmp(high, best) > 0) std::memcpy(best, high, sizeof best);
      }
      std::memcpy(buffer, best, std::strlen(best) + 1);
      return GetNumRanges();
    }
    auto largest = [&](auto typed) {
      using T = decltype(typed);
      T best;
      // Starts from the first range's high, so all-negative highs still compare correctly. The
      // stored high is used whatever the range kind.
      ranges_.front()->GetHigh(&best, type);
      for (const ZdFormatRange* range : ranges_) {
        T high;
        range->GetHigh(&high, type);
        if (high > best) best = high;
      }
      std::memcpy(buffer, &best, sizeof best);
    };
    switch (type) {
      case 'I': largest(int32_t{}); break;
      case 'N': largest(double{}); break;
      case 'S': largest(int16_t{}); break;
      case 'U': largest(uint16_t{}); break;
      case 'W': largest(uint32_t{}); break;
    }
    // The answer is the number of ranges, not the position of the largest one.
    return GetNumRanges();
  });
}

void ZdFormatLine::CompressLine(char type) {
  ZdTraced("CompressLine()", kLineClass, [&] {
    if (type == 'N' || type == 'A') ZdGenerateException("Can only compress integer values", kLineClass);
    // Only the four integer types get past this check.
    if (!IsValueType(type)) RaiseTypeError(kLineClass);
    // The covered integers of each range, as closed intervals. They are merged arithmetically, so a
    // range up to the largest value of its type costs no more than a short one.
    struct Interval {
      int64_t low, high;
    };
    std::vector<Interval> intervals;
    intervals.reserve(ranges_.size());
    auto bound = [type](const ZdFormatRange& range, bool low) -> int64_t {
      // A zeroed 8-byte buffer holds any integer bound. Each bound is widened to int64, so high +
      // 1 cannot overflow, even for 4294967295 in a 'W' line.
      unsigned char raw[8] = {};
      low ? range.GetLow(raw, type) : range.GetHigh(raw, type);
      switch (type) {
        case 'I': return ZdLoadRaw<int32_t>(raw);
        case 'S': return ZdLoadRaw<int16_t>(raw);
        case 'U': return ZdLoadRaw<uint16_t>(raw);
        default: return ZdLoadRaw<uint32_t>(raw);
      }
    };
    for (const ZdFormatRange* range : ranges_) {
      if (!range) continue;
      const int64_t low = bound(*range, true);
      // Kind 0 ranges use low for both ends.
      const int64_t high = range->GetKind() == 0 ? low : bound(*range, false);
      Interval covered{};
      switch (range->GetKind()) {
        case 0: covered = {low, low}; break;
        case 1: covered = {low, high}; break;
        case 2: covered = {low, high - 1}; break;
        case 3: covered = {low + 1, high}; break;
        case 4: covered = {low + 1, high - 1}; break;
        default: continue;
      }
      // Empty results are dropped: "3<-<4" gives the interval 4 to 3.
      if (covered.low <= covered.high) intervals.push_back(covered);
    }
    // Negative values have no place in the list's ascending record form; they are refused as the
    // record set that once marked the values refused them (value v being record v + 1).
    if (!intervals.empty()) {
      int64_t largest = intervals.front().high;
      for (const Interval& i : intervals) largest = std::max(largest, i.high);
      // largest + 1 is the record count. A quoted "-3" gives low -3 and raises with record -2.
      if (largest + 1 < 0) ZdGenerateException("Invalid (negative) set size requested.", "ZdSet");
      for (const Interval& i : intervals)
        if (i.low < 0)
          ZdGenerateException("Set record value of %ld not valid for set with %ld records.", "ZdSet",
                              static_cast<long>(i.low + 1), static_cast<long>(largest + 1));
    }
    // Sorting by low lets a single pass merge the intervals.
    std::sort(intervals.begin(), intervals.end(), [](const Interval& a, const Interval& b) { return a.low < b.low; });
    std::string text;
    for (size_t i = 0; i < intervals.size();) {
      const int64_t first = intervals[i].low;
      int64_t last = intervals[i].high;
      // Intervals that overlap or touch are joined: 1-3 and 4-4 merge because 4 <= 3 + 1. So
      // "5,1-3,4" becomes "1-5".
      for (++i; i < intervals.size() && intervals[i].low <= last + 1; ++i) last = std::max(last, intervals[i].high);
      if (!text.empty()) text += ',';
      text += std::to_string(first);
      if (last > first) {
        text += '-';
        text += std::to_string(last);
      }
    }
    // SetValue rebuilds the ranges from the new text. When no interval remains, the text is empty
    // and the line gets the blank range.
    SetValue(text.c_str(), type);
  });
}
