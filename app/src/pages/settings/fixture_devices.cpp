#include "pages/settings/fixture_devices.h"

namespace gl {

FixtureDevices::FixtureDevices(QWidget *parent) : QWidget(parent) { setObjectName(QStringLiteral("FixtureDevices")); }

} // namespace gl
