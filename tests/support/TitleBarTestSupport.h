// A window's caption as a common desktop's title bar shows it: in the title bar's font, beside the window's
// icon and buttons, cut in the middle ("Questionnaire Da... File Not Specified") when the window is too narrow.
// A box of the window services is built from what a program showed, looked at with its title bar drawn above
// it, and its picture saved in the folder QUENDA_SCREENSHOTS names.
#pragma once

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "../platform/gui/GuiTestApp.h"
#include "QtText.h"
#include "QtWindowServices.h"
#include "orvWindowServices.h"

namespace testsupport {

// The title bar of a common window manager: its font bold and at 11 points (the title fonts of GNOME, KDE
// and Xfce are no wider in the fonts they name), the window's icon and three buttons of 32 pixels, and 16
// pixels of margin at either end.
inline QFont TitleBarFont() {
  QFont font = QApplication::font();
  font.setBold(true);
  if (font.pointSizeF() < 11) font.setPointSizeF(11);
  return font;
}
constexpr int kTitleBarRoom = 4 * 32 + 2 * 16;

// The caption as such a title bar shows it on a window of that width.
inline QString TitleBarCaption(const QString& caption, int windowWidth) {
  return QFontMetrics(TitleBarFont()).elidedText(caption, Qt::ElideMiddle, windowWidth - kTitleBarRoom);
}

// The window's picture with its title bar drawn above it, as the desktop shows it; saved as name.png in the
// folder QUENDA_SCREENSHOTS names, if it names one.
inline void SaveWithTitleBar(QWidget& window, const std::string& name) {
  const char* folder = std::getenv("QUENDA_SCREENSHOTS");
  if (!folder || !*folder) return;
  const QPixmap body = window.grab();
  const QFontMetrics metrics(TitleBarFont());
  const int barHeight = metrics.height() + 14;
  QImage picture(body.width(), body.height() + barHeight, QImage::Format_RGB32);
  picture.fill(QColor(224, 224, 224));
  QPainter painter(&picture);
  painter.setFont(TitleBarFont());
  painter.setPen(Qt::black);
  // The window's icon after the left margin, the caption beside it, the three buttons before the right margin.
  const QRect text(16 + 32, 0, body.width() - kTitleBarRoom, barHeight);
  painter.drawText(text, Qt::AlignCenter, TitleBarCaption(window.windowTitle(), body.width()));
  for (int b = 0; b < 3; ++b) painter.drawRect(body.width() - 16 - 32 * (b + 1) + 6, 6, 20, barHeight - 12);
  painter.drawRect(16 + 6, 6, 20, barHeight - 12);
  painter.drawPixmap(0, barHeight, body);
  painter.end();
  std::filesystem::create_directories(folder);
  std::string file = name;
  for (char& c : file)
    if (c == ' ' || c == '/' || c == ':') c = '_';
  EXPECT_TRUE(picture.save(QString::fromStdString((std::filesystem::path(folder) / file).string() + ".png"))) << name;
}

// The box the desktop's window services show for a message a program showed: its caption is shown whole in
// the title bar (and the box stays on the screen); a picture is saved as above.
inline void ExpectBoxCaptionWhole(const orvShownMessage& message, const std::string& name, QWidget* parent = nullptr) {
  SCOPED_TRACE(name + ": " + message.caption);
  std::unique_ptr<QMessageBox> box = QtWindowServices::BuildMessageBox(message.text.c_str(), message.caption.c_str(),
                                                                       message.buttons, message.icon, parent);
  box->show();
  PumpEvents();
  const QString caption = QtFromBytes(message.caption.c_str());
  EXPECT_EQ(TitleBarCaption(caption, box->width()).toStdString(), caption.toStdString())
      << "a box " << box->width() << " pixels wide cuts its caption in the title bar";
  SaveWithTitleBar(*box, "box_" + name);
  box->hide();
}

}  // namespace testsupport
