// Field-type descriptors, flag types and the process-wide flag-type list.
#include "ZdFieldType.h"

#include <algorithm>
#include <cstring>
#include <memory>

const char ZdFieldTypeLetters[] = "AYISUWNDT@LB";

ZdFieldType::ZdFieldType(char letter, bool numeric, double minimum, double maximum, bool second, const char* name)
    : numeric_(numeric), letter_(letter), minimum_(minimum), maximum_(maximum), second_(second) {
  ZdTraced("ZdFieldType()", "ZdFieldType", [&] { name_ = name; });
}

namespace {

// One descriptor per type letter, all built together on first use; the member order follows
// ZdFieldTypeLetters.
struct FieldTypes {
  ZdFieldType alpha{'A', false, 0, 255, true, "Alpha"};
  ZdFieldType binary{'Y', false, 0, 255, true, "Binary"};
  // Both limits of a 32-bit signed integer are held exactly by a double.
  ZdFieldType longType{'I', true, -2147483648.0, 2147483647.0, true, "Long"};
  ZdFieldType shortType{'S', true, -32768, 32767, true, "Short"};
  ZdFieldType unsignedShort{'U', true, 0, 65535, true, "Unsigned Short"};
  ZdFieldType unsignedLong{'W', true, 0, 4294967295.0, true, "Unsigned Long"};
  // The smallest positive normal double, not the most negative one.
  ZdFieldType number{'N', true, 2.2250738585072014e-308, 1.7976931348623157e+308, true, "Number"};
  // For these text-like types the limits are the length. Date is 8, Time is 9 and Timestamp is 17,
  // the same as the lengths of ZdBlankTime and ZdBlankTimestamp.
  ZdFieldType date{'D', false, 8, 8, true, "Date"};
  ZdFieldType time{'T', false, 9, 9, true, "Time"};
  ZdFieldType timestamp{'@', false, 17, 17, true, "Timestamp"};
  ZdFieldType boolean{'L', true, 0, 1, false, "Boolean"};
  ZdFieldType blob{'B', false, 0, 4294967295.0, true, "Blob"};
};

const FieldTypes& TheFieldTypes() {
  // Never destroyed: a file object closed at exit, after every static, still reads its fields' types.
  static const FieldTypes& types = *new FieldTypes;
  return types;
}

}  // namespace

const ZdFieldType* ZdGetFieldType(char letter) {
  const FieldTypes& t = TheFieldTypes();
  // Only the twelve letters of ZdFieldTypeLetters match a case; every other letter reaches
  // default.
  switch (letter) {
    case 'A': return &t.alpha;
    case 'Y': return &t.binary;
    case 'I': return &t.longType;
    case 'S': return &t.shortType;
    case 'U': return &t.unsignedShort;
    case 'W': return &t.unsignedLong;
    case 'N': return &t.number;
    case 'D': return &t.date;
    case 'T': return &t.time;
    case '@': return &t.timestamp;
    case 'L': return &t.boolean;
    case 'B': return &t.blob;
    default: return nullptr;
  }
}

ZdFlagType::ZdFlagType(const char* name, const char* description, uint32_t mask, bool builtIn)
    : description_(description), name_(name), mask_(mask), shift_(0), builtIn_(builtIn) {
  // The loop counts trailing zero bits. For mask 0x70, m goes 0x70, 0x38, 0x1C and then 0x0E has
  // bit 0 set, so shift_ is 4. For mask 0 the loop never runs and shift_ stays 0.
  for (uint32_t m = mask; m != 0 && (m & 1) == 0; m >>= 1) ++shift_;
}

int16_t ZdFlagType::GetBitCount() const {
  int16_t bits = 0;
  // The loop counts up to the highest set bit, not the number of set bits. Mask 0x5 gives the
  // values 5, 2, 1, so it counts 3.
  for (uint32_t value = mask_ >> shift_; value != 0; value >>= 1) ++bits;
  return bits;
}

// Only the names are compared; masks and descriptions play no part, so two flag types of one name
// are equal.
bool ZdFlagType::operator<(const ZdFlagType& other) const {
  return std::strcmp(GetName(), other.GetName()) < 0;
}

bool ZdFlagType::operator==(const ZdFlagType& other) const {
  return std::strcmp(GetName(), other.GetName()) == 0;
}

const ZdFlagType& ZdHiddenFlagType() {
  // The four built-in masks are the distinct bits 1, 2, 4 and 8 of the system flag word; Hidden's
  // 1 is ZdField::kHiddenFlag.
  static ZdFlagType& type = *new ZdFlagType("Hidden", "Field is invisible", 1, true);
  return type;
}

const ZdFlagType& ZdRequiredFlagType() {
  static ZdFlagType& type = *new ZdFlagType("Required", "Field must have a value", 2, true);
  return type;
}

const ZdFlagType& ZdSystemFlagType() {
  static ZdFlagType& type = *new ZdFlagType("System", "Field is not used for user data", 4, true);
  return type;
}

const ZdFlagType& ZdReadOnlyFlagType() {
  static ZdFlagType& type = *new ZdFlagType("ReadOnly", "Field can not be updated", 8, true);
  return type;
}

namespace {

std::unique_ptr<ZdFlagTypeList>& FlagTypeListSlot() {
  // The slot is never destroyed (shutdown empties it): a file object closed at exit still finds it.
  static auto* const list = new std::unique_ptr<ZdFlagTypeList>;
  return *list;
}

}  // namespace

ZdFlagTypeList* ZdGetFlagTypeList() { return FlagTypeListSlot().get(); }

void ZdInstallFlagTypeList() {
  // The built-in flag types live for the whole run; the list only points at them.
  auto list = std::make_unique<ZdFlagTypeList>();
  for (const ZdFlagType* type : {&ZdHiddenFlagType(), &ZdRequiredFlagType(), &ZdSystemFlagType(),
                                 &ZdReadOnlyFlagType()})
    list->Insert(const_cast<ZdFlagType*>(type), true);
  // Assigning replaces and deletes any earlier list, but not the flag types it pointed at.
  FlagTypeListSlot() = std::move(list);
}

// After this call ZdGetFlagTypeList returns null until the next install.
void ZdClearFlagTypeList() { FlagTypeListSlot().reset(); }

ZdFlagType* ZdFindFlagType(const ZdFlagTypeList& list, const char* name) {
  if (!name) return nullptr;
  // The binary search needs the list sorted by strcmp of the names, the same order as
  // ZdFlagType::operator<.
  auto position = std::lower_bound(list.begin(), list.end(), name, [](const ZdFlagType* element, const char* key) {
    return std::strcmp(element->GetName(), key) < 0;
  });
  // lower_bound only finds the first name not below the key, so the exact check is needed. For
  // example, "Req" lands on "Required", which is not equal, so the result is null.
  return (position != list.end() && std::strcmp((*position)->GetName(), name) == 0) ? *position : nullptr;
}
