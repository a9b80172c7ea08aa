// The add-devices dialog: discovery and pairing of fixture devices.
#pragma once

#include "widgets/app_kit.h"

#include <QSize>
#include <qcoro/qcorotask.h>

namespace gl {

// Completes when the dialog closes; onAdded runs after its "Finish".
// Not built yet: it opens nothing and completes at once.
QCoro::Task<void> showAddFixtureDevicesDialog(QWidget *context, QSize size, Action onAdded);

} // namespace gl
