// After an update, the first start shows the new version's notes until the user
// acknowledges them with OK.
#pragma once

#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>

namespace gl {

class AppReleaseNotesDialog : public QWidget {
    Q_OBJECT
public:
    AppReleaseNotesDialog(QString version, QString notes, QWidget *parent = nullptr);
    QString version() const { return version_; }
    QString notes() const { return notes_; }

signals:
    void okPressed();

private:
    QString version_;
    QString notes_;
};

// Shows its child (the home page) and, once, asks the engine whether this is a new release.
class ReleaseNotesWrapper : public QWidget {
    Q_OBJECT
public:
    explicit ReleaseNotesWrapper(QWidget *parent = nullptr);
    // The home page, built with this wrapper as its parent.
    void setChild(QWidget *child);
    QWidget *child() const { return child_; }

signals:
    void dialogShown(QWidget *barrier);

private:
    QCoro::Task<void> checkForReleaseNotes();
    void showDialog(const QString &version, const QString &notes);

    QWidget *child_ = nullptr;
};

} // namespace gl
