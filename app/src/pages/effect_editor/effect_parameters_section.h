// The parameters box of the effect editor: a heading with the add button over one row
// per parameter; a row is dragged to reorder (its image follows the pointer, a marker
// shows where it lands). Rows are keyed by position:
// after any change the row at position i shows the parameter now at position i.
#pragma once

#include "engine/api/effect_color.h"
#include "engine/api/effect_parameter.h"
#include "engine/api/record_support.h"

#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace gl {

class AppIconButton;
class EffectParameterEditor;

struct EffectParametersActions {
    std::function<void()> onAdd;
    std::function<void(size_t, const EffectParameter &)> onChange;
    std::function<void(size_t)> onRemove;
    // Old position and drop position, counted before the row is taken out.
    std::function<void(size_t, size_t)> onReorder;
};

// The reordered list: with old < new, new is lowered by one; the entry moves there.
std::vector<EffectParameter> reorderedParameters(const ReadOnlyList<EffectParameter> &list, size_t from, size_t to);

class EffectParametersSection : public QWidget {
    Q_OBJECT
public:
    EffectParametersSection(const EffectColorScheme &scheme, QWidget *toolPanelArea, EffectParametersActions actions,
                            QWidget *parent = nullptr);
    void setParameters(const EffectColorScheme &scheme, const ReadOnlyList<EffectParameter> &parameters);

    AppIconButton *addButton() const { return add_; }
    int rowCount() const { return int(rows_.size()); }
    EffectParameterEditor *rowEditor(int i) const;
    QWidget *rowWidget(int i) const;
    QWidget *dropMarker() const { return dropMarker_; }
    QLabel *dragImage() const { return dragImage_; }
    QScrollArea *scrollArea() const { return scroll_; }
    // The drop position of a point in the list's content (rows whose middle lies above it).
    size_t dropPosition(int contentY) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showDropMarker(size_t position);
    void endDrag();

    struct Row {
        QWidget *widget;
        QWidget *handle;
        EffectParameterEditor *editor;
    };

    EffectColorScheme scheme_;
    QPointer<QWidget> area_;
    EffectParametersActions actions_;
    AppIconButton *add_;
    QScrollArea *scroll_;
    QWidget *content_;
    QVBoxLayout *list_;
    std::vector<Row> rows_;
    QWidget *dropMarker_;
    QLabel *dragImage_;
    // The press that may become a drag.
    std::optional<size_t> pressed_;
    QPoint pressPos_;
    bool dragging_ = false;
};

} // namespace gl
