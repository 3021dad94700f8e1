// Display filters: the abstract ZdFilter with its factory, and ZdStringFilter, which shows text values
// through a picture string such as "(###) ###-####" and reads such text back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class ZdIniSection;
class ZdInputStreamInterface;
class ZdOutputStreamInterface;
class ZdString;

// Filter type codes: the value of a field section's "FilterType" key, of GetType and of the int that
// starts a filter's stream form.
enum ZdFilterType : int {
  ZdNoFilter = 1,
  ZdStringFilterType = 2,
  ZdNumberFilterType = 3,
  ZdDateFilterType = 4,
  ZdTimeFilterType = 5,
};

// Type code of the ZdHeader that begins every filter's stream form.
inline constexpr char ZdFilterHeaderType = 4;

class ZdFilter {
public:
  virtual ~ZdFilter() = default;

  // A new filter equal to this one.
  virtual std::unique_ptr<ZdFilter> Clone() const = 0;
  virtual int GetType() const = 0;
  // Loads the filter's keys from a field's section of a structure file.
  virtual void Read(const ZdIniSection& section) = 0;
  // Loads the filter from a stream positioned at its ZdHeader (whoever chose the class has already
  // read the type code in front of it).
  virtual void Read(ZdInputStreamInterface& stream) = 0;
  // Stores the filter's keys in a field's section ("FilterType" is the field's to write).
  virtual void Write(ZdIniSection& section) const = 0;
  // Writes the type code, the ZdHeader and the filter's settings.
  virtual void Write(ZdOutputStreamInterface& stream) const = 0;

  // The filter for a type code: none for 1, a new default filter for 2 to 5; any other code raises
  // "Unknown filter type %d".
  static std::unique_ptr<ZdFilter> Instantiate(int type);
};

// Shows a text value through a picture string and reads displayed text back into the stored text.
// Picture characters take input ('#' digit, '?' letter, '&' letter shown upper-cased, '@' anything,
// '!' anything shown upper-cased); ';' escapes the next character; "{...}" groups; "[...]" is an
// optional part; "*n" repeats the next item n times and '*' alone until the input is used up; any other
// character is a literal that is shown but not stored.
class ZdStringFilter : public ZdFilter {
public:
  ZdStringFilter() = default;
  ZdStringFilter(const ZdStringFilter& other) = default;
  ZdStringFilter& operator=(const ZdStringFilter& other) = default;
  ~ZdStringFilter() override = default;

  void Copy(const ZdStringFilter& other) { *this = other; }
  std::unique_ptr<ZdFilter> Clone() const override;
  int GetType() const override { return ZdStringFilterType; }

  void Read(const ZdIniSection& section) override;
  void Read(ZdInputStreamInterface& stream) override;
  void Write(ZdIniSection& section) const override;
  void Write(ZdOutputStreamInterface& stream) const override;

  // The text shown for an empty value; null raises "Null pointer passed in".
  void SetMissingString(const char* text);
  // Stores the picture once it passes SyntaxCheck; a refused picture leaves the old one.
  void SetPictureString(const char* picture);
  const char* GetMissingString() const { return missing_.c_str(); }
  const char* GetPictureString() const { return picture_.c_str(); }

  // Raises a ZdStringException with the code of the first rule the picture breaks: 1 empty,
  // 2 unescaped ',', 3 groups, 4 trailing ';', 5 optional part, 6 repeats.
  static void SyntaxCheck(const char* picture);

  // Replaces a stored text by its displayed form; an empty text becomes the missing string.
  void FilterValue(ZdString& text) const;
  // Replaces a displayed text by the stored text; the missing string becomes the empty text.
  void UnfilterValue(ZdString& text) const;

private:
  std::string missing_;
  std::string picture_;
};
