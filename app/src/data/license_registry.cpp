/*
 * Turns pairs of package and licence text assets into licence entries and gathers them into one
 * list. loadExtraLicenses only stores a source in the registry; the assets are read when that
 * source is called and its generator iterated, as entries() does. The generator takes its keys
 * from the manifest through licensePackageKeys and reads all texts through the bundle's cache. An
 * AssetError on the way leaves through the generator and ends entries() without a list.
 */
#include "data/license_registry.h"
#include "core/log.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cstdio>

namespace gl {

AssetBundle &AssetBundle::instance() {
    static AssetBundle bundle;
    return bundle;
}

QString AssetBundle::loadString(const QString &key) {
    if (auto it = cache_.constFind(key); it != cache_.constEnd()) return *it;
    QFile file(root_ + key);
    // A failed open caches nothing, so a later call for the same key tries the file again.
    if (!file.open(QIODevice::ReadOnly))
        throw AssetError("Unable to load asset: \"" + key.toStdString() + "\"");
    ++reads_;
    const QString text = QString::fromUtf8(file.readAll());
    cache_.insert(key, text);
    return text;
}

QList<LicenseParagraph> LicenseEntry::paragraphs() const {
    if (!givenParagraphs.isEmpty()) return givenParagraphs;
    QList<LicenseParagraph> out;
    // Empty parts are kept: "a\n" gives the paragraphs "a" and "", and an empty text gives one
    // empty paragraph.
    for (const QString &line : text.split(QLatin1Char('\n'))) out.append(LicenseParagraph{line, 0});
    return out;
}

QStringList licensePackageKeys(const QString &manifestJson) {
    // QJsonObject sorts its keys; the manifest's own order is kept by walking the text.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(manifestJson.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw AssetError("AssetManifest.json is not a JSON object");
    const QJsonObject object = doc.object();
    QStringList ordered;
    // Top-level keys in text order: scan strings at depth 1 that are followed by a colon.
    const QString &s = manifestJson;
    int depth = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == QLatin1Char('{') || c == QLatin1Char('[')) ++depth;
        else if (c == QLatin1Char('}') || c == QLatin1Char(']')) --depth;
        else if (c == QLatin1Char('"')) {
            qsizetype j = i + 1;
            QString raw;
            // Escapes are copied undecoded; a backslash takes the next character with it, so an
            // escaped quote does not end the string.
            for (; j < s.size() && s[j] != QLatin1Char('"'); ++j) {
                if (s[j] == QLatin1Char('\\') && j + 1 < s.size()) raw += s[j++];
                raw += s[j];
            }
            qsizetype k = j + 1;
            while (k < s.size() && s[k].isSpace()) ++k;
            if (depth == 1 && k < s.size() && s[k] == QLatin1Char(':')) {
                // Wrapped as a one-element array, the raw key is decoded by the JSON parser:
                // licenses\/a.pkg.txt becomes licenses/a.pkg.txt.
                const QJsonDocument key = QJsonDocument::fromJson(("[\"" + raw + "\"]").toUtf8());
                const QString name = key.isArray() ? key.array().at(0).toString() : raw;
                if (object.contains(name) && !ordered.contains(name)) ordered.append(name);
            }
            // Resuming at the closing quote keeps brackets inside strings from changing depth.
            i = j;
        }
    }
    QStringList keys;
    for (const QString &key : ordered)
        if (key.startsWith(QLatin1String("licenses/")) && key.endsWith(QLatin1String(".pkg.txt"))) keys.append(key);
    return keys;
}

// The generator holds assets by reference across its suspensions, so the bundle must outlive the
// iteration.
QCoro::AsyncGenerator<LicenseEntry> getExtraLicenses(AssetBundle &assets) {
    const QStringList keys = licensePackageKeys(assets.loadString(QStringLiteral("AssetManifest.json")));
    for (const QString &key : keys) {
        logInfo(key);
        std::fflush(stdout);
        LicenseEntry entry;
        entry.packages = QStringList{assets.loadString(key)};
        QString licenseKey = key;
        licenseKey.replace(QLatin1String(".pkg.txt"), QLatin1String(".license.txt"));
        entry.text = assets.loadString(licenseKey);
        co_yield entry;
    }
}

LicenseRegistry &LicenseRegistry::instance() {
    static LicenseRegistry registry;
    return registry;
}

QCoro::Task<QList<LicenseEntry>> LicenseRegistry::entries() const {
    QList<LicenseEntry> out;
    for (const Source &source : sources_) {
        auto gen = source();
        QCORO_FOREACH(const LicenseEntry &entry, gen) { out.append(entry); }
    }
    co_return out;
}

void loadExtraLicenses() {
    // Each call appends another source, so a second call would list every licence twice.
    LicenseRegistry::instance().addSource([] { return getExtraLicenses(); });
}

} // namespace gl
