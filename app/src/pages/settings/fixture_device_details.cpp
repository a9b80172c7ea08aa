/*
 * Edits the segments of one fixture device and sends each edit to the engine. SegmentEdits does
 * the arithmetic on the list, while FixtureDeviceDetails holds the device, the selected index and
 * the name text and builds its child widgets from them. A step, split or removal is checked,
 * applied and passed to edited(), which redraws and starts updateDevice(). Renaming replaces just
 * the segment list, so typing is not interrupted. The engine calls are coroutines that check the
 * widget still exists before they touch it again.
 */
#include "pages/settings/fixture_device_details.h"

#include "core/async.h"
#include "data/fixture_device.h"
#include "engine/engine_errors.h"
#include "l10n/app_localizations.h"
#include "theme/app_icon.h"
#include "theme/app_layouts.h"
#include "theme/app_theme.h"
#include "widgets/app_kit.h"
#include "widgets/plain_label.h"

#include <QGridLayout>
#include <QRandomGenerator>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace gl {

using Segments = std::vector<SegmentDefinition>;

// The lights come from the previous segment, which must keep at least one; the first segment has
// no neighbour to take from. With 0..10 and 10..20, a step of 1 passes (0 < 9), but a step of 10
// fails (0 < 0).
bool SegmentEdits::canDecreaseStart(const Segments &s, size_t i, int64_t step) {
    return i > 0 && i < s.size() && s[i - 1].start() < s[i].start() - step;
}
// Here the segment itself shrinks and must keep at least one light. For 10..20 a step of 1 gives
// 11 < 20, while a step of 10 gives 20 < 20 and is refused. The first segment's start is fixed.
bool SegmentEdits::canIncreaseStart(const Segments &s, size_t i, int64_t step) {
    return i > 0 && i < s.size() && s[i].start() + step < s[i].end();
}
bool SegmentEdits::canDecreaseEnd(const Segments &s, size_t i, int64_t step) {
    return i + 1 < s.size() && s[i].start() < s[i].end() - step;
}
// The following segment pays for the growth and must keep one light: with 10..20 and 20..30, a
// step of 10 would empty it (30 < 30) and is refused.
bool SegmentEdits::canIncreaseEnd(const Segments &s, size_t i, int64_t step) {
    return i + 1 < s.size() && s[i].end() + step < s[i + 1].end();
}
// Ends are exclusive, so the difference is the number of lights. Two lights split into one and
// one; a single light would leave an empty half.
bool SegmentEdits::canSplit(const Segments &s, size_t i) { return i < s.size() && s[i].end() - s[i].start() > 1; }

// Moves the shared border: the previous segment's end follows, so no gap or overlap appears. Needs
// i > 0, which both start checks ensure.
void SegmentEdits::modifyStart(Segments &s, size_t i, int64_t step) {
    s[i].setStart(s[i].start() + step);
    s[i - 1].setEnd(s[i].start());
}

// The counterpart for the border with the next segment. Needs i + 1 to be a valid index, which
// both end checks ensure.
void SegmentEdits::modifyEnd(Segments &s, size_t i, int64_t step) {
    s[i].setEnd(s[i].end() + step);
    s[i + 1].setStart(s[i].end());
}

// Formats a random 32-bit number as eight hex digits, zero-padded (255 becomes 000000ff), and
// draws again if the list already holds it. The id is therefore unique within this list only.
QString SegmentEdits::freshId(const Segments &s) {
    for (;;) {
        const QString id = QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        if (std::none_of(s.begin(), s.end(), [&](const SegmentDefinition &d) { return d.id() == id; })) return id;
    }
}

// The half is rounded down, so the second part gets the odd light: 10..15 becomes 10..12 and
// 12..15. The first part is shortened last, since the new segment still needs the old end.
void SegmentEdits::split(Segments &s, size_t i) {
    const int64_t half = (s[i].end() - s[i].start()) / 2;
    // The second half is a new segment: an id of its own, so no scene's fixture moves onto it.
    s.insert(s.begin() + static_cast<std::ptrdiff_t>(i) + 1,
             SegmentDefinition(QString(), s[i].start() + half, s[i].end(), freshId(s)));
    s[i].setEnd(s[i].start() + half);
}

// Closes the gap the segment leaves. From 0..10, 10..20, 20..30, removing the middle one makes the
// old third start at 10; removing the first makes the new front start at 0; removing the last
// stretches the new back to lightCount. A sole segment is kept, as nothing could take over its
// range.
void SegmentEdits::remove(Segments &s, size_t i, int64_t lightCount) {
    if (s.size() < 2 || i >= s.size()) return;
    // Determined before the erase, which changes the size.
    const bool last = i + 1 == s.size();
    s.erase(s.begin() + static_cast<std::ptrdiff_t>(i));
    if (i == 0) s.front().setStart(0);
    else if (last) s.back().setEnd(lightCount);
    else s[i].setStart(s[i - 1].end());
}

FixtureDeviceDetails::FixtureDeviceDetails(FixtureDevice device, std::function<void(const QString &)> onUpdateFailed,
                                           QWidget *parent)
    : QWidget(parent), device_(std::move(device)), onUpdateFailed_(std::move(onUpdateFailed)) {
    setObjectName(QStringLiteral("FixtureDeviceDetails"));
    layout_ = columnLayout(this);
    rebuild();
}

FixtureDeviceDetails::~FixtureDeviceDetails() {
    const FixtureDevice device = device_;
    detach(device.clearSegmentEditMode(), QStringLiteral("end the segment edit mode"));
}

// An equal record changes nothing, so handing over the same device again leaves the selection and
// the name field alone. For a different one, edit mode is ended on the old device before device_
// is replaced.
void FixtureDeviceDetails::setDevice(const FixtureDevice &device) {
    if (device == device_) return;
    const FixtureDevice old = device_;
    detach(old.clearSegmentEditMode(), QStringLiteral("end the segment edit mode"));
    // A selection answer still pending for the old device must not select a segment of the new
    // one.
    selections_.invalidate();
    selected_.reset();
    device_ = device;
    rebuild();
}

// The engine is asked first, and the selection on screen moves only once it has accepted.
QCoro::Task<void> FixtureDeviceDetails::selectSegment(size_t index) {
    LifetimeGuard guard(this);
    // A later selection makes this ticket stale, so with quick clicks a slow early answer cannot
    // override the newer choice.
    auto ticket = selections_.begin();
    const FixtureDevice device = device_;
    try {
        co_await device.setSegmentEditMode(static_cast<int64_t>(index));
    } catch (const EngineCallError &) {
        co_return; // the selection stays as it was
    }
    if (!guard || !ticket) co_return;
    // The list may have become shorter during the await, so the index is checked against its
    // present size.
    if (index >= device_.segments()->size()) co_return;
    // A re-sent mode after a stored edit changes nothing on screen (the name field keeps its focus).
    if (selected_ == index) co_return;
    selected_ = index;
    nameText_ = (*device_.segments())[index].name();
    rebuild();
    emit changed();
}

// Redraws without waiting for the engine, so the buttons and ranges follow the edit at once; a
// failed store is reported later through onUpdateFailed_.
void FixtureDeviceDetails::edited() {
    rebuild();
    detach(updateDevice(), QStringLiteral("store the segments"));
}

// Stores the device, then sends the edit mode again for the selected segment. On failure the
// callback gets the message, and changed is not emitted here.
QCoro::Task<void> FixtureDeviceDetails::updateDevice() {
    LifetimeGuard guard(this);
    const FixtureDevice device = device_;
    try {
        co_await device.update();
    } catch (const EngineCallError &e) {
        if (guard && onUpdateFailed_) onUpdateFailed_(e.message());
        co_return;
    }
    if (!guard) co_return;
    // The pane may have been given another device during the await; the selected index would then
    // belong to that one and is not sent on behalf of this update.
    if (selected_ && device == device_) co_await selectSegment(*selected_);
    // Checked again, because selecting the segment is another await during which the widget may go
    // away.
    if (guard) emit changed();
}

// An index past the end moves to the last segment (3 of a list of 3 becomes 2); an empty list
// clears the selection.
void FixtureDeviceDetails::clampSelection() {
    const size_t n = device_.segments()->size();
    if (selected_ && *selected_ >= n) selected_ = n ? std::optional<size_t>(n - 1) : std::nullopt;
}

// Whether the start or end of segment i may move by the signed step.
static bool canStep(const Segments &s, size_t i, bool start, int64_t step) {
    const int64_t size = step < 0 ? -step : step;
    if (start) return step < 0 ? SegmentEdits::canDecreaseStart(s, i, size) : SegmentEdits::canIncreaseStart(s, i, size);
    return step < 0 ? SegmentEdits::canDecreaseEnd(s, i, size) : SegmentEdits::canIncreaseEnd(s, i, size);
}

void FixtureDeviceDetails::modifyStart(int64_t step) {
    auto &s = *device_.segments();
    if (!selected_ || !canStep(s, *selected_, true, step)) return;
    SegmentEdits::modifyStart(s, *selected_, step);
    edited();
}

void FixtureDeviceDetails::modifyEnd(int64_t step) {
    auto &s = *device_.segments();
    if (!selected_ || !canStep(s, *selected_, false, step)) return;
    SegmentEdits::modifyEnd(s, *selected_, step);
    edited();
}

void FixtureDeviceDetails::splitSegment() {
    auto &s = *device_.segments();
    if (!selected_ || !SegmentEdits::canSplit(s, *selected_)) return;
    SegmentEdits::split(s, *selected_);
    edited();
}

void FixtureDeviceDetails::removeSegment(size_t index) {
    auto &s = *device_.segments();
    if (s.size() < 2 || index >= s.size()) return;
    // Taken before the removal, because afterwards the size no longer tells.
    const bool wasLast = index + 1 == s.size();
    SegmentEdits::remove(s, index, device_.lightCount());
    // The selection keeps naming the same segment; a removed selection goes to the one
    // that took over its range.
    if (selected_) {
        // With four segments and index 2 selected, removing 0 moves the selection to 1. Removing
        // the selected 3 gives 2, the segment that grew to the end. Removing a selected 1 needs no
        // change: index 1 is now the old 2, which took over the range.
        if (wasLast && *selected_ >= index) selected_ = s.size() - 1;
        else if (index < *selected_) selected_ = *selected_ - 1;
    }
    clampSelection();
    // rebuild() fills the name field from nameText_, so it must follow the selection before
    // edited() redraws.
    if (selected_) nameText_ = s[*selected_].name();
    edited();
}

void FixtureDeviceDetails::setSegmentName(const QString &name) {
    if (fillingName_ || !selected_ || *selected_ >= device_.segments()->size()) return;
    (*device_.segments())[*selected_].setName(name);
    nameText_ = name;
    // Only the list changes: the name field keeps its focus and cursor.
    if (auto *list = findChild<QWidget *>(QStringLiteral("segmentList"))) {
        auto *replacement = buildSegmentList();
        // Swaps the new list into the same place of the row layout, next to the details.
        if (auto *box = qobject_cast<QHBoxLayout *>(list->parentWidget()->layout())) box->replaceWidget(list, replacement);
        list->hide();
        list->deleteLater();
    }
    detach(updateDevice(), QStringLiteral("store the segment name"));
}

// Reads the device's configuration again through the engine; a failed read leaves the pane as it
// was. The result is assigned directly rather than through setDevice(), so the selected index
// survives if it still fits.
QCoro::Task<void> FixtureDeviceDetails::refreshDeviceConfig() {
    LifetimeGuard guard(this);
    const FixtureDevice device = device_;
    std::optional<FixtureDevice> fresh;
    try {
        fresh = co_await device.refreshConfig();
    } catch (const EngineCallError &) {
        co_return;
    }
    if (!guard || !fresh) co_return;
    device_ = *fresh;
    clampSelection(); // the device may now have fewer segments
    if (selected_) nameText_ = (*device_.segments())[*selected_].name();
    rebuild();
    emit changed();
}

void FixtureDeviceDetails::rebuild() {
    clampSelection();
    if (body_) {
        // Deletion is deferred because a rebuild often starts from a click on a button inside this
        // very body.
        body_->hide();
        body_->deleteLater();
    }
    // The old name box goes with the old body; buildSegmentEditor() sets the pointer again only
    // when a segment is selected.
    nameBox_ = nullptr;
    body_ = new QWidget(this);
    auto *row = rowLayout(body_);
    row->addWidget(buildSegmentList(), 0, Qt::AlignTop);
    row->addWidget(buildDetails(), 1, Qt::AlignTop);
    // In a small window the details scroll (the Fixtures tab holds them in a scroll area) instead of
    // squeezing their buttons.
    for (AppButton *button : body_->findChildren<AppButton *>()) button->setMinimumWidth(button->sizeHint().width());
    layout_->addWidget(body_);
}

QWidget *FixtureDeviceDetails::buildSegmentList() {
    const AppLocalizations &texts = AppLocalizations::current();
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("segmentList"));
    box->setFixedWidth(200);
    auto *column = columnLayout(box, 0);
    auto *title = headline(texts.fixturesSegments());
    title->setFixedHeight(35);
    title->setContentsMargins(12, 0, 0, 0);
    column->addWidget(title);
    const auto &segments = *device_.segments();
    // The sole remaining segment gets a remove button without an action, matching the limit in
    // removeSegment().
    const bool removable = segments.size() >= 2;
    for (size_t i = 0; i < segments.size(); ++i) {
        AppListTile::Options tile;
        tile.title = segments[i].name().isEmpty() ? texts.fixturesUntitled() : segments[i].name();
        tile.subtitle = SegmentExtra::displayRange(segments[i]);
        tile.selected = selected_ == i;
        tile.cursor = Qt::PointingHandCursor;
        // The index is captured by value. It stays right because the tiles are built anew whenever
        // the segments change.
        tile.onTap = [this, i] { detach(selectSegment(i), QStringLiteral("select a segment")); };
        auto *remove = new AppIconButton(new AppIcon(icons::remove, 20, AppTheme::disabledIconText()),
                                         removable ? Action([this, i] { removeSegment(i); }) : Action());
        remove->setObjectName(QStringLiteral("removeSegment%1").arg(i));
        tile.trailing = remove;
        auto *t = new AppListTile(std::move(tile), box);
        t->setObjectName(QStringLiteral("segment%1").arg(i));
        column->addWidget(t);
    }
    column->addStretch(1);
    return box;
}

QWidget *FixtureDeviceDetails::buildDetails() {
    const AppLocalizations &texts = AppLocalizations::current();
    auto *box = new QWidget;
    auto *column = columnLayout(box, kStyleSpacing, {12, 8, 12, 8});
    auto *grid = new QGridLayout;
    QString ip;
    try {
        ip = device_.networkAddress().ipAddress();
    } catch (const std::exception &) {
        // A failed look-up shows no address.
    }
    const std::pair<QString, QString> rows[] = {
        {texts.fixturesModel(), device_.model()},
        {texts.fixturesLightNoun(2), QString::number(device_.lightCount())},
        {texts.fixturesFps(), QString::number(device_.fps())},
        {texts.fixturesIpAddress(), ip},
    };
    int r = 0;
    for (const auto &[label, value] : rows) {
        auto *l = new AppLabel(label, AppLabelStyle::bold);
        l->setFixedWidth(80);
        grid->addWidget(l, r, 0);
        auto *v = new ElidedLabel(value);
        v->setFont(AppTheme::font(TextStyle::labelMedium));
        v->setObjectName(QStringLiteral("detail%1").arg(r));
        grid->addWidget(v, r++, 1);
    }
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);
    auto *refresh = new AppButton(texts.fixturesRefreshDevice(), [this] {
        detach(refreshDeviceConfig(), QStringLiteral("refresh a device"));
    });
    refresh->setObjectName(QStringLiteral("refreshDevice"));
    column->addWidget(refresh, 0, Qt::AlignLeft);
    // Without a selection the editor is left out; it and stepRow() dereference selected_ without
    // checking.
    if (selected_) column->addWidget(buildSegmentEditor());
    column->addStretch(1);
    return box;
}

// Builds the buttons -10 and -1, the value, then +1 and +10 for one border of the selected
// segment; start tells which border.
QWidget *FixtureDeviceDetails::stepRow(const QString &label, bool start) {
    auto *row = new QWidget;
    auto *h = rowLayout(row);
    auto *l = new AppLabel(label);
    l->setFixedWidth(80);
    h->addWidget(l);
    const auto &s = *device_.segments();
    const size_t i = *selected_;
    auto button = [&](int64_t step) {
        const int64_t size = step < 0 ? -step : step;
        // Reflects the ranges at build time. Each accepted step rebuilds the row, and
        // modifyStart() and modifyEnd() check again before applying.
        const bool enabled = canStep(s, i, start, step);
        auto *b = new AppButton(step > 0 ? QStringLiteral("+%1").arg(step) : QString::number(step),
                                enabled ? Action([this, start, step] { start ? modifyStart(step) : modifyEnd(step); }) : Action());
        // The name uses the magnitude: a start step of -10 is labelled -10 but named startMinus10.
        b->setObjectName(QStringLiteral("%1%2%3").arg(start ? u"start" : u"end", step < 0 ? u"Minus" : u"Plus").arg(size));
        h->addWidget(b);
    };
    button(-10);
    button(-1);
    auto *value = new PlainLabel(start ? SegmentExtra::displayStart(s[i]) : SegmentExtra::displayEnd(s[i]));
    value->setObjectName(start ? QStringLiteral("startValue") : QStringLiteral("endValue"));
    value->setAlignment(Qt::AlignCenter);
    value->setMinimumWidth(48);
    h->addWidget(value);
    button(1);
    button(10);
    h->addStretch(1);
    return row;
}

QWidget *FixtureDeviceDetails::buildSegmentEditor() {
    const AppLocalizations &texts = AppLocalizations::current();
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("segmentEditor"));
    auto *column = columnLayout(box, kStyleSpacing, {0, 12, 0, 0});
    column->addWidget(new AppLabel(texts.fixturesSegment(), AppLabelStyle::bold));
    auto *nameRow = new QHBoxLayout;
    auto *nameLabel = new AppLabel(texts.fixturesName());
    nameLabel->setFixedWidth(80);
    nameRow->addWidget(nameLabel);
    AppTextBoxOptions options;
    options.placeholder = texts.fixturesSegment() + u' ' + texts.fixturesName();
    options.onChanged = [this](const QString &t) { setSegmentName(t); };
    nameBox_ = new AppTextBox(std::move(options));
    nameBox_->setObjectName(QStringLiteral("segmentName"));
    // Filling the box reports its text like typing would: that is not the user's edit.
    fillingName_ = true;
    nameBox_->setText(nameText_);
    fillingName_ = false;
    nameRow->addWidget(nameBox_, 1);
    column->addLayout(nameRow);
    column->addWidget(stepRow(texts.fixturesStart(), true));
    column->addWidget(stepRow(texts.fixturesEnd(), false));
    auto *actions = new QHBoxLayout;
    const auto &s = *device_.segments();
    auto *split = new AppButton(texts.fixturesSplit(), SegmentEdits::canSplit(s, *selected_) ? Action([this] { splitSegment(); }) : Action());
    split->setObjectName(QStringLiteral("splitSegment"));
    // Reads the selection at click time and passes it by value, so removeSegment() can change
    // selected_ while still using its index.
    auto *remove = new AppButton(texts.remove(), s.size() >= 2 ? Action([this] { removeSegment(*selected_); }) : Action());
    remove->setObjectName(QStringLiteral("removeSelectedSegment"));
    actions->addWidget(split);
    actions->addWidget(remove);
    actions->addStretch(1);
    column->addLayout(actions);
    return box;
}

} // namespace gl
