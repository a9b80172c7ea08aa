// The Fixtures tab of the Settings page: the paired fixture devices (still empty).
#pragma once

#include <QWidget>

namespace gl {

class FixtureDevices : public QWidget {
    Q_OBJECT
public:
    explicit FixtureDevices(QWidget *parent = nullptr);
};

} // namespace gl
