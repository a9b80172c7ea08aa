/*
 * Runs a file import inside a dialog: it asks for the files, imports them one after another and
 * shows progress, errors and the final count. start() launches startImportProcess(), which hands
 * the selection to importNextFile(). phase_ decides what is on show, and setPhase() rebuilds the
 * body for it and then emits phaseChanged. A failure ends the running coroutine, and skipFile()
 * starts a new one at the next file, with index_ and imported_ carrying the position and count
 * across. showAppImportDialog() wraps all this and gives its caller the count, or nothing.
 */
#include "widgets/app_import_dialog.h"

#include "core/async.h"
#include "engine/engine_errors.h"
#include "l10n/app_localizations.h"
#include "theme/app_layouts.h"
#include "widgets/plain_label.h"

#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace gl {

namespace {

// A thin determinate bar in the accent colour.
class LinearProgress : public QWidget {
public:
    // The value is fixed for the bar's life, as rebuild() makes a new bar for each file.
    LinearProgress(double value, QWidget *parent) : QWidget(parent), value_(value) { setFixedHeight(4); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        QColor track = AppTheme::primary();
        track.setAlpha(61);
        p.fillRect(rect(), track);
        p.fillRect(QRectF(0, 0, width() * std::clamp(value_, 0.0, 1.0), height()), AppTheme::primary());
    }

private:
    double value_;
};

} // namespace

AppImportDialog::AppImportDialog(SelectFiles selectFiles, ImportFile importFile, QWidget *parent)
    : QWidget(parent), selectFiles_(std::move(selectFiles)), importFile_(std::move(importFile)) {
    auto *column = columnLayout(this, 0, {20, 20, 20, 20});
    title_ = dialogTitle(QString(), this);
    column->addWidget(title_);
    column->addSpacing(17); // 17.5 in the layout's whole pixels
    // title_ has to exist by now, since rebuild() sets its text. body_ is still null, so the first
    // body is added to the column rather than swapped in.
    rebuild();
}

void AppImportDialog::start() {
    // A second run would share index_ and files_ with the first, so later calls do nothing.
    if (started_) return;
    started_ = true;
    detach(startImportProcess(), QStringLiteral("import dialog"));
}

// Counts the files already passed, while progressText() counts the present one: on the second of
// four the bar stands at 1 / 4 = 0.25 and the text gets 2 and 4.
double AppImportDialog::progress() const { return files_.isEmpty() ? 0.0 : double(index_) / files_.size(); }

QString AppImportDialog::titleText() const {
    const auto &t = AppLocalizations::of(this);
    return phase_ == Phase::finished ? t.importComplete() : t.importingFiles();
}

QString AppImportDialog::progressText() const {
    return AppLocalizations::of(this).importingFileProgress(index_ + 1, static_cast<qint64>(files_.size()));
}

QString AppImportDialog::currentFileText() const { return currentFile_.value_or(QString()); }

QString AppImportDialog::messageText() const {
    const auto &t = AppLocalizations::of(this);
    if (phase_ == Phase::finished) return t.filesImported(imported_);
    if (phase_ != Phase::showError) return {};
    // Without a current file the failure was the selection's; its text stands alone.
    if (!currentFile_) return error_.value_or(QString());
    return t.errorImporting(currentFile_.value_or(QString()), error_.value_or(QString()));
}

QList<AppButton *> AppImportDialog::buttons() const { return body_->findChildren<AppButton *>(); }

QCoro::Task<void> AppImportDialog::startImportProcess() {
    // The dialog can be destroyed while a co_await is pending, so the guard is tested after the
    // wait, before a member is touched again.
    LifetimeGuard guard(this);
    setPhase(Phase::selectingFiles);
    std::optional<QStringList> selected;
    try {
        selected = co_await selectFiles_();
    } catch (...) {
        const QString text = describeException(std::current_exception());
        if (!guard) co_return;
        error_ = AppLocalizations::of(this).errorSelectingFiles() + text;
        setPhase(Phase::showError);
        co_return;
    }
    if (!guard) co_return;
    // No selection and an empty one count alike as a cancel: the dialog closes by itself, without
    // passing a count.
    if (!selected || selected->isEmpty()) {
        cancelled_ = true;
        phase_ = Phase::importing;
        setPhase(Phase::finished);
        closeDialog();
        co_return;
    }
    files_ = *selected;
    setPhase(Phase::importing);
    co_await importNextFile();
}

// Works from index_ to the end of files_. An empty result from importFile_ means success, a string
// is the reason for a failure, and an exception is shown as an unexpected error. A failure leaves
// index_ on the failed file: if the second of three fails, index_ and imported_ are both 1; after
// a skip and a good third file they are 3 and 2.
QCoro::Task<void> AppImportDialog::importNextFile() {
    LifetimeGuard guard(this);
    while (index_ < files_.size()) {
        currentFile_ = files_[index_];
        error_.reset();
        setPhase(Phase::importing);
        std::optional<QString> failure;
        bool raised = false;
        QString raisedText;
        try {
            failure = co_await importFile_(*currentFile_);
        } catch (...) {
            raised = true;
            raisedText = describeException(std::current_exception());
        }
        if (!guard) co_return;
        if (raised) {
            error_ = AppLocalizations::of(this).unexpectedError() + raisedText;
            setPhase(Phase::showError);
            co_return;
        }
        if (failure) {
            error_ = *failure;
            setPhase(Phase::showError);
            co_return;
        }
        ++imported_;
        ++index_;
    }
    setPhase(Phase::finished);
}

void AppImportDialog::skipFile() {
    // In this phase the earlier coroutine has stopped importing, so two never advance index_
    // together. A second call finds another phase and does nothing.
    if (phase_ != Phase::showError) return;
    error_.reset();
    ++index_;
    setPhase(Phase::importing);
    detach(importNextFile(), QStringLiteral("import dialog"));
}

void AppImportDialog::closeDialog() {
    if (auto *frame = AppDialogFrame::of(this)) frame->close();
}

void AppImportDialog::setPhase(Phase phase) {
    // rebuild() reads phase_, so it is set first; the signal comes last, so that listeners find
    // the new body in place.
    phase_ = phase;
    rebuild();
    emit phaseChanged(phase);
}

void AppImportDialog::rebuild() {
    title_->setText(titleText());
    // The body is made afresh for each state, like the declarative build. The old one
    // goes later: the button whose click changed the state is still in its handler.
    auto *fresh = new QWidget(this);
    if (auto *outer = qobject_cast<QVBoxLayout *>(layout())) {
        if (body_) {
            outer->replaceWidget(body_, fresh);
            body_->hide();
            body_->setParent(nullptr); // out of findChild's reach until it goes
            body_->deleteLater();
        } else {
            outer->addWidget(fresh, 1);
        }
    }
    body_ = fresh;
    auto *column = columnLayout(body_, 0);
    const auto &t = AppLocalizations::of(this);
    switch (phase_) {
    case Phase::selectingFiles:
        column->addStretch(1);
        break;
    case Phase::importing: {
        // Reached when a failed selection is skipped: there are no files to count, and
        // importNextFile() goes straight on to finished with 0 imported.
        if (files_.isEmpty()) {
            column->addStretch(1);
            break;
        }
        column->addStretch(1);
        column->addWidget(new LinearProgress(progress(), body_));
        column->addSpacing(16);
        auto *line = new PlainLabel(progressText(), body_);
        line->setObjectName(QStringLiteral("progressLine"));
        line->setWordWrap(true);
        column->addWidget(line);
        column->addSpacing(8);
        auto *path = new ElidedLabel(currentFileText(), body_);
        path->setObjectName(QStringLiteral("currentFile"));
        path->setFont(AppTheme::font(TextStyle::bodySmall));
        column->addWidget(path);
        column->addStretch(1);
        break;
    }
    case Phase::showError: {
        // The reason comes after one path or two: the message wraps anywhere and scrolls, so
        // all of it can be read in the small box.
        auto *message = new QPlainTextEdit(body_);
        message->setObjectName(QStringLiteral("message"));
        message->setReadOnly(true);
        message->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        message->setFrameShape(QFrame::NoFrame);
        message->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        message->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        message->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; color: white; }"));
        message->document()->setDocumentMargin(0);
        message->setPlainText(messageText());
        column->addWidget(message, 1);
        auto *cancel = new AppButton(t.cancelLabel(), [this] { closeDialog(); });
        auto *skip = new AppButton(t.skip(), [this] { skipFile(); });
        column->addWidget(new DialogButtons({cancel, new AppSpacer(4), skip}, body_));
        break;
    }
    case Phase::finished: {
        auto *message = new PlainLabel(messageText(), body_);
        message->setObjectName(QStringLiteral("message"));
        message->setWordWrap(true);
        message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        column->addWidget(message, 1);
        auto *finish = new AppButton(t.finish(), [this] {
            // Only this button passes the count to the frame; Cancel closes it without one, even
            // after some files were imported.
            if (auto *frame = AppDialogFrame::of(this)) frame->close(QVariant(imported_));
        });
        column->addWidget(new DialogButtons({finish}, body_));
        break;
    }
    }
}

QCoro::Task<std::optional<int>> showAppImportDialog(QWidget *context, ImportFile importFile, SelectFiles selectFiles) {
    auto *dialog = new AppImportDialog(std::move(selectFiles), std::move(importFile));
    AppDialogFrame *frame = openAppDialog(context, dialog, AppDialogSize{200, 200, {}, {}});
    // Started only once the dialog is in its frame: a selection that ends at once calls
    // closeDialog(), which would find no frame to close before that.
    dialog->start();
    const std::optional<QVariant> imported = co_await frame->result();
    if (!imported) co_return std::nullopt;
    co_return imported->toInt();
}

} // namespace gl
