// The Scenes page of the navigation rail.
#pragma once

#include <QWidget>

namespace gl {

class Scenes : public QWidget {
    Q_OBJECT
public:
    explicit Scenes(QWidget *parent = nullptr);
};

} // namespace gl
