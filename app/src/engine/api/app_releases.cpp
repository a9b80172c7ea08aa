#include "engine/api/app_releases.h"

#include "engine/engine_api.h"
#include "engine/engine_lib.h"

namespace gl {

QCoro::Task<bool> isNewRelease() { return EngineLib::instance().api().apiAppReleasesIsNewRelease(); }
QCoro::Task<QString> getLatestReleaseVersion() { return EngineLib::instance().api().apiAppReleasesGetLatestReleaseVersion(); }
QCoro::Task<QString> getNewReleaseNotes() { return EngineLib::instance().api().apiAppReleasesGetNewReleaseNotes(); }
QCoro::Task<void> acknowledgeRelease() { return EngineLib::instance().api().apiAppReleasesAcknowledgeRelease(); }

} // namespace gl
