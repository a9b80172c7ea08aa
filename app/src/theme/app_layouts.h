// Columns and rows as the application's layouts start: no margins unless given, and the given
// spacing (the style's with kStyleSpacing).
#pragma once

#include <QHBoxLayout>
#include <QMargins>
#include <QScrollArea>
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

// A frameless scroll area that shows its parent's background, over a column whose rows stay
// at the top (it ends in a stretch).
struct ScrollingColumn {
    QScrollArea *scroll;
    QWidget *content;
    QVBoxLayout *column;
};

inline ScrollingColumn scrollingColumn(QWidget *parent, int spacing = kStyleSpacing, QMargins margins = {}) {
    auto *scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    QVBoxLayout *column = columnLayout(content, spacing, margins);
    column->addStretch(1);
    scroll->setWidget(content);
    return {scroll, content, column};
}

} // namespace gl
