// The Settings page of the navigation rail.
#pragma once

#include <QWidget>

namespace gl {

class Settings : public QWidget {
    Q_OBJECT
public:
    explicit Settings(QWidget *parent = nullptr);
};

} // namespace gl
