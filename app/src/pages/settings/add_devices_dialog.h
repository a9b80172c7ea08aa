// The add-devices dialog: a 5-s network search, then pairing and adding the chosen
// devices one at a time, the last chosen first, with retry and skip on a failure.
#pragma once

#include "engine/api/fixture_device.h"
#include "engine/api/fixture_discovery.h"
#include "engine/engine_stream.h"
#include "widgets/app_dialog.h"
#include "widgets/app_kit.h"

#include <QSize>
#include <QTimer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

namespace gl {

// One found device and whether it is chosen.
struct FixtureDeviceItem {
    bool selected = true;
    FixtureResult result;
};

enum class AddFixturesDialogState { selectFixtures, addingFixtures, showError, finished };
QString toString(AddFixturesDialogState state);

class AddFixtureDevicesDialog : public StagedDialog {
    Q_OBJECT
public:
    static constexpr int kDiscoveryMs = 5000;

    explicit AddFixtureDevicesDialog(Action onAdded, QWidget *parent = nullptr);
    ~AddFixtureDevicesDialog() override;

    AddFixturesDialogState state() const { return state_; }
    // The found devices not configured yet, in the order found.
    std::vector<std::shared_ptr<FixtureDeviceItem>> newFixtures() const;
    bool canAdd() const { return canAdd_; }
    int addedCount() const { return addedCount_; }
    QString statusText() const; // the progress, error or count text of the current view
    bool discoveryRunning() const { return discoveryTimer_.isActive(); }

    void setSelected(const std::shared_ptr<FixtureDeviceItem> &item, bool selected);
    void startAddingFixtures();
    void retryAddingFixture();
    void skipAddingFixture();

signals:
    void stateChanged();
    void devicesChanged();

private:
    QCoro::Task<void> refreshDevices();
    void startFixtureDiscovery();
    void stopFixtureDiscovery();
    void updateButtonState();
    QCoro::Task<void> addFixtureDevices();
    void setState(AddFixturesDialogState state);
    void rebuild();

    Action onAdded_;
    std::vector<std::shared_ptr<FixtureDeviceItem>> discovered_;
    std::vector<FixtureDevice> existingDevices_;
    StreamSubscription discoverySubscription_;
    QTimer discoveryTimer_;
    bool discoveryStopped_ = false;
    bool canAdd_ = false;
    AddFixturesDialogState state_ = AddFixturesDialogState::selectFixtures;
    std::vector<std::shared_ptr<FixtureDeviceItem>> queue_;
    int totalChosen_ = 0;
    std::shared_ptr<FixtureDeviceItem> failedItem_;
    QString errorText_;
    int addedCount_ = 0;
    bool looping_ = false;
};

// Completes when the dialog closes; onAdded runs after its "Finish".
QCoro::Task<void> showAddFixtureDevicesDialog(QWidget *context, QSize size, Action onAdded);

} // namespace gl
