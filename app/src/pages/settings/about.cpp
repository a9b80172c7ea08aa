/*
 * Builds the About tab as a stack of pages: product, version and update status at the bottom, and
 * the licence texts pushed over it. The version page finds the update checker through its place in
 * the widget tree, so it looks at construction and again at each show until it succeeds; after
 * that the checker's signal drives the status line. The licence page starts reading its entries in
 * its constructor. Once they arrive they are grouped by package, sorted and turned into tiles, and
 * a chosen tile fills the text view beside them.
 */
#include "pages/settings/about.h"

#include "core/async.h"
#include "l10n/app_localizations.h"
#include "theme/app_layouts.h"
#include "widgets/app_kit.h"
#include "widgets/overlay_host.h"
#include "widgets/plain_label.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace gl {

About::About(QWidget *parent) : QWidget(parent), stack_(new OverlayHost) {
    setObjectName(QStringLiteral("About"));
    stack_->pushPage(new VersionInformation);
    auto *layout = columnLayout(this);
    layout->addWidget(new FloatingContainer(stack_));
}

VersionInformation::VersionInformation(QWidget *parent) : QWidget(parent) {
    const AppLocalizations &texts = AppLocalizations::of(this);
    // The version is the one the running application was built with.
    const QString installed = QCoreApplication::applicationVersion();
    // An empty version leaves packageVersion_ unset, and versionString() then gives the prefix
    // alone. This has to happen before version_ is made below, since the label takes its text
    // once.
    if (!installed.isEmpty()) packageVersion_ = installed;

    auto *column = columnLayout(this, 8, {16, 16, 16, 16});
    column->addStretch(1);
    QLabel *name = new PlainLabel(texts.aboutProductName());
    name->setFont(AppTheme::font(TextStyle::titleMedium));
    version_ = new PlainLabel(versionString());
    status_ = new PlainLabel;
    for (QLabel *l : {name, version_, status_}) column->addWidget(l, 0, Qt::AlignHCenter);
    column->addStretch(1);
    discord_ = new AppLinkButton(texts.aboutJoinDiscord(), [] {
        // A browser that cannot be opened shows nothing.
        QDesktopServices::openUrl(QUrl(QString::fromLatin1(kCommunityInviteUrl)));
    });
    column->addWidget(discord_, 0, Qt::AlignHCenter);
    auto *rights = new PlainLabel(texts.aboutAllRightsReserved());
    rights->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::hintColor().name(QColor::HexArgb)));
    column->addWidget(rights, 0, Qt::AlignHCenter);
    column->addSpacing(8);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch(1);
    licenses_ = new AppButton(texts.aboutAcknowledgments(), [this] { navigateToLicense(); });
    // updates_ is tested at the click, because it is null until a checker is found and turns null
    // again when that checker is destroyed.
    check_ = new AppButton(texts.aboutCheckForUpdates(), [this] {
        // The status line follows the checker's own events; nothing waits here.
        if (updates_) detach(updates_->checkForUpdates(), QStringLiteral("checkForUpdates"));
    });
    buttons->addWidget(licenses_);
    buttons->addWidget(check_);
    buttons->addStretch(1);
    column->addLayout(buttons);
    // In a low window the buttons would lie under the status box: they stand above its reach (the
    // page ends 8 above the window's edge, inside the floating container, and the column's margin is 16).
    column->addSpacing(StatusBoxPlace::kReach - 8 - 16);
    followUpdates();
}

QString VersionInformation::updateStatusText(AppUpdateStatus status) {
    const AppLocalizations &texts = AppLocalizations::current();
    switch (status) {
    case AppUpdateStatus::upToDate: return texts.aboutUpToDate();
    case AppUpdateStatus::updateAvailable: return texts.aboutUpdateAvailable();
    case AppUpdateStatus::updateDownloaded: return texts.aboutUpdateDownloaded();
    case AppUpdateStatus::checkingForUpdate: return texts.aboutCheckingForUpdate();
    case AppUpdateStatus::checkFailed: return texts.aboutCheckFailed();
    case AppUpdateStatus::checksOff: return texts.aboutChecksOff();
    }
    return {};
}

QString VersionInformation::versionString() const {
    return AppLocalizations::of(this).aboutVersionPrefix() + packageVersion_.value_or(QString());
}

void VersionInformation::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Tab pages are built before they are placed in the window: the checker is found once shown.
    followUpdates();
}

// Runs at construction and at each show, so the early return is what keeps statusChanged connected
// once per checker. If the checker is destroyed, the QPointer turns null and the next show looks
// for another.
void VersionInformation::followUpdates() {
    if (updates_) return;
    updates_ = AppUpdates::of(this);
    if (!updates_) return;
    connect(updates_, &AppUpdates::statusChanged, this, [this] { showStatus(); });
    showStatus();
}

void VersionInformation::showStatus() { status_->setText(updates_ ? updateStatusText(updates_->status()) : QString()); }

void VersionInformation::navigateToLicense() {
    if (OverlayHost *host = OverlayHost::of(this)) host->pushPage(new Licenses);
}

// The keys of entryIndexes double as the set of names already seen, so packageNames gets each name
// once, in order of arrival, and firstPackage keeps the earliest of them.
void LicenseData::addPackage(const QString &name) {
    if (entryIndexes.contains(name)) return;
    entryIndexes.insert(name, {});
    if (!firstPackage) firstPackage = name;
    packageNames.append(name);
}

// Stores the entry once and files its index under each package it names. The index is the list's
// size before the append, so the append has to follow the loop: with two entries stored, a third
// naming A and B adds 2 to both lists.
void LicenseData::addLicense(const LicenseEntry &entry) {
    for (const QString &name : entry.packages) {
        addPackage(name);
        entryIndexes[name].append(static_cast<int>(entries.size()));
    }
    entries.append(entry);
}

// Only the names are reordered. entryIndexes is keyed by name and refers to positions in entries,
// so it stays valid. With Zed seen first, then beta and Alpha, the result is Zed, Alpha, beta.
void LicenseData::sortPackages() {
    const QString first = firstPackage.value_or(QString());
    const bool hasFirst = firstPackage.has_value();
    std::stable_sort(packageNames.begin(), packageNames.end(), [&](const QString &a, const QString &b) {
        // Comparing the first package with itself must give false, as the sort needs a strict
        // ordering; hence the test on b as well.
        if (hasFirst && (a == first || b == first)) return a == first && b != first;
        return QString::compare(a.toLower(), b.toLower(), Qt::CaseSensitive) < 0;
    });
}

Licenses::Licenses(Source source, QWidget *parent) : QWidget(parent) {
    auto *layout = columnLayout(this);
    // body_ and back_ are set inside this builder, so it has to have run before gather() puts its
    // result into body_.
    layout->addWidget(new AppScaffold([this](AppScaffold *) {
        auto *box = new QWidget;
        auto *column = columnLayout(box, 8, {8, 8, 8, 8});
        auto *bodyHolder = new QWidget;
        body_ = new QStackedLayout(bodyHolder);
        auto *waiting = new QWidget;
        auto *centre = new QVBoxLayout(waiting);
        centre->addWidget(new AppProgressRing, 0, Qt::AlignCenter);
        // The first widget put into a QStackedLayout becomes the current one, so the ring shows
        // until gather() switches to another.
        body_->addWidget(waiting);
        column->addWidget(bodyHolder, 1);
        auto *row = new QHBoxLayout;
        back_ = new AppButton(AppLocalizations::of(this).aboutBack(), [this] {
            if (OverlayHost *host = OverlayHost::of(this)) host->popPage();
        });
        // At the right end: the status box lies over the page's bottom-left corner at every size.
        row->addStretch(1);
        row->addWidget(back_);
        column->addLayout(row);
        return box;
    }));
    if (!source) source = [] { return LicenseRegistry::instance().entries(); };
    detach(gather(std::move(source)), QStringLiteral("licence entries"));
}

// The source is taken by value, so the callable and what it captures live in the coroutine's frame
// for as long as the wait lasts. The page may be closed meanwhile: after the await, guard is
// tested before any member is touched.
QCoro::Task<void> Licenses::gather(Source source) {
    LifetimeGuard guard(this);
    QList<LicenseEntry> entries;
    try {
        entries = co_await source();
    } catch (const std::exception &e) {
        if (!guard) co_return;
        // Without the texts the page says why instead of turning for ever.
        auto *message = new PlainLabel(AppLocalizations::of(this).aboutLicensesFailed(QString::fromUtf8(e.what())));
        message->setObjectName(QStringLiteral("licensesError"));
        message->setWordWrap(true);
        message->setAlignment(Qt::AlignCenter);
        body_->addWidget(message);
        // Adding a widget does not switch a stacked layout that already has a current one. data_
        // stays unset, so isGathered() remains false.
        body_->setCurrentWidget(message);
        co_return;
    }
    if (!guard) co_return;
    // Filled and sorted as a local first, so data_ goes from unset to complete in one step.
    // buildContent() reads data_ and therefore comes after the move.
    LicenseData data;
    for (const LicenseEntry &entry : entries) data.addLicense(entry);
    data.sortPackages();
    data_ = std::move(data);
    buildContent();
}

void Licenses::buildContent() {
    auto *content = new QWidget;
    auto *row = rowLayout(content, 0);

    // 300 wide where the page has room; in a small window the list gives way, so that the
    // texts keep a readable width.
    auto *listColumn = new SideColumn(kListWidth);
    auto *listLayout = columnLayout(listColumn);
    auto *list = new QScrollArea(listColumn);
    listLayout->addWidget(list);
    list->setFrameShape(QFrame::NoFrame);
    list->setWidgetResizable(true);
    auto *tiles = new QWidget;
    tiles->setAutoFillBackground(true);
    QPalette pal = tiles->palette();
    pal.setColor(QPalette::Window, AppTheme::backgroundColorD2());
    tiles->setPalette(pal);
    // Below the last name, room to scroll it clear of the status box.
    auto *tileColumn = columnLayout(tiles, 0, {0, 0, 0, StatusBoxPlace::kReach});
    // Tile i stands for packageNames[i], and its click handler keeps that number. The names must
    // therefore stay in this order once the tiles exist.
    for (int i = 0; i < data_->packageNames.size(); ++i) {
        auto *tile = new AppListTile(
            {data_->packageNames[i], {}, [this, i] { selectPackage(i); }, Qt::PointingHandCursor, false, nullptr,
             nullptr});
        tileColumn->addWidget(tile);
        tiles_.append(tile);
    }
    tileColumn->addStretch(1);
    list->setWidget(tiles);
    row->addWidget(listColumn, 2);

    details_ = new QTextBrowser;
    details_->setObjectName(QStringLiteral("licenseDetails"));
    details_->setFrameShape(QFrame::NoFrame);
    details_->setOpenLinks(false);
    details_->viewport()->setAutoFillBackground(false);
    details_->setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; }"));
    details_->setMinimumWidth(kListWidth / 2);
    row->addWidget(details_, 3);

    body_->addWidget(content);
    body_->setCurrentWidget(content);
}

// Indexes outside the name list, and calls before the entries have arrived, are ignored and leave
// the selection as it was.
void Licenses::selectPackage(int index) {
    if (!data_ || index < 0 || index >= data_->packageNames.size()) return;
    selectedPackage_ = index;
    for (int i = 0; i < tiles_.size(); ++i) static_cast<AppListTile *>(tiles_[i])->setSelected(i == index);
    showDetails();
}

void Licenses::showDetails() {
    details_->clear();
    if (!selectedPackage_) return;
    // One document for all paragraphs: the long licence texts would make thousands of labels.
    QTextDocument *doc = details_->document();
    doc->setDocumentMargin(16);
    QTextCursor cursor(doc);
    const QFont base = AppTheme::font(TextStyle::bodyMedium);
    constexpr int kSpace = 4;
    bool firstBlock = true;
    const QList<int> indexes = data_->entryIndexes.value(data_->packageNames[*selectedPackage_]);
    for (int entryIndex : indexes) {
        for (const LicenseParagraph &paragraph : data_->entries[entryIndex].paragraphs()) {
            QTextBlockFormat block;
            QTextCharFormat chars;
            chars.setFont(base);
            if (paragraph.indent == -1) {
                block.setAlignment(Qt::AlignHCenter);
                block.setTopMargin(2 * kSpace);
                chars.setFontWeight(QFont::Bold);
            } else {
                block.setAlignment(Qt::AlignLeft);
                block.setTopMargin(kSpace);
                // An indent of 2 gives a left margin of 32; max() turns a negative indent other
                // than -1 into 0.
                block.setLeftMargin(kIndentStep * std::max(paragraph.indent, 0));
            }
            // A cleared document still holds one empty block. The first paragraph takes that block
            // over, since inserting another would leave a blank line on top.
            if (firstBlock) {
                cursor.setBlockFormat(block);
                cursor.setBlockCharFormat(chars);
                firstBlock = false;
            } else {
                cursor.insertBlock(block, chars);
            }
            cursor.insertText(paragraph.text, chars);
        }
        // A full-width rule closes each entry, the last included. Its block format is a new one,
        // so the rule inherits neither margins nor alignment from the paragraph above.
        QTextBlockFormat rule;
        rule.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth, QTextLength(QTextLength::PercentageLength, 100));
        cursor.insertBlock(rule);
    }
    details_->moveCursor(QTextCursor::Start);
}

} // namespace gl
