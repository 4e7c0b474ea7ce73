#pragma once
#include <QWidget>

#include "app/WindowGeometry.h"

// Outer (frame included) geometry of a top-level Qt widget.
namespace qt_geometry {

inline QSize FrameExtra(const QWidget& w) {
  const QRect frame = w.frameGeometry();
  return {frame.width() - w.width(), frame.height() - w.height()};
}
inline int32_t Left(const QWidget& w) { return w.frameGeometry().x(); }
inline int32_t Top(const QWidget& w) { return w.frameGeometry().y(); }
inline int32_t Width(const QWidget& w) { return w.frameGeometry().width(); }
inline int32_t Height(const QWidget& w) { return w.frameGeometry().height(); }
// Moves by the difference to the frame's edge: platforms differ in whether
// move() places the frame or the client area.
inline void SetLeft(QWidget& w, int32_t left) { w.move(w.pos() + QPoint(left - Left(w), 0)); }
inline void SetTop(QWidget& w, int32_t top) { w.move(w.pos() + QPoint(0, top - Top(w))); }
inline void SetWidth(QWidget& w, int32_t width) { w.resize(width - FrameExtra(w).width(), w.height()); }
inline void SetHeight(QWidget& w, int32_t height) { w.resize(w.width(), height - FrameExtra(w).height()); }

}  // namespace qt_geometry

// Forwards WindowGeometry to a widget's outer geometry.
#define MIRVAL_QT_GEOMETRY(widget)                                             \
  int32_t Left() const override { return qt_geometry::Left(widget); }          \
  int32_t Top() const override { return qt_geometry::Top(widget); }            \
  int32_t Width() const override { return qt_geometry::Width(widget); }        \
  int32_t Height() const override { return qt_geometry::Height(widget); }      \
  void SetLeft(int32_t v) override { qt_geometry::SetLeft(widget, v); }        \
  void SetTop(int32_t v) override { qt_geometry::SetTop(widget, v); }          \
  void SetWidth(int32_t v) override { qt_geometry::SetWidth(widget, v); }      \
  void SetHeight(int32_t v) override { qt_geometry::SetHeight(widget, v); }
