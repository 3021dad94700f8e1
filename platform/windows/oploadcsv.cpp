/*
 * Draws the loading window's pictures in code and animates them: the tree, five apple images along
 * an arc and four basket images stacked in one place, one for each fill level, with one shown at a
 * time. Each timer tick steps a six-phase cycle that drops one apple into the basket, and the
 * basket empties as the next apple starts. The progress bar is set and advanced by the loading
 * caller.
 */
#include "oploadcsv.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

const QColor kTrunk(121, 85, 52);
const QColor kLeaves(70, 140, 60);
const QColor kLeavesLight(104, 170, 80);
const QColor kApple(206, 38, 38);
const QColor kAppleLight(236, 110, 100);
const QColor kWicker(176, 128, 70);
const QColor kWickerDark(128, 88, 45);

// Every picture starts transparent, so only the painted shapes cover the form behind it.
QPixmap Blank(int width, int height) {
  QPixmap picture(width, height);
  picture.fill(Qt::transparent);
  return picture;
}

// An apple of the given size at (x, y) with its stem and leaf.
void PaintApple(QPainter& painter, qreal x, qreal y, qreal size) {
  painter.setPen(Qt::NoPen);
  painter.setBrush(kApple);
  painter.drawEllipse(QRectF(x, y + size * 0.15, size, size * 0.85));
  painter.setBrush(kAppleLight);
  painter.drawEllipse(QRectF(x + size * 0.2, y + size * 0.3, size * 0.22, size * 0.22));
  painter.setPen(QPen(kTrunk, size / 10));
  painter.drawLine(QPointF(x + size / 2, y + size * 0.22), QPointF(x + size * 0.55, y));
  painter.setPen(Qt::NoPen);
  painter.setBrush(kLeaves);
  painter.drawEllipse(QRectF(x + size * 0.56, y, size * 0.34, size * 0.18));
}

// The trunk runs from the bottom up to half height, under a crown that fills the top 60%. Each of
// the four apples is 14% of the width wide, placed by fractions of the width and height.
QPixmap TreePicture(int width, int height) {
  QPixmap picture = Blank(width, height);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(kTrunk);
  QPainterPath trunk;
  trunk.moveTo(width * 0.42, height);
  trunk.lineTo(width * 0.46, height * 0.5);
  trunk.lineTo(width * 0.56, height * 0.5);
  trunk.lineTo(width * 0.60, height);
  painter.drawPath(trunk);
  painter.setBrush(kLeaves);
  painter.drawEllipse(QRectF(width * 0.05, height * 0.05, width * 0.9, height * 0.6));
  painter.setBrush(kLeavesLight);
  painter.drawEllipse(QRectF(width * 0.2, height * 0.1, width * 0.45, height * 0.3));
  for (const QPointF& at : {QPointF(0.18, 0.3), QPointF(0.55, 0.18), QPointF(0.38, 0.42), QPointF(0.7, 0.38)})
    PaintApple(painter, width * at.x(), height * at.y(), width * 0.14);
  return picture;
}

QPixmap ApplePicture(int size) {
  QPixmap picture = Blank(size, size);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  // The apple is inset one pixel on each side, so an 18-pixel picture holds a 16-pixel apple whose
  // smoothed edge is not cut off.
  PaintApple(painter, 1, 1, size - 2);
  return picture;
}

// A wicker basket holding count apples (0 to 3).
QPixmap BasketPicture(int width, int height, int count) {
  QPixmap picture = Blank(width, height);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal rim = height * 0.4;
  const qreal appleSize = width * 0.26;
  // Apples are painted before the basket, so its body hides their lower part. With width 76 each
  // apple is about 19.8 wide, at x about 10.6, 28.9 and 47.1.
  for (int i = 0; i < count; ++i)
    PaintApple(painter, width * (0.14 + 0.24 * i), rim - appleSize * 0.7, appleSize);
  QPainterPath basket;
  basket.moveTo(0, rim);
  basket.lineTo(width, rim);
  basket.lineTo(width * 0.86, height - 1);
  basket.lineTo(width * 0.14, height - 1);
  basket.closeSubpath();
  painter.setPen(QPen(kWickerDark, 1.5));
  painter.setBrush(kWicker);
  painter.drawPath(basket);
  painter.setPen(QPen(kWickerDark, 1));
  for (int row = 1; row < 3; ++row) {
    const qreal y = rim + (height - rim) * row / 3;
    // The wicker lines follow the sloping sides: the inset grows from 0 at the rim to 14% of the
    // width at the bottom. At 76 by 54 the rim is at y 21.6, and the first line, at y 32.4, is
    // inset about 3.5.
    const qreal inset = width * 0.14 * (y - rim) / (height - rim);
    painter.drawLine(QPointF(inset, y), QPointF(width - inset, y));
  }
  // Drawn last, so the thick rim lies over the apples and the basket's top edge.
  painter.setPen(QPen(kWickerDark, 3));
  painter.drawLine(QPointF(0, rim), QPointF(width, rim));
  return picture;
}

}  // namespace

TformLoadCSV::TformLoadCSV(QWidget* owner, uint8_t mode, const char* csvPath)
    : TForm(owner, "formLoadCSV", "Loading foods database...", 300, 150), mode_(mode), csvPath_(csvPath ? csvPath : "") {
  SetBorderStyle(TBorderStyle::Dialog, false);
  SetPosition(TFormPosition::ScreenCenter);

  ImageTree = new TImage("ImageTree", this, QRect(12, 8, 96, 104));
  ImageTree->SetPicture(TreePicture(96, 104));
  // The apples' path: from the crown of the tree over to the basket.
  static const QPoint kArc[5] = {{92, 28}, {126, 12}, {160, 10}, {194, 20}, {222, 44}};
  for (int i = 0; i < 5; ++i) {
    const std::string name = "ImageApple" + std::to_string(i + 1);
    ImageApple[i] = new TImage(name.c_str(), this, QRect(kArc[i], QSize(18, 18)));
    ImageApple[i]->SetPicture(ApplePicture(18));
    ImageApple[i]->setVisible(false);
  }
  for (int i = 0; i < 4; ++i) {
    const std::string name = "ImageBasket" + std::to_string(i);
    ImageBasket[i] = new TImage(name.c_str(), this, QRect(206, 58, 76, 54));
    ImageBasket[i]->SetPicture(BasketPicture(76, 54, i));
    // All four baskets share one rectangle, and only the empty one shows at first.
    ImageBasket[i]->setVisible(i == 0);
  }
  PBarLoading = new TProgressBar("PBarLoading", this, QRect(12, 122, 276, 16));
  PBarLoading->setTextVisible(false);

  Timer1 = new TTimer(this, "Timer1");
  Timer1->SetInterval(150);
  Timer1->OnTimer = [this] { Timer1Timer(); };
}

void TformLoadCSV::Timer1Timer() {
  // The phase runs 5, 0, 1, 2, 3, 4, 5. Starting at phase 5 with the basket counted full makes the
  // first tick start an apple over an emptied basket. At 150 ms a tick, each apple takes six
  // ticks, or 900 ms.
  phase_ = static_cast<int16_t>(phase_ >= 5 ? 0 : phase_ + 1);
  if (phase_ == 0) {
    ImageApple[0]->setVisible(true);
    // A full basket is emptied as the next apple starts to fall.
    if (basket_ == 3) {
      ImageBasket[0]->setVisible(true);
      ImageBasket[3]->setVisible(false);
      basket_ = 0;
    }
  } else if (phase_ <= 4) {
    ImageApple[phase_]->setVisible(true);
    ImageApple[phase_ - 1]->setVisible(false);
  } else {
    ImageApple[4]->setVisible(false);
    if (basket_ < 3) {
      ImageBasket[basket_ + 1]->setVisible(true);
      ImageBasket[basket_]->setVisible(false);
      ++basket_;
    }
  }
}

void TformLoadCSV::SetRecordCount(int32_t records) {
  PBarLoading->SetRange(0, records);
  PBarLoading->SetPosition(0);
}

void TformLoadCSV::RecordRead() {
  PBarLoading->SetPosition(PBarLoading->Position() + 1);
  // Without this, a load running on the window thread would hold back painting and the timer's
  // ticks until it ends.
  Application->ProcessMessages();
}
