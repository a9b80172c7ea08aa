/*
 * Wraps a page and, when the engine reports a new release, opens a dialog with its notes. The
 * check starts in the wrapper's constructor and runs as a coroutine beside the page, which is
 * added through setChild and does not wait for it. Version and notes are both fetched before the
 * dialog is scheduled, so it opens with its full text. The dialog itself only emits okPressed; the
 * wrapper answers by acknowledging the release and closing the frame.
 */
#include "shell/release_notes.h"

#include "core/async.h"
#include "engine/api/app_releases.h"
#include "theme/app_layouts.h"
#include "theme/app_theme.h"
#include "widgets/app_dialog.h"
#include "widgets/app_kit.h"
#include "widgets/app_markdown.h"
#include "widgets/overlay_host.h"
#include "widgets/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

namespace gl {


AppReleaseNotesDialog::AppReleaseNotesDialog(QString version, QString notes, QWidget *parent)
    : QWidget(parent), version_(std::move(version)), notes_(std::move(notes)) {
    setObjectName(QStringLiteral("releaseNotesDialog"));
    auto *column = columnLayout(this, 0, {20, 20, 20, 20});

    auto *title = new PlainLabel(QStringLiteral("Updated to ") + version_, this);
    title->setObjectName(QStringLiteral("releaseNotesTitle"));
    title->setFont(AppTheme::font(TextStyle::headlineLarge));
    title->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    column->addWidget(title);

    // The notes' own look: smaller headings than the kit's view, and heavier dividers.
    AppMarkdownStyle style = AppMarkdownStyle::standard();
    style.paragraph = AppTheme::font(TextStyle::bodyMedium);
    style.heading1 = AppTheme::font(TextStyle::titleMedium);
    style.heading2 = AppTheme::font(TextStyle::titleSmall);
    style.dividerHeight = 2;
    style.dividerColor = AppTheme::dividerColor();
    auto *padded = new QWidget(this);
    auto *paddedLayout = columnLayout(padded, kStyleSpacing, {20, 0, 20, 0});
    auto *view = new AppMarkdown(notes_, padded, style);
    view->setObjectName(QStringLiteral("releaseNotesView"));
    paddedLayout->addWidget(view);
    // The stretch gives the notes the height that the title and the button row leave over.
    column->addWidget(padded, 1);

    column->addSpacing(8);
    auto *ok = new AppButton(QStringLiteral("OK"), [this] { emit okPressed(); }, this);
    ok->setObjectName(QStringLiteral("releaseNotesOk"));
    column->addWidget(new DialogButtons({ok}, this));
}

ReleaseNotesWrapper::ReleaseNotesWrapper(QWidget *parent) : QWidget(parent) {
    columnLayout(this);
    detach(checkForReleaseNotes(), QStringLiteral("release notes"));
}

void ReleaseNotesWrapper::setChild(QWidget *child) {
    child_ = child;
    child->setParent(this);
    layout()->addWidget(child);
}

QCoro::Task<void> ReleaseNotesWrapper::checkForReleaseNotes() {
    // Any failure here means no dialog; nothing is reported.
    LifetimeGuard guard(this);
    bool fresh = false;
    QString version, notes;
    try {
        fresh = co_await isNewRelease();
        // The guard is tested after each await, as the wrapper can be destroyed while the
        // coroutine is suspended. Without a new release, neither version nor notes are requested.
        if (!fresh || !guard) co_return;
        version = co_await getLatestReleaseVersion();
        if (!guard) co_return;
        notes = co_await getNewReleaseNotes();
    } catch (...) {
        co_return;
    }
    if (!guard) co_return;
    // After the next frame, so the window has its size.
    QTimer::singleShot(0, this, [this, version, notes] { showDialog(version, notes); });
}

void ReleaseNotesWrapper::showDialog(const QString &version, const QString &notes) {
    // Without an overlay host for the wrapper no dialog is opened, and the release stays
    // unacknowledged.
    if (!OverlayHost::of(this)) return;
    // Four fifths of the window's content area (the title bar included).
    const QSize window = this->window()->size();
    auto *dialog = new AppReleaseNotesDialog(version, notes);
    // A window of 1280 by 800 gives a dialog size of 1024 by 640.
    AppDialogFrame *frame =
        openAppDialog(this, dialog, AppDialogSize{window.width() * 0.8, window.height() * 0.8, {}, {}});
    QPointer<AppDialogFrame> frameRef(frame);
    connect(dialog, &AppReleaseNotesDialog::okPressed, frame, [frameRef] {
        // Pressing OK is what acknowledges the release here. The call is detached, so the frame
        // closes without waiting for its answer, even if it fails later.
        detach(acknowledgeRelease(), QStringLiteral("acknowledge release"));
        if (frameRef) frameRef->close();
    });
    emit dialogShown(frame->barrier());
}

} // namespace gl
