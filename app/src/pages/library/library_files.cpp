/*
 * Asks the user for paths to save to or open, through a LibraryFileDialogs service found from the
 * context widget or, without one, through a modal QFileDialog. Both functions only return paths
 * and touch no file's content.
 */
#include "pages/library/library_files.h"

#include "core/services.h"

#include <QFileDialog>
#include <QPointer>
#include <QWidget>

namespace gl {

QCoro::Task<std::optional<QString>> LibraryFileDialogs::askSavePath(QWidget *context, QString title,
                                                                    QString suggestedName, QString extension) {
    if (auto *seam = lookupService<LibraryFileDialogs>(context)) {
        // Copied into the coroutine's frame, so the call does not depend on the service living
        // until the answer comes.
        auto ask = seam->savePath_;
        co_return co_await ask(title, suggestedName, extension);
    }
    QFileDialog dialog(context ? context->window() : nullptr, title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("*.%1").arg(extension));
    // The open dialog shows only files of the extension: a name given without one gets it.
    dialog.setDefaultSuffix(extension);
    dialog.selectFile(suggestedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) co_return std::nullopt;
    co_return dialog.selectedFiles().front();
}

QCoro::Task<std::optional<QStringList>> LibraryFileDialogs::askOpenPaths(QWidget *context, QString title,
                                                                         QString extension) {
    std::optional<QStringList> paths;
    if (auto *seam = lookupService<LibraryFileDialogs>(context)) {
        auto ask = seam->openPaths_;
        paths = co_await ask(title, extension);
    } else {
        QFileDialog dialog(context ? context->window() : nullptr, title);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFiles);
        dialog.setNameFilter(QStringLiteral("*.%1").arg(extension));
        if (dialog.exec() == QDialog::Accepted) paths = dialog.selectedFiles();
    }
    if (!paths) co_return std::nullopt;
    // Runs for the service's answer as well as the dialog's. The list may end up empty, which is
    // not the same as a cancel: that has already returned std::nullopt above.
    paths->removeAll(QString());
    co_return paths;
}

} // namespace gl
