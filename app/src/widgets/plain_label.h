// The label every view uses: its text is shown as plain text, character for character.
// QLabel's own default guesses whether a text is HTML, so a device, port or scene name
// such as "<img src=…>" would be drawn as markup. A label meant for rich text says so
// with setTextFormat(Qt::RichText).
#pragma once

#include <QLabel>

namespace gl {

// No Q_OBJECT: it adds no signal or property, and its subclasses' meta-objects chain to QLabel's.
class PlainLabel : public QLabel {
public:
    explicit PlainLabel(QWidget *parent = nullptr) : QLabel(parent) { setTextFormat(Qt::PlainText); }
    explicit PlainLabel(const QString &text, QWidget *parent = nullptr) : QLabel(text, parent) { setTextFormat(Qt::PlainText); }
};

} // namespace gl
