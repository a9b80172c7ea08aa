// The About tab of the Settings page: product, version, update status with a manual
// check, the community link, and the open-source acknowledgements on a stack of its own.
#pragma once

#include "data/app_updates.h"
#include "data/license_registry.h"

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QTextBrowser;
class QStackedLayout;
class QVBoxLayout;

namespace gl {

class AppButton;
class AppLinkButton;
class OverlayHost;

#ifndef GL_COMMUNITY_INVITE_URL
#define GL_COMMUNITY_INVITE_URL "https://discord.gg/glimmerloom"
#endif

// Where the community link leads (the build's GL_COMMUNITY_INVITE_URL), opened in the system's browser.
inline constexpr char kCommunityInviteUrl[] = GL_COMMUNITY_INVITE_URL;

class About : public QWidget {
    Q_OBJECT
public:
    explicit About(QWidget *parent = nullptr);
    OverlayHost *stack() const { return stack_; }

private:
    OverlayHost *stack_;
};

class VersionInformation : public QWidget {
    Q_OBJECT
public:
    explicit VersionInformation(QWidget *parent = nullptr);

    static QString updateStatusText(AppUpdateStatus status);
    QString versionString() const;
    QLabel *versionLabel() const { return version_; }
    QLabel *updateStatusLabel() const { return status_; }
    AppButton *licenseInformationButton() const { return licenses_; }
    AppButton *checkForUpdatesButton() const { return check_; }
    AppLinkButton *discordLink() const { return discord_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void navigateToLicense();
    void followUpdates();
    void showStatus();

    std::optional<QString> packageVersion_;
    QPointer<AppUpdates> updates_;
    QLabel *version_;
    QLabel *status_;
    AppLinkButton *discord_;
    AppButton *licenses_;
    AppButton *check_;
};

// The licence entries gathered by package.
struct LicenseData {
    QList<LicenseEntry> entries;
    QHash<QString, QList<int>> entryIndexes;
    QStringList packageNames;
    std::optional<QString> firstPackage;

    void addLicense(const LicenseEntry &entry);
    // The first package seen first, the others by their lower-cased names.
    void sortPackages();

private:
    void addPackage(const QString &name);
};

class Licenses : public QWidget {
    Q_OBJECT
public:
    using Source = std::function<QCoro::Task<QList<LicenseEntry>>()>;
    static constexpr int kListWidth = 300;
    static constexpr int kIndentStep = 16;

    // Without a source the application's licence registry is read.
    explicit Licenses(Source source = {}, QWidget *parent = nullptr);

    bool isGathered() const { return data_.has_value(); }
    const std::optional<LicenseData> &licenseData() const { return data_; }
    std::optional<int> selectedPackage() const { return selectedPackage_; }
    void selectPackage(int index);
    QList<QWidget *> packageTiles() const { return tiles_; }
    // The shown entries of the selected package; none while no package is selected.
    QTextBrowser *details() const { return details_; }
    AppButton *backButton() const { return back_; }

private:
    QCoro::Task<void> gather(Source source);
    void buildContent();
    void showDetails();

    std::optional<LicenseData> data_;
    std::optional<int> selectedPackage_;
    QStackedLayout *body_;
    QList<QWidget *> tiles_;
    QTextBrowser *details_ = nullptr;
    AppButton *back_;
};

} // namespace gl
