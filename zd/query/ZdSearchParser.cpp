// The search statement tokenizer and the LR parser that builds the node tree.
#include "ZdSearchParser.h"

#include <cctype>
#include <cstring>
#include <memory>

#include "ZdField.h"
#include "ZdFile.h"
#include "ZdFileRecord.h"
#include "ZdFormat.h"
#include "ZdRelateTree.h"
#include "ZdSearchLeafAlpha.h"

namespace {
// Class name given with every trace and exception of the tokenizer.
constexpr char kTokenizerClass[] = "ZdSearchStringTokenizer";
// Class name given with every trace and exception of the parser.
constexpr char kParserClass[] = "ZdSearchParser";
// Starting size of the value chunk and the least amount it grows by; ExpandChunk adds this step,
// or jumps straight to the size needed when that is larger.
constexpr uint32_t kChunkStep = 16384;
// Raised when a comma is followed by no value, as in "= 1, ," or a list ending in a comma.
constexpr char kMissingListValue[] = "Missing value after ',' in simple search.";
// Raised when a low end and its '-' are followed by nothing readable, as in "= 5-".
constexpr char kMissingHighEnd[] = "Missing high end of range in simple search.";

// Only these four characters count as blanks between tokens and around values.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Action table entries: bits 8 and 9 the kind (0 shift, 1 reduce, 2 error, 3 accept), the low byte the
// argument (state, rule or message).
constexpr int S(int state) { return state; }
// Kind 1 sets bit 8, so entry >> 8 yields 1 and entry & 0xFF the rule number; R(9) is 0x109.
constexpr int R(int rule) { return 0x100 | rule; }
constexpr int E(int message) { return 0x200 | message; }
// Kind 3 with argument 0; only state 18 accepts, and only on end of input.
constexpr int kAccept = 0x300;

// Rows: states; columns: OR, AND, NOT, simple search, (, ), end.
constexpr int kAction[19][7] = {
    {E(0), E(0), S(2), S(1), S(3), E(5), E(2)},          // 0
    {R(9), R(9), E(1), E(1), E(1), R(9), R(9)},          // 1
    {E(3), E(3), E(4), S(1), S(3), E(3), E(3)},          // 2
    {E(0), E(0), S(2), S(1), S(3), E(5), E(0)},          // 3
    {R(7), R(7), E(1), E(1), E(1), R(7), R(7)},          // 4
    {R(8), R(8), E(1), E(1), E(1), R(8), R(8)},          // 5
    {R(6), S(7), E(1), E(1), E(1), R(6), R(6)},          // 6
    {E(6), E(6), S(2), S(1), S(3), E(5), E(7)},          // 7
    {R(6), S(7), E(1), E(1), E(1), R(6), R(6)},          // 8
    {R(4), E(8), E(1), E(1), E(1), R(4), R(4)},          // 9
    {R(5), E(8), E(1), E(1), E(1), R(5), R(5)},          // 10
    {S(12), E(8), E(1), E(1), E(1), R(3), R(3)},         // 11
    {E(9), E(9), S(2), S(1), S(3), E(5), E(7)},          // 12
    {S(12), E(8), E(1), E(1), E(1), R(3), R(3)},         // 13
    {E(10), E(8), E(10), E(10), E(10), R(1), R(1)},      // 14
    {E(10), E(8), E(10), E(10), E(10), R(2), R(2)},      // 15
    {E(5), E(5), E(5), E(5), E(5), S(17), E(5)},         // 16
    {R(10), R(10), E(1), E(1), E(1), R(10), R(10)},      // 17
    {E(11), E(11), E(11), E(11), E(11), E(11), kAccept}, // 18
};

// Rows: states; columns: the non-terminals E, E', T, T', F, P (codes 7 to 12).
constexpr int kGoto[19][6] = {
    {18, -1, 11, -1, 6, 4}, {-1, -1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1, 5}, {16, -1, 11, -1, 6, 4},
    {-1, -1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1, -1}, {-1, -1, -1, 9, -1, -1}, {-1, -1, -1, -1, 8, 4},
    {-1, -1, -1, 10, -1, -1}, {-1, -1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1, -1}, {-1, 14, -1, -1, -1, -1},
    {-1, -1, 13, -1, 6, 4},   {-1, 15, -1, -1, -1, -1}, {-1, -1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1, -1},
    {-1, -1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1, -1},
};

// Rules: left side (non-terminal code) and length of the right side.
constexpr int kRuleLeft[11] = {13, 7, 8, 8, 9, 10, 10, 11, 11, 12, 12};
// Rule 0 is the start rule. Rules 3 and 6 are empty, so reducing them pops nothing and the goto is
// taken from the current state. The parser pops twice a rule's length because each symbol sits on
// the stack with its state.
constexpr int kRuleLength[11] = {1, 2, 3, 0, 2, 3, 0, 1, 2, 1, 3};

// Indexed by the argument of an E(...) entry; each error entry raises the matching text.
constexpr const char* kMessages[12] = {
    "Search string must start with a simple search.",
    "Simple searches must be connected with AND or OR.",
    "Search statement can not be empty.",
    "Simple search expected.",
    "Consecutive NOTs are not permitted.",
    "Mismatched parentheses.",
    "AND cannot be immediately followed by a connective.",
    "Unexpected end of search statement.",
    "Parse error : Errant AND",
    "OR cannot be immediately followed by a connective.",
    "Expected end of statement or right parentheses.",
    "Parse error : Final reduction, but unexpended input.",
};
}  // namespace

// ======================================================================================================
// ZdSearchStringTokenizer

ZdSearchStringTokenizer::ZdSearchStringTokenizer(ZdRelateTree* tree, const char* statement,
                                                 const char* setsOfInterest, const char* dateFormat)
    : factory_(dateFormat), tree_(tree), setsOfInterest_(setsOfInterest ? setsOfInterest : ""), chunk_(kChunkStep) {
  // The body runs inside ZdTraced under the method's name, as in the other traced methods here; a
  // null statement raises before anything is read.
  ZdTraced("ZdSearchStringTokenizer()", kTokenizerClass, [&] {
    if (!statement) ZdGenerateException("ZdSearchStringTokenizer requires a string to work with.", kTokenizerClass);
    statement_ = statement;
  });
}

// The destructor only clears the per-leaf data; the leaves belong to whoever received them through
// GetNextToken.
ZdSearchStringTokenizer::~ZdSearchStringTokenizer() { FreeOldLeafData(); }

// Resets the state of one simple search. used_ = 0 makes the next simple search write its values
// over the previous one's text from the chunk's start, so offsets in singles_ and ranges_ hold
// only until the next PrepareLeaf.
void ZdSearchStringTokenizer::FreeOldLeafData() {
  node_ = nullptr;
  operator_ = 0;
  field_ = 0;
  used_ = 0;
  null_ = false;
  fieldValues_.clear();
  singles_.clear();
  ranges_.clear();
}

// Returns one token code per call and moves position_ past it. node is written only for a simple
// search, built at once from the text between '{' and the end of its value list. Once the text is
// used up, every call returns ZdTokenEnd.
int ZdSearchStringTokenizer::GetNextToken(ZdSearchNode*& node, ZdSearchLeafList& leaves) {
  return ZdTraced("GetNextToken()", kTokenizerClass, [&] {
    const size_t n = statement_.size();
    while (position_ < n && IsBlank(statement_[position_])) ++position_;
    if (position_ >= n) return static_cast<int>(ZdTokenEnd);
    switch (statement_[position_]) {
      case '(': ++position_; return static_cast<int>(ZdTokenLeftParenthesis);
      case ')': ++position_; return static_cast<int>(ZdTokenRightParenthesis);
      case '{':
        // The count covers the whole statement, so the limit raises at the '{' of the first extra
        // simple search, before its leaf is built.
        if (++simpleSearches_ > kMaxSimpleSearches)
          ZdGenerateException("Search statement holds more than %d simple searches.", kTokenizerClass,
                              static_cast<int>(kMaxSimpleSearches));
        PrepareLeaf();
        // A "#Missing#" value (null_) needs a missing-value leaf, either alone or joined with a
        // leaf for the other values.
        node = null_ ? CreateLeafWithNull(leaves) : CreateLeaf(operator_, leaves);
        return static_cast<int>(ZdTokenSimpleSearch);
      // Any other character must begin OR, AND or NOT, or the statement raises.
      default: return CheckKeywords();
    }
  });
}

// Compares only the keyword's own letters and ignores case, so "or", "And" and "NOT(" all match.
int ZdSearchStringTokenizer::CheckKeywords() {
  return ZdTraced("CheckKeywords()", kTokenizerClass, [&]() -> int {
    const char* at = statement_.c_str() + position_;
    // No separator is needed after a keyword: "ORDER" is OR followed by "DER".
    if (ZdAlphaCompareNoCase::CompareN(at, "OR", 2) == 0) {
      position_ += 2;
      return ZdTokenOr;
    }
    if (ZdAlphaCompareNoCase::CompareN(at, "AND", 3) == 0) {
      position_ += 3;
      return ZdTokenAnd;
    }
    if (ZdAlphaCompareNoCase::CompareN(at, "NOT", 3) == 0) {
      position_ += 3;
      return ZdTokenNot;
    }
    // The message carries the unread rest of the statement.
    ZdGenerateException("Invalid token; this portion of string \"%s\" unparsed.", kTokenizerClass, at);
  });
}

// Reads "{reference}operator values" from the '{' under position_ and leaves position_ just past
// the value list. With '[' the field name lies between '[' and the last ']', and the file name is
// what precedes the last period before '[', so "{orders.x[Unit.Price]}" gives file "orders" and
// field "Unit.Price". Without '[' the last period splits: "{a.b.c}" gives file "a.b" and field
// "c", and "{name}" uses "name" for both.
void ZdSearchStringTokenizer::PrepareLeaf() {
  ZdTraced("PrepareLeaf()", kTokenizerClass, [&] {
    FreeOldLeafData();
    const size_t close = statement_.find('}', position_ + 1);
    if (close == std::string::npos)
      ZdGenerateException("File and field name must be followed by '}'.", kTokenizerClass);
    const std::string reference = statement_.substr(position_ + 1, close - position_ - 1);
    std::string fileName;
    std::string fieldName;
    const size_t bracket = reference.find('[');
    if (bracket != std::string::npos) {
      // When '[' opens the reference there is nothing before it, and rfind from bracket - 1 would
      // wrap; that case counts as having no period.
      const size_t period = bracket == 0 ? std::string::npos : reference.rfind('.', bracket - 1);
      if (period == std::string::npos) ZdGenerateException("No period preceding '['.", kTokenizerClass);
      const size_t closing = reference.rfind(']');
      if (closing == std::string::npos || closing < bracket)
        ZdGenerateException("No closing brace found.", kTokenizerClass);
      fileName = reference.substr(0, period);
      fieldName = reference.substr(bracket + 1, closing - bracket - 1);
    } else {
      const size_t period = reference.rfind('.');
      fileName = period == std::string::npos ? reference : reference.substr(0, period);
      fieldName = period == std::string::npos ? reference : reference.substr(period + 1);
    }
    // An empty reference arrives here with empty file and field names, so this check has to follow
    // the split.
    if (reference.empty()) ZdGenerateException("Missing file and field name in {} of search statement.", kTokenizerClass);
    if (fieldName.empty())
      ZdGenerateException("Missing field name in {%s} of search statement.", kTokenizerClass, reference.c_str());
    // An unknown file is raised again with a message naming it.
    try {
      node_ = tree_->GetNode(fileName.c_str());
    } catch (const ZdRelateNodeNotFound&) {
      throw ZdRelateNodeNotFound(("Unknown file " + fileName + " in search statement.").c_str());
    }
    ZdFile& file = *node_->GetFile();
    // FieldNumber looks the name up in node_'s file, so node_ must be set first.
    field_ = FieldNumber(fieldName);
    size_t at = close + 1;
    while (at < statement_.size() && IsBlank(statement_[at])) ++at;
    at = SetOperator(at);
    const ZdFormat* format = file.FieldGetInfo(field_)->GetFormat();
    // When the field has a format its labels are replaced by their values; otherwise the values
    // are taken as written.
    position_ = format ? AssignValues(at, *format) : AssignValues(statement_, at);
  });
}

// Returns the position just past the operator. Each two-character form is tested before its
// one-character prefix, so "<=" is never read as "<" followed by a value starting with "=". A lone
// '!' or '|', or any other character, raises.
size_t ZdSearchStringTokenizer::SetOperator(size_t at) {
  return ZdTraced("SetOperator()", kTokenizerClass, [&]() -> size_t {
    const char* text = statement_.c_str() + at;
    switch (text[0]) {
      case '!':
        if (text[1] == '=') return operator_ = ZdSearchNotEquals, at + 2;
        if (text[1] == '&') return operator_ = ZdSearchNotContains, at + 2;
        break;
      case '&':
        if (text[1] == '>') return operator_ = ZdSearchBeginsWith, at + 2;
        return operator_ = ZdSearchContains, at + 1;
      case '<':
        if (text[1] == '=') return operator_ = ZdSearchLTEquals, at + 2;
        return operator_ = ZdSearchLessThan, at + 1;
      case '>':
        if (text[1] == '=') return operator_ = ZdSearchGTEquals, at + 2;
        return operator_ = ZdSearchGreaterThan, at + 1;
      case '=':
        // "[Select First]" has 14 characters, so with its '=' the operator spans 15; the text must
        // match exactly, case included.
        if (std::strncmp(text + 1, "[Select First]", 14) == 0) return operator_ = ZdSearchSelectFirst, at + 15;
        if (std::strncmp(text + 1, "[Select Last]", 13) == 0) return operator_ = ZdSearchSelectLast, at + 14;
        return operator_ = ZdSearchEquals, at + 1;
      case '|':
        if (text[1] == '|') return operator_ = ZdSearchConcatenate, at + 2;
        break;
      default: break;
    }
    ZdGenerateException("Unrecognized operator in simple search.", kTokenizerClass);
  });
}

// Finds the extent of the value at at without copying it. A value in '"', '\'' or braces runs to
// the matching closer, on which stop rests; start and length leave out the delimiters, so "'a b'"
// yields the three characters a b. A plain value may start with '-' and ends before the next
// comma, '-', parenthesis or blank, so in "10-20" the value is "10" with stop on the '-'. At the
// end of the text the value is empty.
ZdSearchStringTokenizer::Value ZdSearchStringTokenizer::ExtractSingleValue(const std::string& text, size_t at) const {
  Value value;
  const size_t n = text.size();
  if (at < n && (text[at] == '"' || text[at] == '\'' || text[at] == '{')) {
    const char closer = text[at] == '{' ? '}' : text[at];
    const size_t close = text.find(closer, at + 1);
    // Nothing is read past the statement's end: a value must be closed.
    if (close == std::string::npos) ZdGenerateException("Unterminated value in search statement.", kTokenizerClass);
    value.start = at + 1;
    value.length = close - at - 1;
    value.stop = close;
    // Braces name a field of the same file instead of giving a text; quoted marks a value written
    // on purpose, which CheckNotMissing and the "#Missing#" test rely on.
    value.quoted = closer != '}';
    value.field = closer == '}';
    return value;
  }
  size_t end = at;
  // Only a leading '-' counts as a sign; any later '-' ends the value, which is how a range's low
  // end stops.
  if (end < n && text[end] == '-') ++end;  // a negative number
  while (end < n && !std::strchr(",-() \t\r\n", text[end])) ++end;
  value.start = at;
  value.length = end - at;
  value.stop = end;
  return value;
}

// A value opens a range when the first '-', ',' or '{' after it is a '-': "'a' - 'b'" is a range,
// while "1, 2-3" read at "1" meets ',' first and is not. A field reference never opens one.
bool ZdSearchStringTokenizer::StartsRange(const std::string& text, const Value& value) {
  if (value.field) return false;
  // From the closing quote's successor, or from the character that stopped a plain value.
  const size_t from = value.quoted ? value.stop + 1 : value.stop;
  const size_t found = from < text.size() ? text.find_first_of("-,{", from) : std::string::npos;
  return found != std::string::npos && text[found] == '-';
}

size_t ZdSearchStringTokenizer::HighEndStart(const std::string& text, const Value& low) {
  // Past the character that ended the low end, then a run of '-' and blanks. The first '-' (that character or
  // one of the run) parts the two ends; another '-' right before the digits of the high end is its sign, so
  // that -5--1 and -3 - -1 end at -1.
  const size_t n = text.size();
  // In "-5--1" the low end "-5" stops on the '-' at index 2, so parted starts true; the '-' at
  // index 3 becomes sign, the digit at 4 ends the run, and 3 is returned, where "-1" is read. For
  // "1-2" no second '-' appears and 2 is returned.
  bool parted = low.stop < n && text[low.stop] == '-';
  size_t sign = std::string::npos;
  size_t at = low.stop + 1;
  for (; at < n && (text[at] == '-' || IsBlank(text[at])); ++at) {
    if (text[at] != '-') continue;
    if (parted) sign = at;
    parted = true;
  }
  // A sign is kept only right before a digit or '.', so in "1 - -x" the high end is read from "x"
  // rather than "-x".
  const bool number = at < n && (std::isdigit(static_cast<unsigned char>(text[at])) || text[at] == '.');
  return sign != std::string::npos && sign + 1 == at && number ? sign : at;
}

// Looks the name up in node_'s file; an unknown name is raised again with a message naming it.
int16_t ZdSearchStringTokenizer::FieldNumber(const std::string& name) const {
  try {
    return node_->GetFile()->GetFieldNumber(name.c_str());
  } catch (const ZdFieldNotFoundException&) {
    throw ZdFieldNotFoundException(("Unknown field " + name + " in search statement.").c_str());
  }
}

// Collects the field numbers of the same file that the leaf compares against, kept sorted by
// ZdSortedVector.
void ZdSearchStringTokenizer::AddFieldValue(const std::string& name) {
  fieldValues_.Insert(static_cast<uint16_t>(FieldNumber(name)));
}

void ZdSearchStringTokenizer::CheckNotMissing(const Value& value, const char* message) {
  // An empty value is only ever meant when it is written, as "" or ''.
  if (value.length == 0 && !value.quoted && !value.field) ZdGenerateException("%s", kTokenizerClass, message);
}

// Reads a comma-separated value list from at and returns the position just after it. "= 1, 5-9,
// {Qty}" stores "1" as a single, "5" and "9" as a range pair, and Qty's field number. The list
// ends at the first non-comma after a value, so "1 2" reads only "1" and leaves "2" to
// GetNextToken.
size_t ZdSearchStringTokenizer::AssignValues(const std::string& text, size_t at) {
  return ZdTraced("AssignValues()", kTokenizerClass, [&] {
    const size_t n = text.size();
    // listed is false only while the first value is read, so only a value after a comma is checked
    // for being missing.
    for (bool listed = false;; listed = true) {
      // A comma before the first value lists it as well: "= ," leaves it out as "= 1," leaves out the second.
      for (; at < n && (text[at] == ',' || IsBlank(text[at])); ++at) listed = listed || text[at] == ',';
      // '#' is tested before extraction, at the position where a quoted value would have its
      // opener.
      const bool hash = at < n && text[at] == '#';
      const Value value = ExtractSingleValue(text, at);
      if (listed) CheckNotMissing(value, kMissingListValue);
      if (value.field) {
        AddFieldValue(text.substr(value.start, value.length));
        at = value.stop;
      } else if (StartsRange(text, value)) {
        // The low end is copied before the high end, so ranges_ holds low, high pairs in written
        // order.
        ranges_.push_back(AddValueToChunk(text.c_str() + value.start, value.length));
        const Value high = ExtractSingleValue(text, HighEndStart(text, value));
        CheckNotMissing(high, kMissingHighEnd);
        ranges_.push_back(AddValueToChunk(text.c_str() + high.start, high.length));
        at = high.stop;
      } else {
        const size_t offset = AddValueToChunk(text.c_str() + value.start, value.length);
        // Only an unquoted "#Missing#" marks the leaf for missing values; its text still goes into
        // the chunk but into no list, and a quoted "#Missing#" stays an ordinary value.
        if (!value.quoted && hash && text.compare(value.start, value.length, "#Missing#") == 0)
          null_ = true;
        else
          singles_.push_back(offset);
        at = value.stop;
      }
      while (at < n && (text[at] == '}' || text[at] == '\'' || text[at] == '"' || IsBlank(text[at]))) ++at;
      if (at >= n || text[at] != ',') return at;
    }
  });
}

// The same list reading for a field with a format: each value, or each end of a range, goes
// through substitute and is then read by the other AssignValues from a temporary string, which
// works because AddValueToChunk copies the text into the chunk. For a range both ends are
// substituted and joined as "low-high".
size_t ZdSearchStringTokenizer::AssignValues(size_t at, const ZdFormat& format) {
  return ZdTraced("AssignValues()", kTokenizerClass, [&] {
    const std::string& text = statement_;
    const size_t n = text.size();
    // A label stands for the value list of its line, which is read as values; any other value is read again
    // exactly as the statement writes it, quotes included, so it stays whole as on a field without a format.
    auto substitute = [&](const Value& value) {
      const std::string written = text.substr(value.start, value.length);
      const int32_t line = format.GetIndexFromLabel(written.c_str());
      if (line >= 0) return std::string(format.GetLineValueString(line));
      // value.start - 1 is the opening quote and length + 2 reaches its closer, so "'a-b'" is read
      // again as one quoted value instead of a range.
      return value.quoted ? text.substr(value.start - 1, value.length + 2) : written;
    };
    for (bool listed = false;; listed = true) {
      for (; at < n && (text[at] == ',' || IsBlank(text[at])); ++at) listed = listed || text[at] == ',';
      const Value value = ExtractSingleValue(text, at);
      if (listed) CheckNotMissing(value, kMissingListValue);
      if (value.field) {
        AddFieldValue(text.substr(value.start, value.length));
        at = value.stop;
      } else if (StartsRange(text, value)) {
        const Value high = ExtractSingleValue(text, HighEndStart(text, value));
        CheckNotMissing(high, kMissingHighEnd);
        // The position the inner call returns refers to the temporary string and is not used.
        AssignValues(substitute(value) + "-" + substitute(high), 0);
        at = high.stop;
      } else {
        AssignValues(substitute(value), 0);
        at = value.stop;
      }
      while (at < n && (text[at] == '}' || text[at] == '\'' || text[at] == '"' || IsBlank(text[at]))) ++at;
      if (at >= n || text[at] != ',') return at;
    }
  });
}

// Copies length bytes of text into the chunk with a terminating NUL and returns where they start.
// Offsets are kept instead of pointers because the chunk may be resized while values are added;
// CreateLeaf makes the pointers once all are in.
size_t ZdSearchStringTokenizer::AddValueToChunk(const char* text, size_t length) {
  return ZdTraced("AddValueToChunk()", kTokenizerClass, [&] {
    // needed counts the NUL. With used_ 16380 and a 5-byte value, needed is 16386, so a 16384-byte
    // chunk grows to the larger of 16386 and 32768, i.e. 32768.
    const size_t needed = used_ + length + 1;
    if (needed >= chunk_.GetSize()) ExpandChunk(needed);
    const size_t offset = used_;
    std::memcpy(chunk_.GetDataAt(static_cast<uint32_t>(offset)), text, length);
    chunk_.GetData()[offset + length] = '\0';
    used_ = needed;
    return offset;
  });
}

// Chunk sizes are 32-bit, so a size past UINT32_MAX raises rather than being cut down by the cast.
void ZdSearchStringTokenizer::ExpandChunk(size_t needed) {
  ZdTraced("ExpandChunk()", kTokenizerClass, [&] {
    const size_t grown = static_cast<size_t>(chunk_.GetSize()) + kChunkStep;
    const size_t size = needed > grown ? needed : grown;
    if (size > UINT32_MAX) ZdGenerateException("Search statement values take too much room", kTokenizerClass);
    chunk_.ResizeChunk(static_cast<uint32_t>(size), false, 0);
  });
}

// Turns the stored offsets into pointers into the chunk, singles kept in byte order and ranges in
// written order, and has the factory build the leaf for operatorCode. The leaf is recorded in
// leaves and handed to the caller; the unique_ptr frees it if recording it raises.
ZdSearchNode* ZdSearchStringTokenizer::CreateLeaf(int operatorCode, ZdSearchLeafList& leaves) {
  ZdSearchSingleValues singles;
  ZdSearchRangeValues ranges;
  const char* base = reinterpret_cast<const char*>(chunk_.GetData());
  for (size_t offset : singles_) singles.Insert(base + offset);
  for (size_t offset : ranges_) ranges.push_back(base + offset);
  std::unique_ptr<ZdSearchLeaf> leaf(factory_.Instantiate(operatorCode, node_, field_, singles, ranges, fieldValues_));
  leaves.Insert(leaf.get());
  return leaf.release();
}

// Builds the node for a list holding "#Missing#". With no other values one leaf tests for a
// missing or present field; otherwise a leaf for the values and a missing-value leaf are joined:
// "= 1, #Missing#" becomes (=1) OR is-missing, and "!= 1, #Missing#" becomes (!=1) AND
// is-not-missing.
ZdSearchNode* ZdSearchStringTokenizer::CreateLeafWithNull(ZdSearchLeafList& leaves) {
  return ZdTraced("CreateLeafWithNull()", kTokenizerClass, [&]() -> ZdSearchNode* {
    // Any other operator together with "#Missing#" raises.
    if (operator_ != ZdSearchEquals && operator_ != ZdSearchNotEquals)
      ZdGenerateException("NULL valid only in '=' expression", kTokenizerClass);
    const int nullCode = operator_ == ZdSearchEquals ? ZdSearchIsMissing : ZdSearchIsNotMissing;
    if (singles_.empty() && ranges_.empty() && fieldValues_.empty()) return CreateLeaf(nullCode, leaves);
    // Taken before either leaf is recorded, so that on failure only the entries added here are
    // taken back.
    const size_t listed = leaves.size();
    std::unique_ptr<ZdSearchNode> values(CreateLeaf(operator_, leaves));
    std::unique_ptr<ZdSearchNode> missing;
    try {
      missing.reset(CreateLeaf(nullCode, leaves));
    } catch (...) {
      // When the second CreateLeaf raises, only the values leaf is listed; its entry is removed
      // before values frees it, so leaves names no deleted node.
      leaves.erase(std::find(leaves.begin(), leaves.end(), values.get()));
      throw;
    }
    // "=" holds where the field is one of the values or blank; "!=" is its negation: none of the values
    // and not blank.
    const uint8_t connective = operator_ == ZdSearchEquals ? ZdSearchOr : ZdSearchAnd;
    try {
      auto* node = new ZdSearchInteriorNode(tree_, connective, values.get(), missing.get(), setsOfInterest_.c_str());
      // The interior node owns both leaves from here on.
      values.release();
      missing.release();
      return node;
    } catch (...) {
      // When the constructor raises, the children stay with the caller, so both entries leave the
      // list before the unique_ptrs free the leaves.
      while (leaves.size() > listed) {
        auto at = std::find_if(leaves.begin(), leaves.end(),
                               [&](ZdSearchLeaf* leaf) { return leaf == values.get() || leaf == missing.get(); });
        if (at == leaves.end()) break;
        leaves.erase(at);
      }
      throw;
    }
  });
}

// ======================================================================================================
// ZdSearchParser

ZdSearchParser::ZdSearchParser(ZdRelateTree* tree, const char* setsOfInterest, const char* dateFormat)
    : tree_(tree), setsOfInterest_(setsOfInterest), dateFormat_(dateFormat) {}

// Frees every node left on the stack; an interior node's children go with it, since it owns them.
void ZdSearchParser::FreeNodes() noexcept {
  while (!nodes_.IsEmpty()) delete nodes_.Pop();
}

// Parses statement into a node tree and returns its root; the tree's leaves stay listed in
// leaves_. The shift-reduce loop follows kAction and kGoto, states_ holds symbol and state pairs
// above the starting state 0, and SemanticAction builds the tree on nodes_ as states are entered.
ZdSearchNode* ZdSearchParser::ParseStatement(const char* statement) {
  return ZdTraced("ParseStatement()", kParserClass, [&]() -> ZdSearchNode* {
    leaves_.clear();
    states_.Empty();
    FreeNodes();
    // A fresh tokenizer per statement, so its position, simple-search count and chunk all start
    // anew.
    ZdSearchStringTokenizer tokenizer(tree_, statement, setsOfInterest_.GetCString(),
                                      dateFormat_.IsEmpty() ? nullptr : dateFormat_.GetCString());
    // The node of the simple search read last, until it is on the node stack.
    ZdSearchNode* pending = nullptr;
    // Reads one token and keeps any node the tokenizer built in pending; one token of lookahead is
    // read before it is shifted, so at most one such node waits.
    auto next = [&] {
      ZdSearchNode* built = nullptr;
      const int token = tokenizer.GetNextToken(built, leaves_);
      if (built) pending = built;
      return token;
    };
    try {
      int token = next();
      int state = 0;
      states_.Push(0);
      for (;;) {
        // token is used as a kAction column, so a code outside that range would read past the row.
        if (token < 0 || token > ZdTokenEnd) ZdGenerateException("Error in parsing table", kParserClass);
        const int entry = kAction[state][token];
        const int argument = entry & 0xFF;
        switch (entry >> 8) {
          case 0:
            states_.Push(token);
            states_.Push(argument);
            state = argument;
            SemanticAction(state, pending);
            // State 1 is reached only by shifting a simple search, and SemanticAction has just
            // pushed pending onto nodes_; clearing it stops the error path from deleting a node
            // the stack also holds.
            if (state == 1) pending = nullptr;
            token = next();
            break;
          case 1: {
            // Reducing rule 10 (length 3) pops six entries, leaving the state from before '(' on
            // top for the goto.
            states_.Pop(2 * kRuleLength[argument]);
            const int left = kRuleLeft[argument];
            // Non-terminal codes start at 7, so left - 7 picks the kGoto column.
            const int target = kGoto[states_.Top()][left - 7];
            if (target < 0) ZdGenerateException("Error in parsing table", kParserClass);
            states_.Push(left);
            states_.Push(target);
            state = target;
            SemanticAction(state, pending);
            break;
          }
          // A syntax error raises with its table message; the catch below frees what was built.
          case 2: ZdGenerateException("%s", kParserClass, kMessages[argument]);
          case 3: {
            // On accept the one remaining node is the whole tree; whatever else is on the stack,
            // and any node read but never shifted, is freed.
            ZdSearchNode* root = nodes_.Pop();
            FreeNodes();
            delete pending;
            return root;
          }
          default: ZdGenerateException("Error in parsing table", kParserClass);
        }
      }
    } catch (...) {
      // Nothing built for a statement that fails is kept: no leaf stays a listener of a file.
      delete pending;
      FreeNodes();
      leaves_.clear();
      states_.Empty();
      throw;
    }
  });
}

// Builds the tree as states are entered: 1 pushes the simple search's node, 5 (P after NOT)
// negates the top node, and 8 (F after AND) and 13 (T after OR) replace the top two nodes with an
// interior node joining them, the newer one as right child.
void ZdSearchParser::SemanticAction(int state, ZdSearchNode* node) {
  ZdTraced("SemanticAction()", kParserClass, [&] {
    switch (state) {
      case 1: nodes_.Push(node); break;
      case 5: nodes_.Top()->Negate(); break;
      case 8:
      case 13: {
        ZdSearchNode* right = nodes_.Pop();
        ZdSearchNode* left = nodes_.Pop();
        // The children are already off the stack, so when the constructor raises and leaves them
        // with the caller they are deleted here, and FreeNodes cannot free them a second time.
        try {
          nodes_.Push(new ZdSearchInteriorNode(tree_, state == 8 ? ZdSearchAnd : ZdSearchOr, left, right,
                                               setsOfInterest_.GetCString()));
        } catch (...) {
          delete left;
          delete right;
          throw;
        }
        break;
      }
      default: break;
    }
  });
}
