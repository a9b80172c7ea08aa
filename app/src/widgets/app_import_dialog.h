// Imports the files the user chooses one after the other, showing the progress,
// stopping at each failure to skip the file or give up, and ending with a count.
#pragma once

#include "widgets/app_dialog.h"

#include <QStringList>

class QProgressBar;
class QStackedLayout;

namespace gl {

using SelectFiles = std::function<QCoro::Task<std::optional<QStringList>>()>;
// Nothing on success, the error's text on failure.
using ImportFile = std::function<QCoro::Task<std::optional<QString>>(QString path)>;

class AppImportDialog : public QWidget {
    Q_OBJECT
public:
    enum class Phase { selectingFiles, importing, showError, finished };

    AppImportDialog(SelectFiles selectFiles, ImportFile importFile, QWidget *parent = nullptr);

    Phase phase() const { return phase_; }
    int importedCount() const { return imported_; }
    int index() const { return index_; }
    double progress() const;
    QString titleText() const;
    QString progressText() const;
    QString currentFileText() const;
    QString messageText() const;
    // The buttons of the current phase (none while selecting or importing).
    QList<AppButton *> buttons() const;

    // Starts the selection; run once the dialog is open.
    void start();

signals:
    void phaseChanged(gl::AppImportDialog::Phase phase);

private:
    QCoro::Task<void> startImportProcess();
    QCoro::Task<void> importNextFile();
    void skipFile();
    void closeDialog();
    void setPhase(Phase phase);
    void rebuild();

    SelectFiles selectFiles_;
    ImportFile importFile_;

    Phase phase_ = Phase::selectingFiles;
    QStringList files_;
    int index_ = 0;
    int imported_ = 0;
    std::optional<QString> error_;
    std::optional<QString> currentFile_;
    bool cancelled_ = false;
    bool started_ = false;

    QLabel *title_;
    QWidget *body_ = nullptr;
};

// Opens the 200 × 200 import dialog: how many files were imported when Finish closed it, none
// when it was dismissed (files imported before that stay imported).
QCoro::Task<std::optional<int>> showAppImportDialog(QWidget *context, ImportFile importFile, SelectFiles selectFiles);

} // namespace gl
