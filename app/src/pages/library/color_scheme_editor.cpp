/*
 * Shows one colour scheme as a row of controls per role and feeds each colour a row reports into
 * the core as a new working copy. The core's changed() signal then leads to redraw(), which writes
 * the title, the row colours and the button actions back from that copy, so edits, undo and a
 * rename reach the screen by one path. A successful store hands the stored record to
 * config_.onSaved.
 */
#include "pages/library/color_scheme_editor.h"

#include "core/async.h"
#include "data/effect_color.h"
#include "l10n/app_localizations.h"
#include "theme/app_layouts.h"
#include "widgets/color_controls.h"
#include "theme/app_theme.h"
#include "widgets/app_kit.h"
#include "widgets/plain_label.h"
#include "widgets/effect_color_editor.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace gl {

namespace {

// A plain black area (the editors' preview side; here it only holds the colour panels).
class BlackArea : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
    }
};

} // namespace

// core_ is built from config_ because the parameter has already been moved from; this needs
// config_ to stay declared before core_ in the class.
ColorSchemeEditor::ColorSchemeEditor(ColorSchemeEditorConfig config, QWidget *parent)
    : QWidget(parent), config_(std::move(config)), core_(this, config_.colorScheme) {
    setObjectName(QStringLiteral("ColorSchemeEditor"));
    const AppLocalizations &texts = AppLocalizations::current();
    auto *row = rowLayout(this, 0);

    previewArea_ = new BlackArea(this);
    previewArea_->setObjectName(QStringLiteral("colorSchemePreviewArea"));
    // BlackArea handles no mouse events itself, so its clicks are watched through eventFilter().
    previewArea_->installEventFilter(this);
    row->addWidget(previewArea_, 1);

    auto *pane = new SideColumn(kColumnWidth, this);
    paintBlack(pane);
    auto *column = columnLayout(pane, 8, {8, 8, 8, 8});

    const auto head = addEditorTitleRow(column, new QHBoxLayout, pane, QStringLiteral("colorSchemeEditorTitle"),
                                        TextStyle::titleMedium);
    title_ = head.title;
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred); // a long name is cut, not widening
    undo_ = head.undo;
    save_ = head.save;

    auto *rowsBox = new QWidget;
    auto *rows = columnLayout(rowsBox);
    for (const auto &[role, color] : EffectColorSchemeHelper::colors(core_.workingCopy())) {
        if (role == ColorRole::custom) continue; // never shown; passes through every edit
        auto *line = new QHBoxLayout;
        line->addWidget(new PlainLabel(ColorRoleLocaliztion::displayName(role, texts)), 1);
        // Before C++20 a lambda cannot capture a structured binding, so the role needs a named
        // copy.
        const ColorRole shownRole = role;
        auto *editor = new RgbColorEditor(
            color, [this, shownRole](const RgbColor &c) { updateColorRole(shownRole, c); }, &panels_, previewArea_);
        editor->setObjectName(QStringLiteral("colorRoleEditor"));
        line->addWidget(editor);
        rows->addLayout(line);
        rows_[role] = editor;
    }
    column->addWidget(new FloatingContainer(rowsBox, std::nullopt, QMargins(8, 4, 8, 4), QMargins()));
    column->addStretch(1);
    row->addWidget(pane);

    connect(&core_, &EditorCoreBase::changed, this, &ColorSchemeEditor::redraw);
    connect(&core_, &EditorCoreBase::saved, this, [this] {
        if (config_.onSaved) config_.onSaved(core_.storedRecord());
    });
    redraw();
}

void ColorSchemeEditor::setConfig(ColorSchemeEditorConfig config) {
    config_ = std::move(config);
    core_.setRecord(config_.colorScheme);
    // setRecord() ignores a record whose id and name it already has and then emits no changed(),
    // so the redraw is asked for directly.
    redraw();
}

void ColorSchemeEditor::updateColorRole(ColorRole role, const RgbColor &color) {
    const EffectColorScheme &working = core_.workingCopy();
    // A colour equal to the present one gives an equal scheme, which edit() turns down without
    // adding an undo step.
    core_.edit(working.withRoles(working.roles().with(role, color)));
}

RgbColorEditor *ColorSchemeEditor::roleEditor(ColorRole role) const {
    auto it = rows_.find(role);
    return it == rows_.end() ? nullptr : it->second;
}

bool ColorSchemeEditor::eventFilter(QObject *watched, QEvent *event) {
    if (watched == previewArea_ && event->type() == QEvent::MouseButtonRelease) panels_.hide();
    return QWidget::eventFilter(watched, event);
}

void ColorSchemeEditor::redraw() {
    const EffectColorScheme &working = core_.workingCopy();
    title_->setFullText(working.name());
    // A role without a row, such as custom, gives a null editor here and is skipped.
    for (const auto &[role, color] : EffectColorSchemeHelper::colors(working))
        if (RgbColorEditor *editor = roleEditor(role)) editor->setColor(color);
    // A colour a row still holds back becomes the last step first: Undo takes it back, Save keeps it.
    undo_->setOnPressed(core_.canUndo() ? Action([this] {
        flushColorEditors(this);
        core_.undo();
    })
                                        : Action{});
    save_->setOnPressed(core_.hasUnsavedChanges() ? Action([this] {
        // The flush has to come before save(), which takes its copy of the working scheme as soon
        // as it starts; a colour reported after that would not be in the store.
        flushColorEditors(this);
        detach(core_.save(), QStringLiteral("save colour scheme"));
    })
                                                  : Action{});
}

} // namespace gl
