/*
 * Opens modal dialogs on the outermost OverlayHost and hands their results to coroutines.
 * openAppDialog wraps the content in an AppDialogFrame; a button inside finds that frame by
 * walking up its parents and closes it with a value. The value goes into a DialogResultState
 * shared by the frame and whoever awaits it, so it can be read after the frame is gone. The alert
 * and text-input functions turn that generic value into their own result types, where none means
 * the dialog closed without an answer.
 */
#include "widgets/app_dialog.h"

#include "core/async.h"
#include "engine/engine_errors.h"
#include "l10n/app_localizations.h"
#include "theme/app_layouts.h"
#include "widgets/overlay_host.h"
#include "widgets/plain_label.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>
#include <stdexcept>

namespace gl {

namespace detail {

// The first completion wins, so the frame's destructor cannot overwrite the value of an earlier
// close. There is one waiter slot: a second co_await on the same open dialog would replace the
// first, which would then never resume.
void DialogResultState::complete(std::optional<QVariant> v) {
    if (done) return;
    done = true;
    value = std::move(v);
    // Queued on qApp, not on the frame: a call queued for an object is dropped when that object is
    // deleted, and the waiter would hang.
    if (auto h = std::exchange(waiter, nullptr)) {
        // Resume from the event loop, not from inside the button's click handler.
        QMetaObject::invokeMethod(qApp, [h] { h.resume(); }, Qt::QueuedConnection);
    }
}

} // namespace detail

namespace {

// The standard dialog keeps this much room to the window's edges.
constexpr int kInsetH = 40;
constexpr int kInsetV = 24;

int px(double v) { return std::max(0, static_cast<int>(std::lround(v))); }

} // namespace

AppDialogFrame::AppDialogFrame(QWidget *content, AppDialogSize size, OverlayHost *host)
    : QWidget(nullptr), content_(content), size_(size), host_(host),
      state_(std::make_shared<detail::DialogResultState>()) {
    setFont(AppTheme::textStyle());
    setAttribute(Qt::WA_StyledBackground, false);
    auto *layout = columnLayout(this);
    layout->addWidget(content_);
    content_->setParent(this);
    if (host_) host_->installEventFilter(this);
}

// A frame destroyed without close still completes, with no value, so a waiting coroutine resumes.
AppDialogFrame::~AppDialogFrame() { state_->complete(std::nullopt); }

AppDialogFrame *AppDialogFrame::of(const QWidget *widget) {
    // Starts at the widget itself and returns the nearest frame, or null outside a dialog or for a
    // null widget.
    for (const QWidget *w = widget; w; w = w->parentWidget())
        if (auto *frame = qobject_cast<AppDialogFrame *>(const_cast<QWidget *>(w))) return frame;
    return nullptr;
}

void AppDialogFrame::close(std::optional<QVariant> value) {
    if (state_->done) return;
    // Completed before the signal and the host's teardown, so a close called again from either
    // returns at once.
    state_->complete(std::move(value));
    emit closed();
    if (host_ && barrier_) host_->closeDialog(barrier_);
}

void AppDialogFrame::applySize() {
    QSize box(px(size_.width), px(size_.height));
    const QSize available = host_ ? host_->size() : QSize();
    // In an 800 × 600 host, factors of 0.5 and 0.5 give 400 × 300. A fixed 900 × 700 box is cut
    // below to 720 × 552: 800 - 2 × 40 by 600 - 2 × 24.
    if (size_.widthFactor && size_.heightFactor && host_)
        box = QSize(px(available.width() * *size_.widthFactor), px(available.height() * *size_.heightFactor));
    if (host_ && host_->isVisible()) {
        // A box that does not fit is limited to the window less the dialog's insets.
        box = box.boundedTo(QSize(std::max(0, available.width() - 2 * kInsetH), std::max(0, available.height() - 2 * kInsetV)));
    }
    // The content is fixed too, so its own size hints cannot stretch the box.
    content_->setFixedSize(box);
    setFixedSize(box);
}

bool AppDialogFrame::eventFilter(QObject *watched, QEvent *event) {
    if (watched == host_ && event->type() == QEvent::Resize) applySize();
    return QWidget::eventFilter(watched, event);
}

void AppDialogFrame::paintEvent(QPaintEvent *) { paintRoundedFace(this, QRectF(rect()), 8, AppTheme::baseColor()); }

AppDialogFrame *openAppDialog(QWidget *context, QWidget *child, AppDialogSize size) {
    // The top-level navigator: pages may sit in a nested host (the rail's), dialogs go above all of them.
    OverlayHost *host = OverlayHost::of(context);
    // Climbs from host to host, asking each time from the parent of the one found, until no
    // further host lies above.
    while (host && host->parentWidget())
        if (auto *outer = OverlayHost::of(host->parentWidget()))
            host = outer;
        else
            break;
    if (!host) {
        // The child belongs to this function from the call on, so on failure it is deleted here
        // and the caller must not touch it.
        delete child;
        throw std::logic_error("showAppDialog: no OverlayHost above the calling widget");
    }
    auto *frame = new AppDialogFrame(child, size, host);
    frame->applySize();
    QWidget *barrier = host->openDialog(frame);
    frame->barrier_ = barrier;
    frame->applySize();
    // Focus goes to a child that names a focus proxy, as TextInputDialog does with its text box;
    // for others nothing is focused here.
    if (QWidget *focus = child->focusProxy() ? child->focusProxy() : nullptr) focus->setFocus();
    return frame;
}

QCoro::Task<std::optional<QVariant>> showAppDialog(QWidget *context, QWidget *child, AppDialogSize size) {
    AppDialogFrame *frame = openAppDialog(context, child, size);
    co_return co_await frame->result();
}

DialogButtons::DialogButtons(QList<QWidget *> children, QWidget *parent) : QWidget(parent) {
    setFixedHeight(kHeight);
    auto *row = rowLayout(this, 0);
    row->addStretch(1);
    // Added back to front after the stretch: {cancel, spacer, submit} stands as submit, spacer,
    // cancel from the left.
    for (auto it = children.crbegin(); it != children.crend(); ++it) row->addWidget(*it);
}

QLabel *dialogTitle(const QString &text, QWidget *parent) { return headline(text, parent); }

void closeDialogOf(const QWidget *widget) {
    if (AppDialogFrame *frame = AppDialogFrame::of(widget)) frame->close();
}

DialogRowList::DialogRowList(QWidget *parent, int spacing) : QScrollArea(parent) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    auto *list = new QWidget;
    list->setAutoFillBackground(false);
    rows_ = columnLayout(list, spacing);
    rows_->addStretch(1);
    setWidget(list);
}

// The stretch is the last item, so a new row goes just before it: with two rows count() is 3 and
// the row is inserted at 2.
void DialogRowList::addRow(QWidget *row) { rows_->insertWidget(rows_->count() - 1, row); }

StagedDialog::StagedDialog(QWidget *parent) : QWidget(parent) {
    column_ = columnLayout(this);
}

QVBoxLayout *StagedDialog::beginStage() {
    if (body_) {
        body_->hide();
        body_->deleteLater();
    }
    // From here on stageBody and stageButtons refer to the new stage; before the first beginStage
    // there is no body, so stageButtons must come after it.
    body_ = new QWidget(this);
    column_->addWidget(body_);
    auto *column = columnLayout(body_);
    return column;
}

void StagedDialog::stageButtons(QList<QWidget *> buttons) {
    if (!buttons.isEmpty()) body_->layout()->addWidget(new DialogButtons(std::move(buttons), body_));
}

AppButton *StagedDialog::cancelButton() {
    auto *cancel = new AppButton(AppLocalizations::current().cancelLabel(), [this] { closeDialog(); });
    cancel->setObjectName(QStringLiteral("cancelButton"));
    return cancel;
}

void StagedDialog::closeDialog() { closeDialogOf(this); }

// --- AppAlert ----------------------------------------------------------------

AppAlert::AppAlert(const QString &title, QWidget *content, std::optional<AppAlertAction> primaryAction,
                   std::optional<AppAlertAction> secondaryAction, QWidget *parent)
    : QWidget(parent) {
    const auto &texts = AppLocalizations::of(this);
    auto *column = columnLayout(this, 0);
    column->addWidget(dialogTitle(title, this));
    // The content is centred in all the space between the title and the buttons.
    if (content)
        column->addWidget(content, 1);
    else
        column->addStretch(1);

    QList<QWidget *> buttons;
    if (!primaryAction && !secondaryAction) {
        buttons << new AppButton(texts.closeLabel(), [this] { closeWith(std::nullopt); });
    } else {
        // Listed first because DialogButtons reverses the order. Cancel does nothing while an
        // action runs.
        buttons << new AppButton(texts.cancelLabel(), [this] {
            if (!running_) closeWith(AppAlertResult::cancel);
        });
        buttons << new AppSpacer(4);
        if (secondaryAction) {
            auto action = *secondaryAction;
            buttons << new AppButton(action.label, [this, action] {
                detach(runAction(action, AppAlertResult::secondary), QStringLiteral("alert action"));
            });
            buttons << new AppSpacer(4);
        }
        if (primaryAction) {
            auto action = *primaryAction;
            buttons << new AppButton(action.label, [this, action] {
                detach(runAction(action, AppAlertResult::primary), QStringLiteral("alert action"));
            });
        }
    }
    column->addWidget(new DialogButtons(buttons, this));
}

// The action is taken by value, so the coroutine keeps onPressed alive until its operation ends,
// even if the alert and its buttons are destroyed meanwhile.
QCoro::Task<void> AppAlert::runAction(AppAlertAction action, AppAlertResult result) {
    // One close only: presses during a running operation are ignored.
    if (running_) co_return;
    running_ = true;
    LifetimeGuard guard(this);
    try {
        if (action.onPressed) co_await action.onPressed();
    } catch (...) {
        if (guard) running_ = false;
        throw; // the dialog stays open; the failure goes to the console
    }
    // The alert may have been deleted during the wait; past this point its members are used.
    if (!guard) co_return;
    running_ = false;
    closeWith(result);
}

void AppAlert::closeWith(std::optional<AppAlertResult> result) {
    if (auto *frame = AppDialogFrame::of(this)) {
        // Stored as an int, for example primary as 1, which awaitAlert casts back; none stays
        // none.
        if (result)
            frame->close(QVariant::fromValue(static_cast<int>(*result)));
        else
            frame->close();
    }
}

namespace {

// Uses the frame just to fetch the result at the start; after the wait only the shared state is
// read, as the frame may be gone.
QCoro::Task<std::optional<AppAlertResult>> awaitAlert(AppDialogFrame *frame) {
    const std::optional<QVariant> v = co_await frame->result();
    if (!v) co_return std::nullopt;
    co_return static_cast<AppAlertResult>(v->toInt());
}

} // namespace

QCoro::Task<std::optional<AppAlertResult>> showAppAlertDialog(QWidget *context, QWidget *content, const QString &title,
                                                              double height, std::optional<AppAlertAction> primaryAction,
                                                              std::optional<AppAlertAction> secondaryAction) {
    // Not a coroutine itself, so a missing host throws straight to the caller instead of through
    // the task.
    auto *alert = new AppAlert(title, content, std::move(primaryAction), std::move(secondaryAction));
    AppDialogFrame *frame = openAppDialog(context, alert, AppDialogSize{300, height, {}, {}});
    return awaitAlert(frame);
}

QCoro::Task<std::optional<AppAlertResult>> showAppAlertDialog(QWidget *context, const QString &content,
                                                              const QString &title, double height,
                                                              std::optional<AppAlertAction> primaryAction,
                                                              std::optional<AppAlertAction> secondaryAction) {
    auto *label = new PlainLabel(content);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    return showAppAlertDialog(context, label, title, height, std::move(primaryAction), std::move(secondaryAction));
}

QCoro::Task<bool> runOrAlert(QWidget *owner, std::function<QCoro::Task<void>()> work, QString title,
                             std::function<QString(const QString &message)> text) {
    LifetimeGuard guard(owner);
    std::exception_ptr failure;
    auto run = catchFailure(work, failure);
    co_await std::move(run);
    // The alert is detached, so the task ends without waiting for it to close. If the owner is
    // gone nothing is shown, but the result is still false.
    if (failure && guard)
        detach(showAppAlertDialog(owner, text(errorMessage(failure)), title), QStringLiteral("failure alert"));
    co_return !failure;
}

// --- TextInputDialog ---------------------------------------------------------

TextInputDialog::TextInputDialog(const QString &title, const QString &submitLabel, const TextInputOptions &options,
                                 QWidget *parent)
    : QWidget(parent) {
    const auto &texts = AppLocalizations::of(this);
    auto *column = columnLayout(this, 0, {20, 20, 20, 20});
    column->addWidget(dialogTitle(title, this));
    column->addStretch(1);

    AppTextBoxOptions boxOptions;
    boxOptions.placeholder = options.placeholder;
    boxOptions.maxLines = options.maxLines;
    boxOptions.contentPadding = QMargins(10, 10, 10, 10);
    boxOptions.autofocus = true;
    boxOptions.style = options.inputTextStyle;
    boxOptions.onChanged = [this](const QString &t) {
        text_ = t;
        // An empty Action disables the button, so it follows the text on each change.
        submit_->setOnPressed(text_.isEmpty() ? Action() : Action([this] { submit(); }));
    };
    boxOptions.onSubmitted = [this](const QString &) {
        if (!text_.isEmpty()) submit();
    };
    box_ = new AppTextBox(boxOptions, this);
    column->addWidget(box_);
    column->addStretch(1);

    cancel_ = new AppButton(texts.cancelLabel(), [this] {
        if (auto *frame = AppDialogFrame::of(this)) frame->close();
    });
    submit_ = new AppButton(submitLabel);
    column->addWidget(new DialogButtons({cancel_, new AppSpacer(4), submit_}, this));
    setFocusProxy(box_);
}

void TextInputDialog::submit() {
    if (auto *frame = AppDialogFrame::of(this)) frame->close(QVariant(text_));
}

QCoro::Task<std::optional<QString>> showTextInputDialog(QWidget *context, const QString &submitLabel,
                                                        const QString &title, TextInputOptions options) {
    auto *dialog = new TextInputDialog(title, submitLabel, options);
    // The reference parameters are used before the wait and not after it, since a coroutine keeps
    // no copy of what they refer to. Three lines make the dialog 3 × 35 + 115 = 220 high.
    AppDialogFrame *frame =
        openAppDialog(context, dialog, AppDialogSize{options.width, textInputDialogHeight(options.maxLines), {}, {}});
    const std::optional<QVariant> submitted = co_await frame->result();
    if (!submitted) co_return std::nullopt;
    co_return submitted->toString();
}

void askForText(QWidget *owner, const QString &submitLabel, const QString &title, TextInputOptions options,
                std::function<void(const QString &)> submitted) {
    // The lambda has parameters instead of captures: the coroutine copies parameters into its own
    // frame, while captures would vanish with the temporary lambda at the end of this statement.
    detach(
        [](QPointer<QWidget> guard, QString label, QString heading, TextInputOptions choices,
           std::function<void(const QString &)> then) -> QCoro::Task<void> {
            const std::optional<QString> text = co_await showTextInputDialog(guard, label, heading, choices);
            if (guard && text) then(*text);
        }(owner, submitLabel, title, std::move(options), std::move(submitted)),
        QStringLiteral("text input dialog"));
}

} // namespace gl
