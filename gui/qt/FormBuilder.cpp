/*
 * Turns the form and control tables into Qt widgets. BuildForm sets up the window, and
 * BuildControl makes one child widget per control, names it after the control and places it at the
 * table's rectangle. Labels go through SetLabelText, which sizes them to their text rather than to
 * the table. SetTabOrder finds the children by the names BuildControl gave them, so it must run
 * after every control is built.
 */
#include "gui/qt/FormBuilder.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyledItemDelegate>

#include <algorithm>
#include <vector>

namespace {

// List entries of one fixed height, whatever the style would give them.
class FixedHeightDelegate : public QStyledItemDelegate {
 public:
  FixedHeightDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}
  // Keeps the style's width and replaces only the height, so every list row is height_ pixels
  // tall.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return {QStyledItemDelegate::sizeHint(option, index).width(), height_};
  }

 private:
  int height_;
};

// Both take left, top, width and height in the same order.
QRect Geometry(const forms::Rect& r) { return {r.left, r.top, r.width, r.height}; }

}  // namespace

QFont FormFont(const forms::Font& font) {
  QFont made(QString::fromLatin1(font.face));
  // A pixel size, so font.height is taken in pixels rather than points.
  made.setPixelSize(font.height);
  return made;
}

void BuildForm(QWidget& window, const forms::Form& form) {
  window.setObjectName(QString::fromLatin1(form.name));
  window.setWindowTitle(QString::fromLatin1(form.caption));
  window.setFont(FormFont(form.font));
  window.resize(form.clientWidth, form.clientHeight);
}

void SetLabelText(QLabel* label, const forms::Control& control, const QString& text) {
  forms::Font font = control.font;
  QFont qfont = FormFont(font);
  // Shrinks one pixel at a time and never below 12. For example, at height 16 with a 130-pixel
  // text and a textRoom of 120, it tries 15, 14 and so on until the text fits. At 12 it stops even
  // if the text is still too wide. A font that starts at 12 or less is never shrunk.
  while (font.height > 12 && QFontMetrics(qfont).horizontalAdvance(text) > control.textRoom) {
    --font.height;
    qfont = FormFont(font);
  }
  label->setFont(qfont);
  label->setText(text);
  // The label's size comes from its text; only the table's position is used.
  label->adjustSize();
}

QWidget* BuildControl(QWidget& parent, const forms::Control& control) {
  const QString caption = QString::fromLatin1(control.caption);
  QWidget* widget = nullptr;
  switch (control.kind) {
    case forms::Kind::kButton: {
      auto* button = new QPushButton(caption, &parent);
      // Return on the focused button clicks it, in a dialog as in a window.
      button->setAutoDefault(true);
      widget = button;
      break;
    }
    case forms::Kind::kComboBox: {
      auto* combo = new QComboBox(&parent);
      combo->setEditable(true);
      combo->setInsertPolicy(QComboBox::NoInsert);
      // The delegate is parented to the combo box, so it is deleted with it. An itemHeight of zero
      // or less keeps the style's row height.
      if (control.itemHeight > 0) combo->setItemDelegate(new FixedHeightDelegate(control.itemHeight, combo));
      widget = combo;
      break;
    }
    case forms::Kind::kLabel: {
      auto* label = new QLabel(&parent);
      // Labels return before the shared setGeometry below, which would replace the text-fitted
      // size, so their name is set here.
      label->move(control.rect.left, control.rect.top);
      SetLabelText(label, control, caption);
      label->setObjectName(QString::fromLatin1(control.name));
      return label;
    }
    case forms::Kind::kBevel: {
      auto* bevel = new QFrame(&parent);
      // Wider than tall gives a horizontal line: a 200 by 2 rectangle gives HLine, and a square
      // gives VLine.
      bevel->setFrameShape(control.rect.width > control.rect.height ? QFrame::HLine : QFrame::VLine);
      bevel->setFrameShadow(QFrame::Sunken);
      widget = bevel;
      break;
    }
    case forms::Kind::kProgressBar: {
      auto* bar = new QProgressBar(&parent);
      bar->setRange(0, 100);
      bar->setTextVisible(false);
      widget = bar;
      break;
    }
  }
  widget->setObjectName(QString::fromLatin1(control.name));
  widget->setGeometry(Geometry(control.rect));
  // Kinds that take no focus are skipped by Tab and clicks.
  if (!forms::TakesFocus(control.kind)) widget->setFocusPolicy(Qt::NoFocus);
  return widget;
}

void SetTabOrder(QWidget& window, const forms::Form& form) {
  std::vector<const forms::Control*> order;
  // Controls with a negative tabOrder are left out of the chain.
  for (const forms::Control* control : form.controls)
    if (control->tabOrder >= 0 && forms::TakesFocus(control->kind)) order.push_back(control);
  // stable_sort keeps the table's order among controls with equal tabOrder.
  std::stable_sort(order.begin(), order.end(),
                   [](const forms::Control* a, const forms::Control* b) { return a->tabOrder < b->tabOrder; });
  QWidget* previous = nullptr;
  for (const forms::Control* control : order) {
    auto* widget = window.findChild<QWidget*>(QString::fromLatin1(control->name), Qt::FindDirectChildrenOnly);
    // A control with no matching child is skipped, and the chain links from the last widget found
    // to the next one.
    if (previous && widget) QWidget::setTabOrder(previous, widget);
    if (widget) previous = widget;
  }
}
