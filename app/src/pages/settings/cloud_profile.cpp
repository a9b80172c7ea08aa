#include "pages/settings/cloud_profile.h"

namespace gl {

CloudProfile::CloudProfile(QWidget *parent) : QWidget(parent) { setObjectName(QStringLiteral("CloudProfile")); }

} // namespace gl
