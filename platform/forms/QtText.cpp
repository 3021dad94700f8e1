/*
 * Converts between the program's byte strings and widget text: bytes valid as UTF-8 are read as
 * UTF-8, others as Latin-1, and the reported flag lets BytesFromQt write them back in the same
 * encoding.
 */
#include "QtText.h"

#include <QStringDecoder>

QString QtFromBytes(std::string_view bytes, bool* latin1) {
  if (latin1) *latin1 = false;
  bool ascii = true;
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  const auto size = static_cast<qsizetype>(bytes.size());
  // Pure ASCII reads the same in both encodings, so the decoder is skipped.
  if (ascii) return QString::fromLatin1(bytes.data(), size);
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder.decode(QByteArrayView(bytes.data(), size));
  if (!decoder.hasError()) return text;
  if (latin1) *latin1 = true;
  return QString::fromLatin1(bytes.data(), size);
}

std::string BytesFromQt(const QString& text, bool latin1) {
  if (latin1) {
    bool fits = true;
    for (QChar c : text) {
      if (c.unicode() > 0xFF) {
        fits = false;
        break;
      }
    }
    if (fits) {
      const QByteArray bytes = text.toLatin1();
      return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
    }
  }
  const QByteArray bytes = text.toUtf8();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}
