// The number display filter: formats stored numbers with decimals, rounding, sign placement, thousand
// separators, fixed width and fill, zero suppression, prefix and suffix, and reads plain numbers back.
#pragma once

#include <cstdint>
#include <string>

#include "ZdFilter.h"

class ZdNumberFilter : public ZdFilter {
public:
  // Fill side: fill characters after the digits (Right) or before them (Left).
  enum : char { FillRight = 1, FillLeft = 2 };
  // Where the sign of a negative value goes.
  enum : char { SignBefore = 1, SignAfter = 2, SignParenthesis = 3 };
  // Decimals beyond this are taken as this: no double has more significant decimals.
  static constexpr int16_t MaxDecimals = 340;
  static constexpr int16_t MaxFixWidthLength = 32;

  ZdNumberFilter();
  ZdNumberFilter(const ZdNumberFilter& other);
  ZdNumberFilter& operator=(const ZdNumberFilter& other);
  ~ZdNumberFilter() override = default;

  // Copies every setting through the setters: the fixed width length, fill side and fill character
  // are taken only when the other filter has fixed width on.
  void CopyFilter(const ZdNumberFilter& other);
  std::unique_ptr<ZdFilter> Clone() const override;
  int GetType() const override { return ZdNumberFilterType; }

  void Read(const ZdIniSection& section) override;
  void Read(ZdInputStreamInterface& stream) override;
  void Write(ZdIniSection& section) const override;
  void Write(ZdOutputStreamInterface& stream) const override;

  void SetMissingString(const char* text);
  void SetPrefixVars(const char* text);
  void SetSuffixVars(const char* text);
  // Raises "Fix width length out of the range" unless 1 <= length <= 32 and "Invalid fill side"
  // unless the side is 1 or 2; stores length, side and fill only when fixWidth is set.
  void SetFixWidthVars(bool fixWidth, int16_t length, char fillSide, char fillChar);
  // Negative decimals count as 0 and more than MaxDecimals as MaxDecimals.
  void SetDecimals(int16_t decimals);
  // 1 Before, 2 After, 3 Parenthesis; anything else raises "Invalid negative sign placement".
  void SetNegativeSignPlacement(char placement);
  // 0 none; n > 0 rounds to a multiple of 10^(n-1); n < 0 rounds to -n decimals.
  void SetRoundingPlace(int16_t place) { roundingPlace_ = place; }
  void SetLeadingZero(bool on) { leadingZero_ = on; }
  void SetThousandSeparator(bool on) { thousandSeparator_ = on; }
  void SetSuppressZero(bool on) { suppressZero_ = on; }

  int16_t GetDecimals() const { return decimals_; }
  char GetFillChar() const { return fillChar_; }
  char GetFillSide() const { return fillSide_; }
  bool GetFixWidth() const { return fixWidth_; }
  int16_t GetFixWidthLength() const { return fixWidthLength_; }
  bool GetLeadingZero() const { return leadingZero_; }
  const char* GetMissingString() const { return missing_.c_str(); }
  char GetNegativeSignPlacement() const { return negativeSign_; }
  const char* GetPrefix() const { return prefix_.c_str(); }
  int16_t GetRoundingPlace() const { return roundingPlace_; }
  const char* GetSuffix() const { return suffix_.c_str(); }
  bool GetThousandSeparator() const { return thousandSeparator_; }
  bool GetSuppressZero() const { return suppressZero_; }

  // Writes the display text of the value into buffer (size bytes, terminator included) and returns
  // buffer. The blank of each signed form (-1e30, -2147483648, -32768) shows the missing string; a text
  // that does not fit shows the overflow mark ('*' repeated the fixed width length), cut to the buffer.
  char* FilterValue(char* buffer, int size, double value) const;
  char* FilterValue(char* buffer, int size, int32_t value) const;
  char* FilterValue(char* buffer, int size, int16_t value) const;
  // Unsigned values have no blank and are shown over their whole range.
  char* FilterValue(char* buffer, int size, uint32_t value) const;
  char* FilterValue(char* buffer, int size, uint16_t value) const;

  // Reads a plain number (leading blanks allowed); the empty text gives the blank -1e30. Anything else
  // left over raises "Invalid number"; a number beyond a double "Number is larger then a double".
  double UnfilterValue(const char* text) const;

  // The rounding of the filter applied to the text of a magnitude (digits with an optional '.'), as
  // the display does before it places decimals, separators and fill.
  std::string RoundTo(const char* magnitude) const;

private:
  struct Text;

  char* Filter(char* buffer, int size, bool blank, bool negative, Text& magnitude) const;
  void FilterNumber(Text& text, bool negative) const;
  void RoundTo(Text& text) const;
  void RoundingDigit(Text& text, int position) const;
  void AddNegSign(Text& text) const;
  void CheckedFixWidth(bool fixWidth, int32_t length, int32_t fillSide, char fillChar);

  int16_t decimals_ = 2;
  char fillChar_ = ' ';
  char fillSide_ = FillRight;
  bool fixWidth_ = false;
  int16_t fixWidthLength_ = 10;
  bool leadingZero_ = false;
  std::string missing_;
  char negativeSign_ = SignBefore;
  std::string prefix_;
  int16_t roundingPlace_ = 0;
  std::string suffix_;
  bool thousandSeparator_ = false;
  bool suppressZero_ = false;
};
