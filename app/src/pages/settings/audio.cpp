/*
 * Shows the audio input page: a drop-down of devices and, for the device in use, one row per
 * channel with a switch, a name and a level meter. The device list and the active device are read
 * separately, and each answer ends in redraw, which refills the drop-down and the channel rows
 * from audioDevices_ and activeDevice_. A choice or a switch goes to the engine first and reaches
 * the page only once the engine has accepted it. Levels take their own path, from the stream
 * through onLevels straight to the meters.
 */
#include "pages/settings/audio.h"

#include "core/async.h"
#include "data/name_order.h"
#include "engine/engine_errors.h"
#include "l10n/app_localizations.h"
#include "theme/app_layouts.h"
#include "widgets/app_dialog.h"
#include "widgets/app_dropdown.h"
#include "widgets/app_kit.h"
#include "widgets/plain_label.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace gl {

ChannelMeter::ChannelMeter(double width, double level, QColor color, QWidget *parent)
    : QWidget(parent), level_(level), color_(std::move(color)) {
    setFixedSize(static_cast<int>(std::lround(width)), kHeight);
    // Opaque: a new level repaints the bar alone, never the row behind it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ChannelMeter::setLevel(double level) { repaintOnChange(this, level_, level); }

void ChannelMeter::paintEvent(QPaintEvent *) {
    QPainter p(this);
    // The widget is declared opaque, so Qt does not clear it first: the whole area has to be
    // painted here before the bar.
    p.fillRect(rect(), Qt::black);
    // The level is a percentage: 75 on a meter 200 wide fills 150, and a value above 100 fills the
    // full width.
    const double share = std::clamp(level_ / 100.0, 0.0, 1.0);
    p.fillRect(QRectF(0, 0, width() * share, height()), color_);
}

ChannelLevels::ChannelLevels(std::optional<AudioConfig> audioConfig, ChannelEnabledFn onChannelEnabled,
                             std::optional<EngineStream<AudioLevels>> levels, QWidget *parent)
    : QWidget(parent), audioConfig_(std::move(audioConfig)), onChannelEnabled_(std::move(onChannelEnabled)) {
    auto *layout = columnLayout(this);
    const ScrollingColumn rows = scrollingColumn(nullptr, 4);
    rowsLayout_ = rows.column;
    layout->addWidget(rows.scroll);
    // The rows exist before the subscription starts, so the first levels find their meters.
    rebuildRows();
    if (levels) subscribe(std::move(*levels));
}

void ChannelLevels::subscribe(EngineStream<AudioLevels> levels) {
    levelsSubscription_ = levels.listen(
        this, [this](const AudioLevels &item) { onLevels(item); },
        // The stream ends with its error; the meters keep the last levels.
        [](std::exception_ptr) {});
}

ChannelLevels::~ChannelLevels() { levelsSubscription_.cancel(); }

// Rebuilds all rows but keeps levels_, so the new meters start at the last levels received instead
// of dropping to empty.
void ChannelLevels::setAudioConfig(std::optional<AudioConfig> audioConfig) {
    audioConfig_ = std::move(audioConfig);
    rebuildRows();
}

// Maps -60 to 0 onto 0 to 100. A level of -15 gives (1 - 0.25) * 100 = 75; +6 gives 110 and is cut
// to 100; anything under -60 gives 0. An index without a level gives 0 too.
double ChannelLevels::channelMeterLevel(const std::vector<ChannelLevel> &levels, int index) {
    if (index < 0 || static_cast<size_t>(index) >= levels.size()) return 0;
    const double level = (1 + levels[static_cast<size_t>(index)].level / 60) * 100;
    // Tested before the clamp, because comparisons with NaN are false and clamp would hand it on.
    if (std::isnan(level)) return 0;
    return std::clamp(level, 0.0, 100.0);
}

// These accessors throw std::out_of_range for a bad index; a negative one becomes a huge size_t
// and is caught the same way.
AppToggle *ChannelLevels::toggle(int index) const { return rows_.at(static_cast<size_t>(index)).toggle; }
ChannelMeter *ChannelLevels::meter(int index) const { return rows_.at(static_cast<size_t>(index)).meter; }
QString ChannelLevels::rowLabel(int index) const { return rows_.at(static_cast<size_t>(index)).label->text(); }

void ChannelLevels::rebuildRows() {
    // The toggle that asked for this may still be on the stack: delete later.
    for (const Row &row : rows_) {
        row.widget->hide();
        row.widget->deleteLater();
    }
    rows_.clear();
    // Without a device the list stays empty, the old rows being gone already.
    if (!audioConfig_) return;
    const std::vector<Channel> &channels = *audioConfig_->channels();
    for (size_t i = 0; i < channels.size(); ++i) {
        const int index = static_cast<int>(i);
        auto *widget = new QWidget;
        auto *row = rowLayout(widget, 12, {0, 2, 0, 2});
        // The switch only reports the wish, with the channel's index from zero; the owner decides
        // what follows.
        auto *toggle = new AppToggle(channels[i].enabled(), [this, index](bool on) {
            if (onChannelEnabled_) onChannelEnabled_(index, on);
        });
        auto *label = new ElidedLabel(QString::number(index) + QStringLiteral(": ") + channels[i].name());
        label->setFixedWidth(kNameWidth);
        auto *meter = new ChannelMeter(kMeterWidth, channelMeterLevel(levels_, index), QColor::fromRgba(kMeterColor));
        row->addWidget(toggle);
        row->addWidget(label);
        row->addWidget(meter);
        row->addStretch(1);
        // Inserted before the last layout item, so channels stay in index order above it.
        rowsLayout_->insertWidget(rowsLayout_->count() - 1, widget);
        rows_.push_back({widget, toggle, label, meter});
    }
}

void ChannelLevels::onLevels(const AudioLevels &item) {
    std::vector<ChannelLevel> next;
    if (item.levels()) {
        next.reserve(item.levels()->size());
        for (float v : *item.levels()) next.push_back({v});
    }
    // The old levels are replaced as a whole; an item without levels leaves the vector empty and
    // sets the meters to 0.
    levels_ = std::move(next);
    // The counts of rows and levels may differ for a while, as when the device changes: with 2
    // levels for 4 rows, rows 2 and 3 show 0, and surplus levels are ignored.
    for (size_t i = 0; i < rows_.size(); ++i) rows_[i].meter->setLevel(channelMeterLevel(levels_, static_cast<int>(i)));
}

Audio::Audio(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Audio"));
    const AppLocalizations &texts = AppLocalizations::of(this);

    auto *column = new QWidget;
    auto *layout = columnLayout(column, 12);

    layout->addWidget(headline(texts.audioHeading()));

    auto *deviceRow = new QHBoxLayout;
    deviceRow->setSpacing(12);
    deviceRow->addWidget(new AppLabel(texts.audioInputDevice()));
    AppDropDownOptions options;
    options.expandLabel = true;
    options.width = kDropDownWidth;
    // Starts without items or value; redraw fills in both when a read answers.
    dropDown_ = new AppDropDown({}, QVariant(), [this](const QVariant &v) { setAudioDevice(v.toString()); }, options);
    deviceRow->addWidget(dropDown_);
    deviceRow->addStretch(1);
    layout->addLayout(deviceRow);

    layout->addWidget(new AppLabel(texts.audioChannels(), AppLabelStyle::bold));

    std::optional<EngineStream<AudioLevels>> levels;
    try {
        levels = createLevelsStream();
    } catch (...) {
        // Like a failing read: the page stands, its meters stay empty.
        printDetachedFailure(QStringLiteral("createLevelsStream"), std::current_exception());
    }
    // Has no device yet, so no rows appear until refreshActiveDevice has its answer.
    channelLevels_ = new ChannelLevels(
        std::nullopt, [this](int index, bool on) { setChannelEnabled(index, on); }, std::move(levels));
    layout->addWidget(channelLevels_, 1);

    auto *outer = columnLayout(this);
    outer->addWidget(new FloatingContainer(column, std::nullopt, QMargins(16, 16, 16, 16)));

    // Both reads start at once; their answers may come in either order.
    detach(loadDeviceList(), QStringLiteral("audioDeviceList"));
    // The reads come last in the constructor because redraw uses dropDown_ and channelLevels_.
    detach(refreshActiveDevice(), QStringLiteral("audioDevice"));
}

std::vector<AudioConfig> Audio::audioDeviceList() const {
    std::vector<AudioConfig> list = audioDevices_;
    // The active device can be known before the list is read, or be absent from it; it is added to
    // the copy so that the drop-down has an item for its current value.
    if (activeDevice_ &&
        std::none_of(list.begin(), list.end(), [&](const AudioConfig &d) { return d.id() == activeDevice_->id(); }))
        list.push_back(*activeDevice_);
    std::stable_sort(list.begin(), list.end(), [](const AudioConfig &a, const AudioConfig &b) {
        return nameThenIdLess(a, b);
    });
    return list;
}

void Audio::setAudioDevice(const QString &id) {
    // Searches the same merged list the drop-down is filled from, so the added active device is
    // found too; an unknown id is ignored.
    const std::vector<AudioConfig> shown = audioDeviceList();
    const auto it = std::find_if(shown.begin(), shown.end(), [&](const AudioConfig &d) { return d.id() == id; });
    if (it == shown.end()) return;
    detach(chooseDevice(*it), QStringLiteral("setAudioDevice"));
}

void Audio::setChannelEnabled(int index, bool enabled) {
    detach(switchChannel(index, enabled), QStringLiteral("setChannelEnabled"));
}

QCoro::Task<void> Audio::loadDeviceList() {
    LifetimeGuard guard(this);
    // The gl:: is needed, since the member of the same name hides the free function.
    std::vector<AudioConfig> devices = co_await gl::audioDeviceList();
    if (!guard) co_return;
    audioDevices_ = std::move(devices);
    redraw();
}

QCoro::Task<void> Audio::refreshActiveDevice() {
    LifetimeGuard guard(this);
    const auto ticket = deviceRequests_.begin();
    AudioConfig device = co_await audioDevice();
    // A later refresh or choice makes this ticket stale. If the user picks B while a read that
    // will answer A is out, the late A must not overwrite B.
    if (!guard || !ticket) co_return;
    activeDevice_ = std::move(device);
    redraw();
}

// Takes the device by value: the list in setAudioDevice that it comes from is destroyed while this
// coroutine still waits.
QCoro::Task<void> Audio::chooseDevice(AudioConfig device) {
    LifetimeGuard guard(this);
    // Taken before the engine is asked, so reads begun earlier lose their claim to set
    // activeDevice_.
    const auto ticket = deviceRequests_.begin();
    try {
        co_await gl::setAudioDevice(device);
    } catch (...) {
        // Gone since the list was read, say: the user is told, the list read again, and the
        // drop-down keeps the device in use.
        if (guard) {
            const AppLocalizations &texts = AppLocalizations::of(this);
            detach(showAppAlertDialog(this, texts.audioDeviceNotChangedText(errorMessage(std::current_exception())),
                                      texts.audioDeviceNotChangedTitle()),
                   QStringLiteral("audio device error"));
            detach(loadDeviceList(), QStringLiteral("audioDeviceList"));
        }
        // Passed on after the alert, so the detached task still ends with the failure.
        throw;
    }
    // With two quick choices only the later one is shown, whichever answer comes first.
    if (!guard || !ticket) co_return;
    activeDevice_ = std::move(device);
    redraw();
}

QCoro::Task<void> Audio::switchChannel(int index, bool enabled) {
    LifetimeGuard guard(this);
    // A failure leaves the coroutine here, without the re-read.
    co_await gl::setChannelEnabled(index, enabled);
    if (!guard) co_return;
    // The switch shows the engine's flag, so it moves only after this re-read.
    co_await refreshActiveDevice();
}

void Audio::redraw() {
    QList<AppDropDownItem> items;
    for (const AudioConfig &d : audioDeviceList()) items.append(AppDropDownItem{d.name(), d.id(), {}, {}});
    // Items go in before the value, so that the value set next has its item in the list.
    dropDown_->setItems(items);
    dropDown_->setValue(activeDevice_ ? QVariant(activeDevice_->id()) : QVariant());
    // Replaces the channel rows, including the switch whose click may have led here.
    channelLevels_->setAudioConfig(activeDevice_);
}

} // namespace gl
