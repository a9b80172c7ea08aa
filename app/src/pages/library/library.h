// The Library page of the navigation rail.
#pragma once

#include <QWidget>

namespace gl {

class Library : public QWidget {
    Q_OBJECT
public:
    explicit Library(QWidget *parent = nullptr);
};

} // namespace gl
