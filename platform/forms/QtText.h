// Text at the widget boundary: the program keeps byte strings; widgets show bytes that are valid UTF-8 as
// UTF-8 and any other bytes as Latin-1, so that both kinds come back unchanged.
#pragma once

#include <QString>
#include <string>
#include <string_view>

// The bytes as a widget shows them; latin1, when given, tells whether they were taken as Latin-1.
QString QtFromBytes(std::string_view bytes, bool* latin1 = nullptr);
// The text of a widget as bytes: UTF-8, or Latin-1 when the text came from Latin-1 bytes and still fits.
std::string BytesFromQt(const QString& text, bool latin1 = false);
