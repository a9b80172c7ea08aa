// Every dialog opens through showAppDialog: a fixed-size panel on the dialog layer of
// the OverlayHost, modal (neither an outside click nor Escape closes it; only its own
// buttons do). The dialogs below stand on it; each call returns a task that completes
// when the dialog closes.
#pragma once

#include "widgets/app_kit.h"

#include <QPointer>
#include <QScrollArea>
#include <QVariant>
#include <qcoro/qcorotask.h>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace gl {

class OverlayHost;
class AppDialogFrame;
struct AppDialogSize;
AppDialogFrame *openAppDialog(QWidget *context, QWidget *child, AppDialogSize size);

struct AppDialogSize {
    double width = 300;
    double height = 200;
    // Only when both factors are given the box is that fraction of the available size.
    std::optional<double> widthFactor;
    std::optional<double> heightFactor;
};

namespace detail {
struct DialogResultState {
    bool done = false;
    std::optional<QVariant> value;
    std::coroutine_handle<> waiter;
    void complete(std::optional<QVariant> v);
};
} // namespace detail

// The panel around a dialog's content: 0xFF282828, radius 8, the content laid out at
// exactly the box size.
class AppDialogFrame : public QWidget {
    Q_OBJECT
public:
    AppDialogFrame(QWidget *content, AppDialogSize size, OverlayHost *host);
    ~AppDialogFrame() override;

    // The frame of the dialog that holds a widget.
    static AppDialogFrame *of(const QWidget *widget);

    // Closes the dialog with a value (or none); later calls do nothing.
    void close(std::optional<QVariant> value = std::nullopt);
    bool isClosing() const { return state_->done; }
    QWidget *content() const { return content_; }
    QWidget *barrier() const { return barrier_; }
    QSize boxSize() const { return content_->size(); }

    // Awaitable result: the value the dialog was closed with.
    struct Awaiter {
        std::shared_ptr<detail::DialogResultState> state;
        bool await_ready() const noexcept { return state->done; }
        void await_suspend(std::coroutine_handle<> h) noexcept { state->waiter = h; }
        std::optional<QVariant> await_resume() const { return state->value; }
    };
    Awaiter result() const { return Awaiter{state_}; }

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend AppDialogFrame *openAppDialog(QWidget *context, QWidget *child, AppDialogSize size);
    void applySize();

    QWidget *content_;
    AppDialogSize size_;
    QPointer<OverlayHost> host_;
    QPointer<QWidget> barrier_;
    std::shared_ptr<detail::DialogResultState> state_;
};

// Opens `child` as a modal dialog above every page of the host of `context`; the frame
// is returned at once (for callers that want to reach the open dialog).
AppDialogFrame *openAppDialog(QWidget *context, QWidget *child, AppDialogSize size);
inline AppDialogFrame *openAppDialog(QWidget *context, QWidget *child) { return openAppDialog(context, child, AppDialogSize{}); }
QCoro::Task<std::optional<QVariant>> showAppDialog(QWidget *context, QWidget *child, AppDialogSize size = {});
// Closes the dialog that holds the widget, if it stands in one.
void closeDialogOf(const QWidget *widget);

// The right-aligned, 35-high button row of a dialog; the children stand in reverse
// order, so the Cancel button that every dialog passes first is at the right edge.
class DialogButtons : public QWidget {
    Q_OBJECT
public:
    explicit DialogButtons(QList<QWidget *> children, QWidget *parent = nullptr);
    static constexpr int kHeight = 35;
};

// A dialog title in the small headline style.
QLabel *dialogTitle(const QString &text, QWidget *parent = nullptr);

// A dialog's rows in a frameless column that scrolls when they do not fit, kept at the
// top; `spacing` between rows (negative: the style's).
class DialogRowList : public QScrollArea {
    Q_OBJECT
public:
    explicit DialogRowList(QWidget *parent = nullptr, int spacing = 0);
    // Adds a row below the others.
    void addRow(QWidget *row);

private:
    QVBoxLayout *rows_;
};

// A dialog that shows one stage at a time. Each stage is built into a fresh body; the
// body it replaces is hidden at once and deleted later, since the click that moved on
// may still be running in it.
class StagedDialog : public QWidget {
    Q_OBJECT
protected:
    explicit StagedDialog(QWidget *parent = nullptr);
    // The new stage's zero-margin column; the stage ends with stageButtons.
    QVBoxLayout *beginStage();
    QWidget *stageBody() const { return body_; }
    void stageButtons(QList<QWidget *> buttons);
    // A Cancel button that closes the dialog.
    AppButton *cancelButton();
    void closeDialog();

private:
    QVBoxLayout *column_;
    QWidget *body_ = nullptr;
};

enum class AppButtonStyle { primary, secondary, destructive };
enum class AppAlertResult { cancel, primary, secondary };

struct AppAlertAction {
    QString label;
    AppButtonStyle style = AppButtonStyle::primary; // carried, not drawn differently
    std::function<QCoro::Task<void>()> onPressed;
};

// The alert: title, content, and from the left: primary, secondary, Cancel; with no
// action a single "Close" that closes without a result. An action's button waits for
// its operation, then closes with primary/secondary; a failing operation leaves it open.
class AppAlert : public QWidget {
    Q_OBJECT
public:
    AppAlert(const QString &title, QWidget *content, std::optional<AppAlertAction> primaryAction,
             std::optional<AppAlertAction> secondaryAction, QWidget *parent = nullptr);

private:
    QCoro::Task<void> runAction(AppAlertAction action, AppAlertResult result);
    void closeWith(std::optional<AppAlertResult> result);
    bool running_ = false;
};

QCoro::Task<std::optional<AppAlertResult>> showAppAlertDialog(QWidget *context, QWidget *content, const QString &title,
                                                              double height = 150,
                                                              std::optional<AppAlertAction> primaryAction = {},
                                                              std::optional<AppAlertAction> secondaryAction = {});
QCoro::Task<std::optional<AppAlertResult>> showAppAlertDialog(QWidget *context, const QString &content,
                                                              const QString &title, double height = 150,
                                                              std::optional<AppAlertAction> primaryAction = {},
                                                              std::optional<AppAlertAction> secondaryAction = {});

// Runs `work`; a failure is shown in an alert over `owner` (while it exists) titled `title`,
// whose text `text` makes from the failure's message. Whether the work succeeded.
QCoro::Task<bool> runOrAlert(QWidget *owner, std::function<QCoro::Task<void>()> work, QString title,
                             std::function<QString(const QString &message)> text);

// Writes the new record `make` gives, as runOrAlert runs its work (a failure to make it is
// alerted too); the record written, or none.
template <typename Record>
QCoro::Task<std::optional<Record>> writeOrAlert(QWidget *owner, std::function<Record()> make, QString title,
                                                std::function<QString(const QString &message)> text) {
    std::optional<Record> written;
    std::function<QCoro::Task<void>()> work = [&make, &written]() -> QCoro::Task<void> {
        const Record record = make();
        co_await record.write();
        written = record;
    };
    co_await runOrAlert(owner, std::move(work), std::move(title), std::move(text));
    co_return written;
}

struct TextInputOptions {
    QString placeholder;
    int maxLines = 1;
    double width = 300;
    std::optional<QFont> inputTextStyle;
};

// Asks for one text; it starts empty, submit is enabled while the text is not empty,
// and submitting closes the dialog with the text exactly as typed.
class TextInputDialog : public QWidget {
    Q_OBJECT
public:
    TextInputDialog(const QString &title, const QString &submitLabel, const TextInputOptions &options,
                    QWidget *parent = nullptr);
    AppTextBox *textBox() const { return box_; }
    AppButton *submitButton() const { return submit_; }
    AppButton *cancelButton() const { return cancel_; }
    QString currentText() const { return text_; }

private:
    void submit();

    QString text_;
    AppTextBox *box_;
    AppButton *submit_;
    AppButton *cancel_;
};

// Height of a text-input dialog: maxLines × 35 + 115.
constexpr double textInputDialogHeight(int maxLines) { return maxLines * 35.0 + 115.0; }

// The text submitted, or none when the dialog was dismissed.
QCoro::Task<std::optional<QString>> showTextInputDialog(QWidget *context, const QString &submitLabel,
                                                        const QString &title, TextInputOptions options = {});
// The same for a caller that does not wait: `submitted` gets the text, unless the dialog was
// dismissed or `owner` is gone by then.
void askForText(QWidget *owner, const QString &submitLabel, const QString &title, TextInputOptions options,
                std::function<void(const QString &)> submitted);

} // namespace gl
