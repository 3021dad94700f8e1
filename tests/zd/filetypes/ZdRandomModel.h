// What the seeded random tests of the record file types share: the model of a field's value, the structure
// file of a fixed layout, the comparison of a record's typed field with the model, the list of seeds and a
// run that numbers its operations and keeps the first failure.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ZdBlob.h"
#include "ZdDate.h"
#include "ZdException.h"
#include "ZdFileRecord.h"

namespace randommodel {

// A field of a text file's layout: name, type, length, precision, indexed.
struct TextField {
  const char* name;
  char type;
  int length;
  int precision;
  bool indexed;
};

// One field's value in the model: blank, or the value as the putter stored it.
struct Value {
  bool blank = true;
  std::string text;  // Alpha (as read back: trailing blanks gone), Date digits, blob bytes
  int64_t integer = 0;
  double number = 0;
};
using Row = std::vector<Value>;

// The structure file (".zds") of a layout whose fields follow each other from offset 0.
template <size_t N>
std::string StructureText(const TextField (&layout)[N], int recordLength) {
  std::string text = "[FileInfo]\r\nTitle=Random\r\nNumberOfFields=" + std::to_string(N) +
                     "\r\nRecordLength=" + std::to_string(recordLength) + "\r\n\r\n";
  int offset = 0;
  for (size_t i = 0; i < N; ++i) {
    text += "[Field" + std::to_string(i + 1) + "]\r\nFieldName=" + layout[i].name + "\r\nType=" + layout[i].type +
            "\r\nLength=" + std::to_string(layout[i].length) + "\r\nByteOffset=" + std::to_string(offset) + "\r\n";
    if (layout[i].precision) text += "Precision=" + std::to_string(layout[i].precision) + "\r\n";
    if (layout[i].indexed) text += "Index=1\r\n";
    text += "\r\n";
    offset += layout[i].length;
  }
  return text;
}

// A number as a field of two decimals keeps it.
inline double InTwoDecimals(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  return std::strtod(text, nullptr);
}

// Compares field i of a record, of the given type, with the model's value; "" when they agree.
inline std::string CompareField(const ZdFileRecord& record, int16_t i, char type, const Value& v) {
  std::ostringstream out;
  if (record.GetIsBlank(i) != v.blank) {
    out << (v.blank ? "not blank" : "blank");
    return out.str();
  }
  if (v.blank) return "";
  switch (type) {
    case 'A': {
      char text[64];
      record.GetAlpha(i, text, sizeof text, true);
      if (v.text != text) out << "\"" << text << "\" for \"" << v.text << "\"";
      break;
    }
    case 'I':
      if (record.GetLong(i) != v.integer) out << record.GetLong(i) << " for " << v.integer;
      break;
    case 'S':
      if (record.GetShort(i) != v.integer) out << record.GetShort(i) << " for " << v.integer;
      break;
    case 'U':
      if (record.GetUnsignedShort(i) != v.integer) out << record.GetUnsignedShort(i) << " for " << v.integer;
      break;
    case 'W':
      if (record.GetUnsignedLong(i) != v.integer) out << record.GetUnsignedLong(i) << " for " << v.integer;
      break;
    case 'N':
      if (record.GetNumber(i) != v.number) out << record.GetNumber(i) << " for " << v.number;
      break;
    case 'D': {
      ZdDate date;
      record.GetDate(i, date);
      if (v.text != date.GetString()) out << date.GetString() << " for " << v.text;
      break;
    }
    case 'L':
      if (record.GetBoolean(i) != (v.integer != 0)) out << "boolean differs";
      break;
    default: {
      ZdBlob blob;
      record.GetBLOB(i, blob);
      if (std::string(blob.GetBuffer(), blob.GetLength()) != v.text)
        out << "blob of " << blob.GetLength() << " bytes for " << v.text.size();
      break;
    }
  }
  return out.str();
}

// The fixed seeds, or seeds 1 .. n when the environment variable names n.
inline std::vector<uint32_t> Seeds(const char* variable, std::vector<uint32_t> fixed) {
  if (const char* count = std::getenv(variable)) {
    fixed.clear();
    for (uint32_t s = 1; s <= static_cast<uint32_t>(std::strtoul(count, nullptr, 10)); ++s) fixed.push_back(s);
  }
  return fixed;
}

// A seeded run of numbered operations that keeps its first failure.
class RandomRun {
protected:
  explicit RandomRun(uint32_t seed) : random_(seed) {}

  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  // Puts a random value into field i of type S, U, D or L (any other letter is taken for L) through its typed
  // putter; returns the value as the model keeps it.
  Value PutRandomTyped(ZdFileRecord& record, int16_t i, char type) {
    Value v;
    v.blank = false;
    switch (type) {
      case 'S':
        v.integer = Pick(INT16_MIN + 1, INT16_MAX);
        record.PutShort(i, static_cast<int16_t>(v.integer));
        return v;
      case 'U':
        v.integer = Pick(1, UINT16_MAX);
        record.PutUnsignedShort(i, static_cast<uint16_t>(v.integer));
        return v;
      case 'D': {
        char text[16];
        std::snprintf(text, sizeof text, "%04d%02d%02d", Pick(1900, 2099), Pick(1, 12), Pick(1, 28));
        record.PutDate(i, text);
        v.text = text;
        return v;
      }
      default:
        v.integer = Pick(0, 1);
        record.PutBoolean(i, v.integer != 0);
        return v;
    }
  }

  // Runs one operation unless the run has failed; a ZdException, or a failure the body sets, fails the run
  // naming the operation.
  template <class F>
  void Step(const std::string& name, F&& body) {
    ++operation_;
    if (!failure_.empty()) return;
    try {
      body();
    } catch (const ZdException& e) {
      failure_ = "operation " + std::to_string(operation_) + " (" + name + ") raised: " + e.GetErrorMessage();
    }
    if (!failure_.empty() && failure_.rfind("operation ", 0) != 0)
      failure_ = "operation " + std::to_string(operation_) + " (" + name + "): " + failure_;
  }

  std::mt19937 random_;
  int operation_ = 0;
  std::string failure_;
};

}  // namespace randommodel
