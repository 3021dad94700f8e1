/*
 * Reads Recommendations sections into TRecommend objects. Each name loses its brackets and is
 * upper-cased, the Type is matched case-blind against five kinds, and three line lists come from
 * counted keys. A TIncludedCell copies one table's lines from a recommendation, or holds the
 * default line alone, and gets a calories-per-gram factor only in the percent table. Cells read
 * and write themselves as index, factor, then lines, through quReadLines and quWriteLines. These
 * two bridge a std::vector<ZdString> and the shared reader and writer, which work on arrays of
 * ZdString pointers. Most methods run inside ZdTraced, named by their class.
 */
#include "quRecommend.h"

#include <cstring>
#include <string>

#include "ZdArray.h"
#include "ZdException.h"
#include "ZdIniFile.h"
#include "ZdStream.h"
#include "quRegistry.h"

namespace {

constexpr const char* kRecommendClass = "TRecommend";
constexpr const char* kCellClass = "TIncludedCell";

// The shared string-array reader works on arrays of ZdString pointers; this owns what it appends until
// the strings have been taken over, also when the read fails halfway.
struct StringPointers {
  ZdArray array{static_cast<int16_t>(sizeof(ZdString*))};
  ~StringPointers() {
    try {
      RemoveZdStrings(&array);
    } catch (...) {
      // Only an array of the wrong element size can fail here, and this one is never that.
    }
  }
};

}  // namespace

bool TRecommend::LoadRecommend(const ZdIniSection* section) {
  return ZdTraced("LoadRecommend()", kRecommendClass, [&] {
    if (!section) ZdGenerateException("Invalid section passed to LoadRecommend.", kRecommendClass);
    sName = section->GetName();
    sName.RemoveCharacter('[');
    sName.RemoveCharacter(']');
    sName.ToUpper();

    ZdString type(section->GetString("Type", ""));
    type.ToLower();
    // A position in this list equals its enum value: "Fat" is lowered to "fat", matches i = 2 and
    // gives rtFat; a missing or unmatched Type stays rtOther.
    static constexpr const char* kTypes[] = {"energy", "protein", "fat", "carbohydrate", "alcohol"};
    eType = rtOther;
    for (uint8_t i = 0; i < 5; ++i) {
      if (type == kTypes[i]) {
        eType = static_cast<RecommendType>(i);
        break;
      }
    }
    LoadTextArray(*section, "Daily", gpDailyText);
    LoadTextArray(*section, "Percent", gpPercentText);
    LoadTextArray(*section, "Pyramid", gpPyramidText);
    return true;
  });
}

void TRecommend::LoadTextArray(const ZdIniSection& section, const char* kind, std::vector<ZdString>& lines) {
  ZdTraced("LoadTextArray()", kRecommendClass, [&] {
    std::string key("Number ");
    key.append(kind).append(" Lines");
    // Counts are 16-bit; a missing, negative or non-numeric count gives no lines.
    const int16_t count = static_cast<int16_t>(section.GetInt(key.c_str(), -1));
    lines.clear();
    if (count <= 0) return;
    lines.reserve(static_cast<size_t>(count));
    // Keys count from 1: kind "Daily" with count 2 reads "Daily Line1" and "Daily Line2" into
    // positions 0 and 1.
    for (int32_t i = 1; i <= count; ++i) {
      key.assign(kind).append(" Line").append(std::to_string(i));
      // A missing line key still takes its place, so the line numbers stay as written.
      lines.emplace_back(section.GetString(key.c_str(), ""));
    }
  });
}

const std::vector<ZdString>& TRecommend::GetLines(RptSection table) const {
  return ZdTraced("GetLines()", kRecommendClass, [&]() -> const std::vector<ZdString>& {
    switch (table) {
      case rsDaily:
        return gpDailyText;
      case rsPercent:
        return gpPercentText;
      case rsPyramid:
        return gpPyramidText;
    }
    // Only a table value outside the three enumerators gets here; the exception leaves the lambda,
    // which has no return on this path.
    ZdGenerateException("Invalid Recommendation type.", kRecommendClass);
  });
}

void TRecommend::GetTextLine(ZdString& out, int32_t lIndex, RptSection table) const {
  // This is set before the traced body, so the caller still gets "NONE" when GetLines or the range
  // check throws.
  out = "NONE";
  ZdTraced("GetTextLine()", kRecommendClass, [&] {
    static constexpr const char* kArrayNames[] = {"gpDailyText", "gpPercentText", "gpPyramidText"};
    const std::vector<ZdString>& lines = GetLines(table);
    if (lIndex < 0 || static_cast<size_t>(lIndex) >= lines.size())
      ZdGenerateException("lIndex out of %s range.", kRecommendClass, kArrayNames[table]);
    out = lines[static_cast<size_t>(lIndex)];
  });
}

int quCompareRecommend(const void* first, const void* second) {
  const TRecommend* left = *static_cast<const TRecommend* const*>(first);
  const TRecommend* right = *static_cast<const TRecommend* const*>(second);
  // Names are upper-cased at load, so this byte compare gives the same order that lower_bound in
  // the report data keeps gpRecommends sorted by.
  const int order = std::strcmp(left->GetName().GetCString(), right->GetName().GetCString());
  return order > 0 ? 1 : (order < 0 ? -1 : 0);
}

void TIncludedCell::SetCell(int16_t index, const TRecommend* recommend, RptSection table, const char* sDefaultLine) {
  ZdTraced("SetCell()", kCellClass, [&] {
    // The table is checked first because both SetCalsPerGram and GetLines depend on it.
    if (!recommend || table > rsPyramid)
      ZdGenerateException("Invalid TRecommend object passed to SetCell.", kCellClass);
    // The factor follows the section's type only in the percent table: a fat section placed in
    // rsDaily still gets -1.
    SetCalsPerGram(recommend->GetType(), table);
    wIndex = index;
    const std::vector<ZdString>& lines = recommend->GetLines(table);
    if (lines.empty()) {
      gpRecommendText.assign(1, ZdString(sDefaultLine));
    } else {
      // The cell keeps its own copy, so its texts survive when the recommendations are reloaded or
      // cleared.
      gpRecommendText = lines;
    }
  });
}

void TIncludedCell::SetCell(int16_t index, RptSection table, const char* sDefaultLine) {
  ZdTraced("SetCell()", kCellClass, [&] {
    SetCalsPerGram(rtOther, table);
    wIndex = index;
    gpRecommendText.assign(1, ZdString(sDefaultLine));
  });
}

void TIncludedCell::SetCalsPerGram(RecommendType type, RptSection table) {
  // -1 means no factor; the report prints NA for such a percent row, and energy and other types
  // keep -1 even in the percent table.
  wCalsPerGram = -1;
  if (table != rsPercent) return;
  switch (type) {
    case rtProtein:
    case rtCarbohydrate:
      wCalsPerGram = 4;
      break;
    case rtFat:
      wCalsPerGram = 9;
      break;
    case rtAlcohol:
      wCalsPerGram = 7;
      break;
    default:
      break;
  }
}

void TIncludedCell::GetTextLine(ZdString& out, int32_t index) const {
  ZdTraced("GetTextLine()", kCellClass, [&] {
    if (index < 0 || static_cast<size_t>(index) >= gpRecommendText.size())
      ZdGenerateArrayBoundException("Array index %ld out of bounds", static_cast<long>(index));
    out = gpRecommendText[static_cast<size_t>(index)];
  });
}

void TIncludedCell::AddTextLine(const char* text) {
  ZdTraced("AddTextLine()", kCellClass, [&] { gpRecommendText.emplace_back(text); });
}

void TIncludedCell::ReadIncludedCell(ZdInputStreamInterface& stream) {
  ZdTraced("ReadIncludedCell()", kCellClass, [&] {
    wIndex = stream.ReadShort();
    wCalsPerGram = stream.ReadShort();
    // The lines are appended to any the cell already holds; ReadCells reads into a fresh cell each
    // time.
    quReadLines(gpRecommendText, stream);
  });
}

void TIncludedCell::WriteIncludedCell(ZdOutputStreamInterface& stream) const {
  ZdTraced("WriteIncludedCell()", kCellClass, [&] {
    stream.WriteShort(wIndex);
    stream.WriteShort(wCalsPerGram);
    quWriteLines(gpRecommendText, stream);
  });
}

void quReadLines(std::vector<ZdString>& lines, ZdInputStreamInterface& stream) {
  ZdTraced("quReadLines()", "quRecommend", [&] {
    // The array's destructor runs only after every string has been copied into lines, and it also
    // runs if the read throws halfway.
    StringPointers read;
    ReadZdStringArray(&read.array, &stream);
    const int32_t count = read.array.GetNumElements();
    // The reserve grows from the current size, because reading appends rather than replaces.
    lines.reserve(lines.size() + static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      ZdString* text = nullptr;
      read.array.GetElement(&text, i);
      lines.push_back(*text);
    }
  });
}

void quWriteLines(const std::vector<ZdString>& lines, ZdOutputStreamInterface& stream) {
  ZdTraced("quWriteLines()", "quRecommend", [&] {
    // The shared writer takes an array of pointers; these only borrow the lines.
    ZdArray pointers(static_cast<int16_t>(sizeof(ZdString*)));
    // Each element is the address of a line in the vector, so the vector must not change until
    // WriteZdStringArray returns.
    for (const ZdString& line : lines) {
      const ZdString* text = &line;
      pointers.AddElement(&text, -1);
    }
    WriteZdStringArray(&pointers, &stream);
  });
}
