// The list panel of a Library tab: the header (title, add and, where files are
// imported, upload), then the rows. Only the rows in view exist as widgets, so a list
// of thousands of items opens and scrolls without a stall.
#pragma once

#include "engine/api/effect_color.h"
#include "widgets/app_dropdown.h"

#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QLabel;

namespace gl {

class AppIconButton;
class AppListTile;
class ColorSchemePreview;

struct LibraryRow {
    QString id;
    QString name;
    // Colour-scheme rows show the scheme's colours before their menu.
    std::optional<EffectColorScheme> scheme;
};

struct LibraryListConfig {
    QString title;
    int width = 200;
    std::function<void()> onCreate;
    // Without it the header has no upload button.
    std::function<void()> onImport;
    std::function<void(int index)> onSelect;
    // The entries of a row's three-dot menu.
    std::function<QList<AppPulldownButtonItem>(int index)> menuItems;
};

class LibraryListPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 40;
    // In a narrow row a colour scheme's colours drop off from the end before its name is left
    // less than this.
    static constexpr int kNameRoom = 80;

    explicit LibraryListPanel(LibraryListConfig config, QWidget *parent = nullptr);

    void setRows(std::vector<LibraryRow> rows);
    const std::vector<LibraryRow> &rows() const { return rows_; }
    int rowCount() const { return int(rows_.size()); }
    void setSelectedId(std::optional<QString> id);
    std::optional<QString> selectedId() const { return selectedId_; }

    // The row's tile, scrolled into view first.
    AppListTile *rowTile(int index);
    AppPulldownButton *rowMenu(int index);
    // How many row widgets exist now (the rows in view).
    int builtRowCount() const { return int(tiles_.size()); }
    AppIconButton *addButton() const { return add_; }
    AppIconButton *importButton() const { return import_; }
    QScrollArea *scrollArea() const { return scroll_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Built {
        AppListTile *tile;
        AppPulldownButton *menu;
        ColorSchemePreview *preview = nullptr; // colour-scheme rows
    };
    void placeRows();
    void dropRows();
    Built buildRow(int index);

    LibraryListConfig config_;
    std::vector<LibraryRow> rows_;
    std::optional<QString> selectedId_;
    std::map<int, Built> tiles_;
    AppIconButton *add_;
    AppIconButton *import_ = nullptr;
    QScrollArea *scroll_;
    QWidget *canvas_;
};

} // namespace gl
