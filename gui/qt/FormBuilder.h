#pragma once
// Builds a Qt window and its controls from the window's table (app/Forms.h).
#include <QFont>
#include <QWidget>

#include "app/Forms.h"

class QLabel;

QFont FormFont(const forms::Font& font);

// Gives the window its caption, font and client size.
void BuildForm(QWidget& window, const forms::Form& form);

// The control as a child of parent, named after it: a QPushButton, an editable
// QComboBox (its entries and text are the window's to add), a QLabel, a QFrame line or a QProgressBar.
QWidget* BuildControl(QWidget& parent, const forms::Control& control);

// Orders the keyboard focus of the form's controls that take it by their tab
// order.
void SetTabOrder(QWidget& window, const forms::Form& form);

// Sets a label's text in its control's font and sizes the label to it. Where
// the font is missing, the stand-in may run wider than the window was laid out
// for, so the font shrinks until the text fits the control's text room.
void SetLabelText(QLabel* label, const forms::Control& control, const QString& text);

// Builds the control and casts it to the widget class it is.
template <typename Widget>
Widget* Build(QWidget& parent, const forms::Control& control) {
  return static_cast<Widget*>(BuildControl(parent, control));
}
