// The system's file dialogs of the Library's export and import, behind a seam: a
// LibraryFileDialogs service above the page (tests put one there with given paths)
// replaces them.
#pragma once

#include <QObject>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QWidget;

namespace gl {

class LibraryFileDialogs : public QObject {
    Q_OBJECT
public:
    // One path, or nothing when cancelled.
    using SavePath = std::function<QCoro::Task<std::optional<QString>>(QString title, QString suggestedName,
                                                                        QString extension)>;
    // The chosen paths, or nothing when cancelled.
    using OpenPaths = std::function<QCoro::Task<std::optional<QStringList>>(QString title, QString extension)>;

    LibraryFileDialogs(SavePath savePath, OpenPaths openPaths, QObject *parent = nullptr)
        : QObject(parent), savePath_(std::move(savePath)), openPaths_(std::move(openPaths)) {}

    // The save dialog: the suggested name is a stem; only files of `extension` are shown, and a
    // name without an extension gets it.
    static QCoro::Task<std::optional<QString>> askSavePath(QWidget *context, QString title, QString suggestedName,
                                                           QString extension);
    // The open dialog, several files allowed; entries without a path are left out.
    static QCoro::Task<std::optional<QStringList>> askOpenPaths(QWidget *context, QString title, QString extension);

private:
    SavePath savePath_;
    OpenPaths openPaths_;
};

} // namespace gl
