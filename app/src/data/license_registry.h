// The open-source licence texts shipped as application assets, and the registry the
// About page reads its licence list from.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorotask.h>

#include <functional>
#include <stdexcept>

namespace gl {

class AssetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The application's assets (Qt resources under ":/"), each text cached once read.
class AssetBundle {
public:
    explicit AssetBundle(QString root = QStringLiteral(":/")) : root_(std::move(root)) {}
    static AssetBundle &instance();

    // Throws AssetError when the asset does not exist.
    QString loadString(const QString &key);
    int readCount() const { return reads_; } // uncached reads so far

private:
    QString root_;
    QHash<QString, QString> cache_;
    int reads_ = 0;
};

struct LicenseParagraph {
    QString text;
    int indent = 0; // -1: centred
};

struct LicenseEntry {
    QStringList packages;
    QString text;
    // Paragraphs with their own indentation; when empty, one paragraph per line of text.
    QList<LicenseParagraph> givenParagraphs;
    QList<LicenseParagraph> paragraphs() const;
};

// The manifest's keys "licenses/<name>.pkg.txt", in manifest order, each paired with
// "licenses/<name>.license.txt". Throws AssetError for a manifest that is not a JSON object.
QStringList licensePackageKeys(const QString &manifestJson);

// The licence entries of the assets, read lazily as the caller iterates; a failing asset ends
// the sequence with that error after the entries before it.
QCoro::AsyncGenerator<LicenseEntry> getExtraLicenses(AssetBundle &assets = AssetBundle::instance());

// The registry of licence entries: sources added once at start, read by the About page.
class LicenseRegistry {
public:
    using Source = std::function<QCoro::AsyncGenerator<LicenseEntry>()>;
    static LicenseRegistry &instance();
    void addSource(Source source) { sources_.append(std::move(source)); }
    const QList<Source> &sources() const { return sources_; }
    // Every entry of every source, in order.
    QCoro::Task<QList<LicenseEntry>> entries() const;

private:
    QList<Source> sources_;
};

// Registers the asset licences with the registry; called once from main.
void loadExtraLicenses();

} // namespace gl
