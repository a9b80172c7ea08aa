// Turns a user-given name into a file-name stem of lower-case ASCII letters, digits
// and underscores, for the suggested name of an export.
#pragma once

#include <QString>

namespace gl {

// Never empty, never a device name that Windows reserves (con, nul, com1, ...), and at
// most kMaxFilenameStem characters; a name with nothing usable gives kFallbackFilenameStem.
QString deriveFilename(const QString &name);

inline constexpr int kMaxFilenameStem = 100;
inline constexpr const char *kFallbackFilenameStem = "untitled";

} // namespace gl
