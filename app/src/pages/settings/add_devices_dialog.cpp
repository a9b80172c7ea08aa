#include "pages/settings/add_devices_dialog.h"

namespace gl {

QCoro::Task<void> showAddFixtureDevicesDialog(QWidget *, QSize, Action) { co_return; }

} // namespace gl
