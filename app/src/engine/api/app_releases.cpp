/*
 * Forwards the release queries and the acknowledgement to engineCalls() and hands back the
 * resulting tasks, keeping no release state of its own between calls.
 */
#include "engine/api/app_releases.h"

#include "engine/engine_api.h"
#include "engine/engine_lib.h"

namespace gl {

QCoro::Task<bool> isNewRelease() { return engineCalls().apiAppReleasesIsNewRelease(); }
QCoro::Task<QString> getLatestReleaseVersion() { return engineCalls().apiAppReleasesGetLatestReleaseVersion(); }
QCoro::Task<QString> getNewReleaseNotes() { return engineCalls().apiAppReleasesGetNewReleaseNotes(); }
QCoro::Task<void> acknowledgeRelease() { return engineCalls().apiAppReleasesAcknowledgeRelease(); }

} // namespace gl
