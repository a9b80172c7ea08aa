// The selected device's pane of the Fixtures tab: its segments (step, split, resize,
// rename, remove), its details and "Refresh Device". Every edit is sent at once; while a
// segment is selected the device lights it (segment edit mode).
#pragma once

#include "core/latest_request.h"
#include "engine/api/fixture_device.h"

#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace gl {

class AppTextBox;

// The segment arithmetic of the pane, on a contiguous segment list.
struct SegmentEdits {
    static bool canDecreaseStart(const std::vector<SegmentDefinition> &s, size_t i, int64_t step);
    static bool canIncreaseStart(const std::vector<SegmentDefinition> &s, size_t i, int64_t step);
    static bool canDecreaseEnd(const std::vector<SegmentDefinition> &s, size_t i, int64_t step);
    static bool canIncreaseEnd(const std::vector<SegmentDefinition> &s, size_t i, int64_t step);
    static bool canSplit(const std::vector<SegmentDefinition> &s, size_t i);
    // Signed steps (−10, −1, +1, +10); the caller checks the can… first.
    static void modifyStart(std::vector<SegmentDefinition> &s, size_t i, int64_t step);
    static void modifyEnd(std::vector<SegmentDefinition> &s, size_t i, int64_t step);
    // The first half keeps the segment's id; the second gets freshId.
    static void split(std::vector<SegmentDefinition> &s, size_t i);
    static QString freshId(const std::vector<SegmentDefinition> &s);
    // Gives the removed range to a neighbour; lightCount closes the last one.
    static void remove(std::vector<SegmentDefinition> &s, size_t i, int64_t lightCount);
};

class FixtureDeviceDetails : public QWidget {
    Q_OBJECT
public:
    // onUpdateFailed: an edit the engine did not store (the page shows it and reads again).
    explicit FixtureDeviceDetails(FixtureDevice device, std::function<void(const QString &)> onUpdateFailed = {},
                                  QWidget *parent = nullptr);
    ~FixtureDeviceDetails() override;

    // The page hands over a record: a different one ends the editing.
    void setDevice(const FixtureDevice &device);
    const FixtureDevice &device() const { return device_; }
    std::optional<size_t> selectedSegment() const { return selected_; }

    // What the buttons do, also for tests.
    QCoro::Task<void> selectSegment(size_t index);
    void modifyStart(int64_t step);
    void modifyEnd(int64_t step);
    void splitSegment();
    void removeSegment(size_t index);
    void setSegmentName(const QString &name);
    QCoro::Task<void> refreshDeviceConfig();

signals:
    void changed(); // redrawn after a stored edit or a new selection

private:
    void edited();
    QCoro::Task<void> updateDevice();
    void clampSelection();
    void rebuild();
    QWidget *buildSegmentList();
    QWidget *buildDetails();
    QWidget *buildSegmentEditor();
    QWidget *stepRow(const QString &label, bool start);

    FixtureDevice device_;
    std::optional<size_t> selected_;
    QString nameText_;
    bool fillingName_ = false;
    std::function<void(const QString &)> onUpdateFailed_;
    LatestRequest selections_;
    QVBoxLayout *layout_ = nullptr;
    QWidget *body_ = nullptr;
    AppTextBox *nameBox_ = nullptr;
};

} // namespace gl
