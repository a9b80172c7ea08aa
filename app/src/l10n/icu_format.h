// The texts' formatting through ICU itself (what plain_format.h answers without it).
#pragma once

#include "l10n/app_localizations.h"

namespace gl::icu_text {

// The language code of a locale name after ICU's canonicalisation ("iw" → "he").
QString language(const QString &localeName);
// The pattern itself when ICU rejects it.
QString format(const QString &localeName, const QString &pattern, const QStringList &names,
               const QList<MessageArg> &args);
QString compactNumber(const QString &localeName, double value);
QString pluralCategory(const QString &localeName, double count);

} // namespace gl::icu_text
