// The filter factory and the string display filter's picture language.
#include "ZdFilter.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "ZdConvert.h"
#include "ZdDateFilter.h"
#include "ZdException.h"
#include "ZdIniFile.h"
#include "ZdNumberFilter.h"
#include "ZdStream.h"
#include "ZdString.h"
#include "ZdTimeFilter.h"

namespace {

const char* const kClass = "ZdStringFilter";
const int16_t kStreamVersion = 402;
// The longest value a field can hold (its length is 16-bit): no display text need be longer.
constexpr size_t kLongestValue = UINT16_MAX;

bool IsPictureChar(char c) {
  return c == '#' || c == '?' || c == '&' || c == '@' || c == '!';
}

[[noreturn]] void RaiseCode(const char* message, uint8_t code) {
  throw ZdStringException(message, kClass, code);
}

// One filtering or unfiltering run of a picture over one text. The end of the picture acts as the '}'
// that closes the whole picture as one group; it is never stepped over.
class PictureMatch {
public:
  PictureMatch(const std::string& picture, const char* input, size_t inputLength, bool unfilter)
      : picture_(picture.data()),
        end_(picture.size()),
        input_(input),
        inputLength_(inputLength),
        unfilter_(unfilter) {
    output_.reserve(inputLength + end_);
  }

  // Matches the whole picture; text left over afterwards is the caller's to refuse.
  void Run() { Expression(); }
  bool InputUsedUp() const { return inputPosition_ >= inputLength_; }
  const std::string& Output() const { return output_; }

private:
  char At(size_t position) const { return position < end_ ? picture_[position] : '}'; }

  [[noreturn]] void RaiseGroupError() const {
    RaiseCode(unfilter_ ? "Unfilter Error" : "Filter Error", 7);
  }

  // Applies items up to the end of the current group.
  void Expression() {
    ZdTraced(unfilter_ ? "UnfilterExpression()" : "FilterExpression()", kClass, [&] {
      for (;;) {
        const char c = At(picturePosition_);
        if (c == '}') {
          if (picturePosition_ < end_)
            ++picturePosition_;
          return;
        }
        switch (c) {
          case '*':
            ++picturePosition_;
            if (picturePosition_ < end_ && ZdIsDigit(picture_[picturePosition_]))
              FiniteRepeat();
            else
              InfiniteRepeat();
            break;
          case '[': {
            // The optional part is tried first; when the match fails anywhere after its '[', the
            // match is repeated without it.
            const size_t outputLength = output_.size();
            const size_t inputPosition = inputPosition_;
            const size_t open = picturePosition_;
            ++picturePosition_;
            try {
              Expression();
            } catch (ZdStringException&) {
              ResetValues(outputLength, inputPosition, open);
              Expression();
            }
            break;
          }
          case ']':
            ++picturePosition_;
            break;
          case '{':
            ++picturePosition_;
            Expression();
            break;
          default:
            SingleChar();
            break;
        }
        if (inputPosition_ > inputLength_ || picturePosition_ > end_)
          RaiseGroupError();
      }
    });
  }

  void ResetValues(size_t outputLength, size_t inputPosition, size_t open) {
    ZdTraced("ResetValues()", kClass, [&] {
      output_.resize(outputLength);
      inputPosition_ = inputPosition;
      size_t position = open + 1;
      while (position < end_ && picture_[position] != ']')
        position += picture_[position] == ';' ? 2 : 1;
      picturePosition_ = position < end_ ? position + 1 : end_;
    });
  }

  // Applies the item after "*<count>" count times; a count of 0 leaves the item to be applied once as
  // an ordinary item. An item that takes no input (a literal, while filtering) adds the same text on
  // every pass: it stops once the output is as long as a field's longest value, so that no count in a
  // picture makes one value cost more than that.
  void FiniteRepeat() {
    ZdTraced("FilterFiniteRepeat()", kClass, [&] {
      uint32_t count = 0;
      while (picturePosition_ < end_ && ZdIsDigit(picture_[picturePosition_])) {
        count = count > 100000000u ? count : count * 10 + static_cast<uint32_t>(picture_[picturePosition_] - '0');
        ++picturePosition_;
      }
      const size_t item = picturePosition_;
      for (uint32_t pass = 0; pass < count; ++pass) {
        const size_t before = inputPosition_;
        const size_t written = output_.size();
        ApplyItem(item);
        if (inputPosition_ == before && (output_.size() >= kLongestValue || output_.size() == written))
          break;
      }
    });
  }

  // Applies the item after '*' while input remains. When none remains it stays to be applied once as
  // an ordinary item.
  void InfiniteRepeat() {
    ZdTraced("FilterInfiniteRepeat()", kClass, [&] {
      const size_t item = picturePosition_;
      bool ran = false;
      while (inputPosition_ < inputLength_) {
        const size_t before = inputPosition_;
        ApplyItem(item);
        ran = true;
        // A pass that takes no input (a repeated literal while filtering) would repeat for ever.
        if (inputPosition_ == before)
          RaiseGroupError();
      }
      if (!ran)
        picturePosition_ = item;
    });
  }

  void ApplyItem(size_t item) {
    if (item < end_ && picture_[item] == '{') {
      picturePosition_ = item + 1;
      Expression();
    } else {
      picturePosition_ = item;
      SingleChar();
    }
  }

  void SingleChar() {
    ZdTraced(unfilter_ ? "UnfilterSingleChar()" : "FilterSingleChar()", kClass, [&] {
      const uint8_t code = unfilter_ ? 8 : 7;
      const char* const message = unfilter_ ? "Unfilter Error" : "Filter Error";
      if (picturePosition_ >= end_)
        RaiseCode(message, code);
      const char c = picture_[picturePosition_];
      const bool haveInput = inputPosition_ < inputLength_;
      if (IsPictureChar(c)) {
        if (!haveInput)
          RaiseCode(message, code);
        const char in = input_[inputPosition_];
        if ((c == '#' && !ZdIsDigit(in)) || ((c == '?' || c == '&') && !ZdIsAlpha(in)))
          RaiseCode(message, code);
        output_ += (!unfilter_ && (c == '&' || c == '!')) ? ZdAsciiUpper(in) : in;
        ++inputPosition_;
        ++picturePosition_;
        return;
      }
      char literal = c;
      size_t step = 1;
      if (c == ';' && picturePosition_ + 1 < end_) {
        literal = picture_[picturePosition_ + 1];
        step = 2;
      }
      if (unfilter_) {
        if (!haveInput || input_[inputPosition_] != literal)
          RaiseCode(message, code);
        ++inputPosition_;
      } else {
        output_ += literal;
      }
      picturePosition_ += step;
    });
  }

  const char* picture_;
  size_t end_;
  const char* input_;
  size_t inputLength_;
  bool unfilter_;
  size_t inputPosition_ = 0;
  size_t picturePosition_ = 0;
  std::string output_;
};

// Scans a group that a repeat applies to, from the character after its '{' to its '}', and returns the
// position of that '}'. The running count of picture characters covers the whole picture.
size_t RepeatExpressionSyntax(const char* picture, size_t length, size_t start, bool repeated, int& running) {
  return ZdTraced("RepeatExpressionSyntax()", kClass, [&]() -> size_t {
    int count = 0;
    bool repeatSeen = false;
    size_t k = start;
    while (k < length) {
      const char c = picture[k];
      if (c == '[' || c == ']')
        RaiseCode("Invalid repeat syntax", 6);
      if (c == '*') {
        ++k;
        if (k >= length || !ZdIsDigit(picture[k]))
          RaiseCode("Invalid repeat syntax", 6);
        while (k < length && ZdIsDigit(picture[k]))
          ++k;
        repeatSeen = true;
        continue;
      }
      if (c == ';') {
        k += 2;
        continue;
      }
      if (c == '{') {
        k = RepeatExpressionSyntax(picture, length, k + 1, repeatSeen, running) + 1;
        continue;
      }
      if (c == '}') {
        running += count;
        if (repeated && running == 0)
          RaiseCode("Invalid repeat syntax", 6);
        return k;
      }
      if (IsPictureChar(c))
        ++count;
      ++k;
    }
    RaiseCode("Invalid repeat syntax", 6);
  });
}

// The item after a '*' (and its digits): a group must end the picture or be followed by one character,
// a picture character may stand anywhere, anything else must be the picture's last character.
void RepeatSyntax(const char* picture, size_t length, size_t star, int& running) {
  ZdTraced("RepeatSyntax()", kClass, [&] {
    size_t item = star + 1;
    while (item < length && ZdIsDigit(picture[item]))
      ++item;
    if (item < length && picture[item] == '{') {
      const size_t close = RepeatExpressionSyntax(picture, length, item + 1, true, running);
      if (close + 1 != length && close + 2 != length)
        RaiseCode("Invalid repeat syntax", 6);
    } else if (item < length && IsPictureChar(picture[item])) {
      return;
    } else if (item + 1 != length) {
      RaiseCode("Invalid repeat syntax", 6);
    }
  });
}

}  // namespace

std::unique_ptr<ZdFilter> ZdFilter::Instantiate(int type) {
  return ZdTraced("Instantiate()", "ZdFilter", [&]() -> std::unique_ptr<ZdFilter> {
    switch (type) {
      case ZdNoFilter:
        return nullptr;
      case ZdStringFilterType:
        return std::make_unique<ZdStringFilter>();
      case ZdNumberFilterType:
        return std::make_unique<ZdNumberFilter>();
      case ZdDateFilterType:
        return std::make_unique<ZdDateFilter>();
      case ZdTimeFilterType:
        return std::make_unique<ZdTimeFilter>();
      default:
        ZdGenerateException("Unknown filter type %d", "ZdField", type);
    }
  });
}

std::unique_ptr<ZdFilter> ZdStringFilter::Clone() const {
  return std::make_unique<ZdStringFilter>(*this);
}

void ZdStringFilter::SetMissingString(const char* text) {
  ZdTraced("SetMissingString()", kClass, [&] {
    if (!text)
      ZdGenerateException("Null pointer passed in", kClass);
    missing_ = text;
  });
}

void ZdStringFilter::SetPictureString(const char* picture) {
  ZdTraced("SetPictureString", kClass, [&] {
    if (!picture)
      ZdGenerateException("Null pointer passed in", kClass);
    SyntaxCheck(picture);
    picture_ = picture;
  });
}

void ZdStringFilter::SyntaxCheck(const char* picture) {
  ZdTraced("SyntaxCheck()", kClass, [&] {
    if (!picture)
      ZdGenerateException("Null pointer passed in", kClass);
    const size_t length = std::strlen(picture);
    if (length == 0)
      RaiseCode("Empty picture string", 1);

    // A ';' and the character after it go together: that character is escaped.
    std::vector<bool> escaped(length, false);
    bool trailingEscape = false;
    for (size_t i = 0; i < length;) {
      if (picture[i] == ';') {
        if (i + 1 == length)
          trailingEscape = true;
        else
          escaped[i + 1] = true;
        i += 2;
      } else {
        ++i;
      }
    }
    auto plain = [&](size_t i, char c) { return picture[i] == c && !escaped[i]; };

    for (size_t i = 0; i < length; ++i)
      if (plain(i, ','))
        RaiseCode("Unsupported option", 2);
    if (trailingEscape)
      RaiseCode("Invalid literal sequence", 4);

    std::vector<size_t> opens, closes, optionalOpens, optionalCloses;
    for (size_t i = 0; i < length; ++i) {
      if (plain(i, '{'))
        opens.push_back(i);
      else if (plain(i, '}'))
        closes.push_back(i);
      else if (plain(i, '['))
        optionalOpens.push_back(i);
      else if (plain(i, ']'))
        optionalCloses.push_back(i);
    }
    if (opens.size() != closes.size())
      RaiseCode("Invalid group syntax", 3);
    for (size_t n = 0; n < opens.size(); ++n) {
      const size_t open = opens[n], close = closes[n];
      if (open + 1 >= close || picture[open + 1] == '}' || picture[open + 1] == ']' || plain(close - 1, '['))
        RaiseCode("Invalid group syntax", 3);
    }

    if (!optionalOpens.empty() || !optionalCloses.empty()) {
      if (optionalOpens.size() != 1 || optionalCloses.size() != 1 ||
          optionalOpens[0] + 1 >= optionalCloses[0])
        RaiseCode("Invalid optional syntax", 5);
    }

    int running = 0;
    for (size_t i = 0; i < length; ++i)
      if (plain(i, '*'))
        RepeatSyntax(picture, length, i, running);
  });
}

void ZdStringFilter::FilterValue(ZdString& text) const {
  ZdTraced("FilterValue()", kClass, [&] {
    if (text.IsEmpty()) {
      text = missing_.c_str();
      return;
    }
    PictureMatch match(picture_, text.GetCString(), text.GetLength(), false);
    match.Run();
    if (!match.InputUsedUp())
      ZdGenerateException("Filter Error", kClass);
    text = match.Output().c_str();
  });
}

void ZdStringFilter::UnfilterValue(ZdString& text) const {
  ZdTraced("FilterValue()", kClass, [&] {
    if (text == missing_.c_str()) {
      text.Clear();
      return;
    }
    PictureMatch match(picture_, text.GetCString(), text.GetLength(), true);
    match.Run();
    if (!match.InputUsedUp())
      ZdGenerateException("Filter Error", kClass);
    text = match.Output().c_str();
  });
}

void ZdStringFilter::Read(const ZdIniSection& section) {
  ZdTraced("Read()", kClass, [&] {
    const std::string picture = section.GetString("Picture String Filter", "");
    SyntaxCheck(picture.c_str());
    SetMissingString(section.GetString("Missing String", ""));
    SetPictureString(picture.c_str());
  });
}

void ZdStringFilter::Read(ZdInputStreamInterface& stream) {
  ZdTraced("Read()", kClass, [&] {
    if (stream.ReadZdHeader(ZdFilterHeaderType) != kStreamVersion)
      ZdGenerateException("Invalid zdfilter header information", kClass);
    ZdString missing, picture;
    missing.Read(stream);
    picture.Read(stream);
    // Checked before anything changes, so a refused picture leaves the filter as it was.
    SyntaxCheck(picture.GetCString());
    SetMissingString(missing.GetCString());
    SetPictureString(picture.GetCString());
  });
}

void ZdStringFilter::Write(ZdIniSection& section) const {
  ZdTraced("Write()", kClass, [&] {
    section.SetString("Missing String", missing_.c_str());
    section.SetString("Picture String Filter", picture_.c_str());
  });
}

void ZdStringFilter::Write(ZdOutputStreamInterface& stream) const {
  ZdTraced("Write()", kClass, [&] {
    stream.WriteInt(ZdStringFilterType);
    stream.WriteZdHeader(ZdFilterHeaderType, kStreamVersion);
    stream.WriteCString(missing_.c_str());
    stream.WriteCString(picture_.c_str());
  });
}
