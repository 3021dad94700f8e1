// Field types (the twelve type letters, their descriptors and blank values) and flag types (bit fields in
// a field's flag words), with the process-wide list of flag types that library start-up builds.
#pragma once

#include <cstdint>

#include "ZdArray.h"
#include "ZdString.h"
#include "ZdVector.h"

// Descriptor of one field type letter. Nothing reads the flags or limits; they describe the type.
class ZdFieldType {
public:
  ZdFieldType(char letter, bool numeric, double minimum, double maximum, bool second, const char* name);
  ZdFieldType(const ZdFieldType&) = delete;
  ZdFieldType& operator=(const ZdFieldType&) = delete;

  bool GetIsNumeric() const { return numeric_; }
  char GetType() const { return letter_; }
  const char* GetName() const { return name_.GetCString(); }
  // Of the value for numeric types, of the length for the others.
  double GetMinimum() const { return minimum_; }
  double GetMaximum() const { return maximum_; }
  // False for Boolean only.
  bool GetSecondFlag() const { return second_; }

private:
  bool numeric_;
  char letter_;
  ZdString name_;
  double minimum_;
  double maximum_;
  bool second_;
};

// The descriptor of a type letter (A Y I S U W N D T @ L B), or null for any other letter ('$' included:
// it is read as 'N' but has no descriptor of its own).
const ZdFieldType* ZdGetFieldType(char letter);
// The twelve letters in descriptor order: "AYISUWNDT@LB".
extern const char ZdFieldTypeLetters[];

// Blank values: what a field without a value reads as. Alpha, Blob and Date read as empty text;
// Binary leaves the caller's buffer as it was.
inline constexpr int32_t ZdBlankLong = INT32_MIN;
inline constexpr int16_t ZdBlankShort = INT16_MIN;
inline constexpr uint16_t ZdBlankUnsignedShort = 0;
inline constexpr uint32_t ZdBlankUnsignedLong = 0;
inline constexpr double ZdBlankNumber = -1e30;
inline constexpr bool ZdBlankBoolean = false;
inline constexpr char ZdBlankText[] = "";
inline constexpr char ZdBlankTime[] = "000000000";
inline constexpr char ZdBlankTimestamp[] = "00000000000000000";

// One flag: a bit field inside a 32-bit flag word of a field. A flag whose mask spans one bit is a
// yes/no flag; a wider one holds a small unsigned number.
class ZdFlagType : public ZdArrayPointerObject {
public:
  ZdFlagType(const char* name, const char* description, uint32_t mask, bool builtIn);
  ZdFlagType(const ZdFlagType& other) = default;
  ~ZdFlagType() override = default;

  ZdFlagType* Clone() const { return new ZdFlagType(*this); }

  const char* GetName() const { return name_.GetCString(); }
  const char* GetDescription() const { return description_.GetCString(); }
  uint32_t GetMask() const { return mask_; }
  int16_t GetShift() const { return shift_; }
  bool GetIsBuiltIn() const { return builtIn_; }
  bool GetIsSingleBit() const { return (mask_ >> shift_) == 1; }
  // Significant bits of the mask shifted down: 1 for a yes/no flag, 3 for the mask 0x70, 0 for mask 0.
  int16_t GetBitCount() const;
  // value << shift; bits outside the mask are not cleared.
  uint32_t ValueToBits(uint32_t value) const { return value << shift_; }
  uint32_t BitsToValue(uint32_t word) const { return (word & mask_) >> shift_; }

  // Byte-wise order and equality of the names (upper and lower case differ).
  bool operator<(const ZdFlagType& other) const;
  bool operator==(const ZdFlagType& other) const;

private:
  ZdString description_;
  ZdString name_;
  uint32_t mask_;
  int16_t shift_;
  bool builtIn_;
};

// The four built-in flag types; their bits live in a field's system flag word.
const ZdFlagType& ZdHiddenFlagType();    // "Hidden", 1, "Field is invisible"
const ZdFlagType& ZdRequiredFlagType();  // "Required", 2, "Field must have a value"
const ZdFlagType& ZdSystemFlagType();    // "System", 4, "Field is not used for user data"
const ZdFlagType& ZdReadOnlyFlagType();  // "ReadOnly", 8, "Field can not be updated"

// The flag-type list: flag types ordered by name. It does not own its flag types.
using ZdFlagTypeList = ZdSortedVector<ZdFlagType*>;

// The process-wide list (null before ZdInstallFlagTypeList and after ZdClearFlagTypeList).
ZdFlagTypeList* ZdGetFlagTypeList();
// Library start-up: a new list of the four built-in flag types (Hidden, ReadOnly, Required, System),
// replacing any earlier one.
void ZdInstallFlagTypeList();
// Library shutdown: deletes the list (not the flag types).
void ZdClearFlagTypeList();
// The flag type of a list whose name is byte-wise equal to name, or null.
ZdFlagType* ZdFindFlagType(const ZdFlagTypeList& list, const char* name);
