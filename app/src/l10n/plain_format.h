// What the texts need from ICU, answered without ICU where no locale data is needed: the
// language of a locale name, and messages whose numbers are small whole ones. Each answer
// is the one ICU gives; nullopt sends the caller to ICU (icu_format.h). ICU's data file is
// then only paged in by the first text that needs it, not by the first page's plurals.
#pragma once

#include "l10n/app_localizations.h"

#include <optional>

namespace gl::plain {

// "en", "fr", or "" for another language, from a locale name's two-letter language code
// (none of those is an alias of English or French) or the C locale's names.
std::optional<QString> language(const QString &localeName);

// ICU's MessageFormat result (apostrophe mode "double optional") for patterns of plain
// placeholders, plurals and numbers ("::compact-short" or none) of whole numbers 0..999.
std::optional<QString> format(bool french, const QString &pattern, const QStringList &names,
                              const QList<MessageArg> &args);

// A whole number 0..999 as its digits: its compact short form in either language.
std::optional<QString> compactNumber(double value);
// The plural category of a whole number 0..999 in English or French.
std::optional<QString> pluralCategory(bool french, double count);

} // namespace gl::plain
