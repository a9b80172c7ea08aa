// English or French, chosen like the application's texts: the first of the system's
// preferred languages that is English or French decides, English otherwise.
#pragma once

#include <QLocale>
#include <QString>

namespace gl {

inline bool shellIsFrench() {
    static const bool french = [] {
        for (const QString &tag : QLocale::system().uiLanguages()) {
            const QString lang = tag.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0).toLower();
            if (lang == QLatin1String("en")) return false;
            if (lang == QLatin1String("fr")) return true;
        }
        return false;
    }();
    return french;
}

inline QString shellText(const char *en, const char *fr) { return QString::fromUtf8(shellIsFrench() ? fr : en); }

} // namespace gl
