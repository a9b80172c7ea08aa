// The home page: the navigation rail with Scenes, Library and Settings.
#pragma once

#include "widgets/navigation_rail.h"

namespace gl {

class Home : public AppRail {
    Q_OBJECT
public:
    explicit Home(QWidget *parent = nullptr);
    static QList<AppRailItem> destinations();
};

} // namespace gl
