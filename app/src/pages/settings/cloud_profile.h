// The Hub tab of the Settings page: the hub account (still empty).
#pragma once

#include <QWidget>

namespace gl {

class CloudProfile : public QWidget {
    Q_OBJECT
public:
    explicit CloudProfile(QWidget *parent = nullptr);
};

} // namespace gl
