#include "pages/settings/settings.h"

namespace gl {

Settings::Settings(QWidget *parent) : QWidget(parent) { setObjectName(QStringLiteral("SettingsPage")); }

} // namespace gl
