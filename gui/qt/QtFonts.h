#pragma once
#include <QFont>
#include <QFontMetrics>
#include <QLabel>

// Tahoma at a character height in pixels, as the windows were laid out for.
inline QFont TahomaFont(int pixelHeight) {
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(pixelHeight);
  return font;
}

// Sets a label's text in Tahoma at the given height and sizes the label to it.
// Where Tahoma is missing, the stand-in font may run wider than the window was
// laid out for, so the font shrinks until the text fits maxWidth and clears
// the controls beside it.
inline void SetFittedText(QLabel* label, const QString& text, int pixelHeight, int maxWidth) {
  int pixels = pixelHeight;
  QFont font = TahomaFont(pixels);
  while (pixels > 12 && QFontMetrics(font).horizontalAdvance(text) > maxWidth) font = TahomaFont(--pixels);
  label->setFont(font);
  label->setText(text);
  label->adjustSize();
}
