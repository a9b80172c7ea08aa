// The shape of the dialogs that pick one record of the library to load: a title, a
// warning, one selectable row per record, and Cancel / Load, Load enabled while a row is
// selected. A dialog of one kind of record fills the rows once it has read them and says
// what Load does with the one chosen.
#pragma once

#include "theme/app_theme.h"
#include "widgets/app_kit.h"

#include <QWidget>

#include <optional>
#include <vector>

class QVBoxLayout;

namespace gl {

class LibraryPickDialog : public QWidget {
    Q_OBJECT
public:
    LibraryPickDialog(const QString &title, TextStyle titleStyle, const QString &warning, const QString &loadLabel,
                      QWidget *parent = nullptr);

    std::optional<int> selectedIndex() const { return selected_; }
    // Selects a row (an index out of range selects none).
    void select(int index);
    AppButton *loadButton() const { return load_; }
    AppButton *cancelButton() const { return cancel_; }
    int rowCount() const { return int(rows_.size()); }
    AppListTile *row(int i) const;

protected:
    // One row per record, in order; a tap selects it.
    void setRows(std::vector<AppListTile::Options> rows);
    // Load was pressed with this row selected.
    virtual void load(int index) = 0;
    void closeDialog();

private:
    std::optional<int> selected_;
    QVBoxLayout *rowsLayout_;
    std::vector<AppListTile *> rows_;
    AppButton *load_;
    AppButton *cancel_;
};

} // namespace gl
