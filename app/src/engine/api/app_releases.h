// The release notes of a newly installed version.
#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

namespace gl {

// All four fail with EngineCallError carrying the engine's message.
QCoro::Task<bool> isNewRelease();
QCoro::Task<QString> getLatestReleaseVersion();
QCoro::Task<QString> getNewReleaseNotes(); // markdown
QCoro::Task<void> acknowledgeRelease();

} // namespace gl
