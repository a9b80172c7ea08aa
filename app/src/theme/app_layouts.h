// Columns and rows as the application's layouts start: no margins unless given, and the given
// spacing (the style's with kStyleSpacing).
#pragma once

#include <QHBoxLayout>
#include <QMargins>
#include <QVBoxLayout>

namespace gl {

inline constexpr int kStyleSpacing = -1;

inline QVBoxLayout *columnLayout(QWidget *parent = nullptr, int spacing = kStyleSpacing, QMargins margins = {}) {
    auto *layout = new QVBoxLayout(parent);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    return layout;
}

inline QHBoxLayout *rowLayout(QWidget *parent = nullptr, int spacing = kStyleSpacing, QMargins margins = {}) {
    auto *layout = new QHBoxLayout(parent);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace gl
