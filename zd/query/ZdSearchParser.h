// The query language: ZdSearchStringTokenizer cuts a search statement into tokens and has the leaf factory
// build the leaf of every simple search; ZdSearchParser, a table-driven LR parser, joins the leaves with
// interior nodes into the node tree of the statement.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ZdAlloc.h"
#include "ZdArray.h"
#include "ZdSearchLeafFactory.h"
#include "ZdSearchNode.h"

class ZdFormat;
class ZdRelateNode;
class ZdRelateTree;

// Every leaf of a statement, ordered by relate-node name and field number (not owned).
using ZdSearchLeafList = ZdSortedVector<ZdSearchLeaf*>;

// Tokens of a statement: the column numbers of the parser's action table.
enum : int {
  ZdTokenOr = 0,
  ZdTokenAnd = 1,
  ZdTokenNot = 2,
  ZdTokenSimpleSearch = 3,
  ZdTokenLeftParenthesis = 4,
  ZdTokenRightParenthesis = 5,
  ZdTokenEnd = 6,
};

// A stack over a ZdArray of elements of sizeof(T) bytes.
template <class T>
class ZdSimpleStack {
public:
  ZdSimpleStack() : array_(static_cast<int16_t>(sizeof(T))) {}
  void Push(const T& value) {
    // The array grows by its own size, so that the stacks of a long statement take linear time to build.
    const int64_t bytes = static_cast<int64_t>(array_.GetNumElements()) * static_cast<int64_t>(sizeof(T));
    if (bytes > array_.GetAllocationBlockSize() && bytes <= INT32_MAX)
      array_.SetAllocationBlockSize(static_cast<int32_t>(bytes));
    array_.AppendValue(value);
  }
  T Top() const { return array_.GetValue<T>(array_.GetNumElements() - 1); }
  T Pop() {
    const T value = Top();
    array_.Truncate(1);
    return value;
  }
  void Pop(int32_t count) { array_.Truncate(count); }
  void Empty() { array_.RemoveAllElements(); }
  bool IsEmpty() const { return array_.GetNumElements() == 0; }
  int32_t GetSize() const { return array_.GetNumElements(); }

private:
  ZdArray array_;
};

class ZdSearchStringTokenizer {
public:
  ZdSearchStringTokenizer(ZdRelateTree* tree, const char* statement, const char* setsOfInterest,
                          const char* dateFormat);
  ZdSearchStringTokenizer(const ZdSearchStringTokenizer&) = delete;
  ZdSearchStringTokenizer& operator=(const ZdSearchStringTokenizer&) = delete;
  ~ZdSearchStringTokenizer();

  // The next token; for a simple search node receives the node built for it (owned by the caller) and its
  // leaves go into leaves.
  int GetNextToken(ZdSearchNode*& node, ZdSearchLeafList& leaves);

  // The most simple searches one statement may hold. Every leaf listens to its file, and the listeners of a
  // file are kept in a list, so a statement far beyond this would take long to build and to take apart.
  static constexpr int32_t kMaxSimpleSearches = 10000;

private:
  // One value as the statement writes it: its text (without quotes or braces), where it stopped (the
  // closing quote or brace, or the character that ended it) and what it is.
  struct Value {
    size_t start = 0;
    size_t length = 0;
    size_t stop = 0;
    bool quoted = false;
    bool field = false;
  };

  int CheckKeywords();
  void PrepareLeaf();
  size_t SetOperator(size_t at);
  // The values of a simple search from at in text; returns where they end.
  size_t AssignValues(const std::string& text, size_t at);
  // The same for a field with a value format: labels stand for the value lists of their lines.
  size_t AssignValues(size_t at, const ZdFormat& format);
  Value ExtractSingleValue(const std::string& text, size_t at) const;
  // Whether the value is the low end of a range: the first '-', ',' or '{' from its end is a '-'.
  static bool StartsRange(const std::string& text, const Value& value);
  // Where the high end of a range starting with low begins.
  static size_t HighEndStart(const std::string& text, const Value& low);
  // The number of the named field of the current simple search's file; an unknown name is refused with
  // a message that says so.
  int16_t FieldNumber(const std::string& name) const;
  void AddFieldValue(const std::string& name);
  // Refuses a value that the statement leaves out (nothing after a ',' or after a range's '-').
  static void CheckNotMissing(const Value& value, const char* message);
  // Copies text into the value buffer; returns its offset there.
  size_t AddValueToChunk(const char* text, size_t length);
  void ExpandChunk(size_t needed);
  void FreeOldLeafData();
  ZdSearchNode* CreateLeaf(int operatorCode, ZdSearchLeafList& leaves);
  ZdSearchNode* CreateLeafWithNull(ZdSearchLeafList& leaves);

  std::string statement_;
  size_t position_ = 0;
  int32_t simpleSearches_ = 0;
  bool null_ = false;
  ZdSearchLeafFactory factory_;
  ZdRelateTree* tree_;
  ZdRelateNode* node_ = nullptr;
  uint8_t operator_ = 0;
  int16_t field_ = 0;
  ZdSearchFieldValues fieldValues_;
  // Offsets of the value texts in the value buffer: the buffer may move as it grows.
  std::vector<size_t> singles_;
  std::vector<size_t> ranges_;
  std::string setsOfInterest_;
  ZdResizableChunk chunk_;
  size_t used_ = 0;
};

class ZdSearchParser {
public:
  // A null date format gives the leaf factory its default.
  ZdSearchParser(ZdRelateTree* tree, const char* setsOfInterest, const char* dateFormat);
  ZdSearchParser(const ZdSearchParser&) = delete;
  ZdSearchParser& operator=(const ZdSearchParser&) = delete;
  ~ZdSearchParser() = default;

  // The root of the node tree of the statement (owned by the caller). After a failure nothing that was
  // built is left behind.
  ZdSearchNode* ParseStatement(const char* statement);
  // The tree-building step after each parser step, by the state just entered.
  void SemanticAction(int state, ZdSearchNode* node);
  // The leaves of the last statement.
  ZdSearchLeafList& GetLeafList() { return leaves_; }

private:
  void FreeNodes() noexcept;

  ZdSimpleStack<int> states_;
  ZdSimpleStack<ZdSearchNode*> nodes_;
  ZdSearchLeafList leaves_;
  ZdRelateTree* tree_;
  ZdString setsOfInterest_;
  ZdString dateFormat_;
};
