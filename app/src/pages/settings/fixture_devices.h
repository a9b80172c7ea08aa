// The Fixtures tab of the Settings page: the paired fixture devices with their health,
// the selected device's details and segments, and the add-devices dialog.
#pragma once

#include "core/latest_request.h"
#include "data/app_events.h"
#include "engine/api/fixture_device.h"

#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

class QVBoxLayout;

namespace gl {

class FixtureDeviceDetails;

class FixtureDevices : public QWidget {
    Q_OBJECT
public:
    explicit FixtureDevices(QWidget *parent = nullptr);

    const std::vector<FixtureDevice> &devices() const { return devices_; }
    // The selected device: one of devices(), by position.
    std::optional<size_t> selectedIndex() const { return selected_; }
    FixtureDeviceDetails *details() const { return details_; }

    void refresh();
    void selectDevice(size_t index);
    void deleteFixture(const FixtureDevice &device);
    void showAddDialog();

signals:
    void refreshed(); // a device list arrived and is shown

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<void> readDevices();
    void rebuildList();
    void rebuildDetails();

    std::vector<FixtureDevice> devices_;
    std::optional<size_t> selected_;
    LatestRequest reads_;
    AppEventSubscription events_;
    QVBoxLayout *rows_ = nullptr;
    QWidget *rowsBox_ = nullptr;
    QVBoxLayout *detailsArea_ = nullptr;
    QWidget *detailsContent_ = nullptr;
    FixtureDeviceDetails *details_ = nullptr;
};

} // namespace gl
