// Helpers of the Scenes page tests: mouse events sent straight to a widget (a drag
// keeps its button held, which QTest's mouseMove does not).
#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace gl::test {

inline void sendMouse(QWidget *to, QEvent::Type type, QPoint local, Qt::MouseButtons held) {
    const QPointF global = to->mapToGlobal(QPointF(local));
    QMouseEvent event(type, QPointF(local), global, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      held, Qt::NoModifier);
    QApplication::sendEvent(to, &event);
}

// Presses on `row` at `from` and lets go at `to` (both in the row's coordinates).
inline void dragRow(QWidget *row, QPoint from, QPoint to) {
    sendMouse(row, QEvent::MouseButtonPress, from, Qt::LeftButton);
    sendMouse(row, QEvent::MouseMove, from + QPoint(0, (to.y() > from.y() ? 1 : -1) * 12), Qt::LeftButton);
    sendMouse(row, QEvent::MouseMove, to, Qt::LeftButton);
    sendMouse(row, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

} // namespace gl::test
