// What the three Library tabs share: the list panel on the left, the editor area (the
// selected item's editor, or a hint) on the right, and the small dialogs every list
// action asks first.
#pragma once

#include "pages/library/library_list.h"
#include "widgets/app_dialog.h"

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace gl {

// The list actions whose failure is shown with the engine's message.
enum class LibraryAction { open, create, rename, duplicate, remove, updateEmbedded };

class LibraryTab : public QWidget {
    Q_OBJECT
public:
    LibraryListPanel *listPanel() const { return list_; }
    // What the editor area shows: the editor, or the hint label.
    QWidget *editorContent() const { return editorContent_; }
    QLabel *hintLabel() const;
    // True once the first list answer arrived (the list is empty until then).
    bool isListed() const { return listed_; }

signals:
    // The list was read and shown again.
    void refreshed();
    // The editor area shows another record (or the hint).
    void editorChanged();

protected:
    LibraryTab(LibraryListConfig listConfig, QString hint, QWidget *parent);

    void showEditor(QWidget *editor);
    void showHint();
    // The navigation guard's answer (true when there is no guard service).
    QCoro::Task<bool> askGuard();
    // The name dialog; nothing when cancelled or when the name is only spaces (then an
    // alert says so).
    QCoro::Task<std::optional<QString>> askName(QString title, QString submitLabel, QString placeholder);
    // The delete alert: its action runs `remove`, which the alert awaits before it closes. A
    // failure is shown above it, and the alert stays for another try or Cancel.
    QCoro::Task<void> confirmDelete(QString question, std::function<QCoro::Task<void>()> remove);
    // An alert with an error's text under a title.
    void showError(const QString &title, const QString &text);
    // The alert of a failed list action, with the engine's message.
    void showFailure(LibraryAction action, std::exception_ptr error);
    // Runs `step`; a failure is shown (showFailure) and still ends the task, so the
    // console has it too.
    QCoro::Task<void> showingFailure(LibraryAction action, QCoro::Task<void> step);
    // An alert action that shows its failure before the alert stays open.
    std::function<QCoro::Task<void>()> showingFailure(LibraryAction action, std::function<QCoro::Task<void>()> step);

private:
    QString hint_;
    LibraryListPanel *list_;
    QVBoxLayout *editorLayout_;
    QPointer<QWidget> editorContent_;
    bool listed_ = false;
};

} // namespace gl
