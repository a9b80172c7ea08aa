// The MIDI tab of the Settings page: the ports the engine uses, with the add-ports
// dialog and a way to stop using each, beside the bindings of the selected port. The
// engine carries the bindings out; the scene list makes them (add-binding dialog).
#pragma once

#include "core/latest_request.h"
#include "engine/api/midi.h"
#include "engine/api/scene.h"
#include "widgets/split_view.h"

#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

class QVBoxLayout;

namespace gl {

class AppIconButton;
class AppListTile;
class AppPulldownButton;

// The ports in use: a header with the add button, one selectable row per port with its
// "Delete" entry.
class MidiPortList : public QWidget {
    Q_OBJECT
public:
    struct Config {
        std::function<void(const MidiPortId &)> onSelect;
        std::function<void(const MidiPortId &)> onDelete;
        std::function<void()> onAdd;
        std::optional<MidiPortId> selectedPort;
        std::vector<MidiPortId> ports;
    };
    explicit MidiPortList(Config config, QWidget *parent = nullptr);
    void setConfig(Config config);

    AppIconButton *addButton() const { return add_; }
    int rowCount() const { return static_cast<int>(rows_.size()); }
    AppListTile *row(int index) const { return rows_.at(index).tile; }
    AppPulldownButton *menu(int index) const { return rows_.at(index).menu; }

private:
    struct Row {
        AppListTile *tile;
        AppPulldownButton *menu;
    };
    void rebuildRows();

    Config config_;
    AppIconButton *add_;
    QVBoxLayout *rowsLayout_;
    std::vector<Row> rows_;
};

// The bindings given: "Channel c Note n", "Scene <name>" and a "Remove" entry each. The
// scene names are read once, when the pane is made.
class MidiPortBindings : public QWidget {
    Q_OBJECT
public:
    MidiPortBindings(std::vector<MidiBinding> bindings, std::function<void(const MidiBinding &)> onRemove,
                     QWidget *parent = nullptr);
    void setBindings(std::vector<MidiBinding> bindings);

    static QString eventText(const MidiBinding &binding);
    QString actionText(const MidiBinding &binding) const;

    int rowCount() const { return static_cast<int>(rows_.size()); }
    QString rowEventText(int index) const;
    QString rowActionText(int index) const;
    AppPulldownButton *menu(int index) const { return rows_.at(index).menu; }
    bool scenesLoaded() const { return scenesLoaded_; }

private:
    struct Row {
        QWidget *widget;
        AppPulldownButton *menu;
        QString event, action;
    };
    QCoro::Task<void> loadScenes();
    void rebuildRows();

    std::vector<MidiBinding> bindings_;
    std::function<void(const MidiBinding &)> onRemove_;
    std::unordered_map<int64_t, SceneItem> scenes_;
    bool scenesLoaded_ = false;
    QVBoxLayout *rowsLayout_;
    std::vector<Row> rows_;
};

class MidiPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAreaWidth = 200;
    static constexpr int kAreaMinWidth = 150;

    explicit MidiPage(QWidget *parent = nullptr);

    const std::vector<MidiPortId> &ports() const { return ports_; }
    const std::vector<MidiBinding> &bindings() const { return bindings_; }
    const std::optional<MidiPortId> &selectedPort() const { return selectedPort_; }
    // The bindings of the selected port, in stored order.
    std::vector<MidiBinding> filteredBindings() const;

    SplitView *splitView() const { return split_; }
    MidiPortList *portList() const { return portList_; }
    MidiPortBindings *portBindings() const { return portBindings_; }

    QCoro::Task<void> refreshPorts();
    QCoro::Task<void> refreshBindings();
    void selectMidiPort(const MidiPortId &port);
    // Opens the add-ports dialog; the ports chosen there are connected in the user's order.
    void addMidiPorts();
    QCoro::Task<void> connectPorts(std::vector<MidiPortId> ports);
    QCoro::Task<void> deleteMidiPort(MidiPortId port);
    QCoro::Task<void> deleteBinding(MidiBinding binding);

signals:
    // After the ports chosen in the dialog were connected (or failed) and re-read.
    void portsAdded();

private:
    void rebuild();

    std::optional<MidiPortId> selectedPort_;
    std::vector<MidiPortId> ports_;
    std::vector<MidiBinding> bindings_;
    LatestRequest portReads_;
    LatestRequest bindingReads_;

    SplitView *split_;
    MidiPortList *portList_;
    MidiPortBindings *portBindings_;
};

} // namespace gl
