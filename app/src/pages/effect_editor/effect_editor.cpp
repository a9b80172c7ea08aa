/*
 * Builds the effect page around one working copy of the effect. Source, runtime and parameter
 * edits go through apply, which hands the core a whole new Effect and then tells the owner; the
 * core's changed signal leads to redraw, which brings the controls and the preview in line. Typing
 * takes a longer way: it waits in the code pane until a report reaches updateEffectSource, so
 * saving, undoing and leaving the page flush it first. Errors from the preview and from the
 * engine's stream meet in showEffectError, which sets the line marks and the error pane.
 */
#include "pages/effect_editor/effect_editor.h"

#include "data/app_nav.h"
#include "core/services.h"
#include "data/license_registry.h"
#include "l10n/app_localizations.h"
#include "pages/effect_editor/effect_parameters_section.h"
#include "theme/app_layouts.h"
#include "theme/app_theme.h"
#include "pages/effect_editor/add_parameter_dialog.h"
#include "widgets/app_dropdown.h"
#include "widgets/app_kit.h"
#include "widgets/app_markdown.h"
#include "widgets/app_tabs.h"
#include "pages/effect_editor/code_editor.h"
#include "widgets/plain_label.h"
#include "widgets/effect_color_editor.h"
#include "widgets/preview_fixture.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

namespace gl {

// The base class stores the working copy as it stands, so the hook runs before the call; the
// constructor sets it to flushCode, and text typed just before a store is then part of the copy.
QCoro::Task<bool> EffectEditorCore::storeWorkingCopy() {
    if (beforeStore) beforeStore();
    return EditorCore<Effect>::storeWorkingCopy();
}

// The guard while the code pane holds typing it has not reported and the effect is
// otherwise clean: the report goes first, then the question if it made an edit.
struct EffectEditor::PendingCodeGuard {
    QPointer<EffectEditor> editor;
    QCoro::Task<std::optional<bool>> operator()() const { return answerPendingGuard(editor); }
};

// Static, with its own copy of the pointer, because the flush can end in clearPendingGuard, which
// removes the very guard that made this call. The pointer is tested again since the report also
// runs the owner's onChanged. True means there is nothing to ask about.
QCoro::Task<std::optional<bool>> EffectEditor::answerPendingGuard(QPointer<EffectEditor> editor) {
    if (!editor) co_return true;
    editor->flushCode();
    if (!editor || !editor->core_.hasUnsavedChanges()) co_return true;
    co_return co_await editor->core_.saveChangesDialog();
}

// core_ reads config_.effect because the parameter has been moved from by then; this relies on
// config_ being declared before core_.
EffectEditor::EffectEditor(EffectEditorConfig config, QWidget *parent)
    : QWidget(parent), config_(std::move(config)), core_(this, config_.effect) {
    setObjectName(QStringLiteral("EffectEditor"));
    const AppLocalizations &texts = AppLocalizations::current();
    core_.beforeStore = [this] { flushCode(); };
    errorLines_ = new CodeErrorLines(this);
    tabs_ = new TabController(3, this);

    auto *row = rowLayout(this, 8);

    // Left: preview, tabs, error pane, resizable; the area the colour panels stay inside.
    split_ = new QSplitter(Qt::Vertical, this);
    split_->setChildrenCollapsible(false);
    split_->setHandleWidth(6);
    auto *previewArea = new QWidget(split_);
    paintBlack(previewArea);
    auto *previewLayout = columnLayout(previewArea);
    PreviewFixtureConfig previewConfig;
    previewConfig.effect = core_.workingCopy();
    // The scheme the Data pane documents: effects that use its colours show them.
    previewConfig.colorScheme = config_.previewScheme;
    previewConfig.lightSize = 20;
    previewConfig.onError = [this](const EffectError_CompileError &error) { showEffectError(EffectError(error)); };
    // Remembers what the preview was made with, so the first redraw finds effect and scheme equal
    // and does not configure it a second time.
    previewed_ = core_.workingCopy();
    preview_ = new PreviewFixture(previewConfig, previewArea);
    previewLayout->addWidget(preview_, 0, Qt::AlignVCenter);
    previewArea->setMinimumHeight(20);

    auto *tabsArea = new QWidget(split_);
    auto *tabsLayout = columnLayout(tabsArea, 0);
    tabBar_ = new AppTabBar(
        {texts.effectEditorCodeTab(), texts.effectEditorDataTab(), texts.effectEditorBuiltinFunctionsTab()}, tabs_,
        false, tabsArea);
    tabsLayout->addWidget(tabBar_);
    CodeEditorOptions codeOptions;
    codeOptions.errorLines = errorLines_;
    codeOptions.onChanged = [this](const QString &text) { updateEffectSource(text); };
    codeOptions.onSave = [this] {
        // Ctrl+S saves only with something to save, after the typing not reported yet.
        flushCode();
        if (core_.hasUnsavedChanges()) saveEffect();
    };
    code_ = new CodeEditor(codeOptions);
    // The flush reports this text at once, and updateEffectSource drops it as equal to the working
    // copy. The signal is connected after that because codePendingChanged calls redraw, which uses
    // the title, buttons and parameter section made further down.
    code_->setText(core_.workingCopy().source());
    code_->flushPendingReport();
    connect(code_, &CodeEditor::reportPendingChanged, this, &EffectEditor::codePendingChanged);
    CodeEditorOptions readOnly;
    readOnly.readOnly = true;
    readOnly.showIndicators = false;
    readOnly.showCaretWhenReadOnly = false;
    data_ = new CodeEditor(readOnly);
    builtins_ = new AppMarkdown();
    auto *view = new AppTabBarView({}, {code_, data_, builtins_}, tabs_, tabsArea);
    tabsLayout->addWidget(view, 1);
    tabsArea->setMinimumHeight(100);

    errorPane_ = new CodeEditor(readOnly, split_);
    errorPane_->setMinimumHeight(50);
    // This order fixes the indices: preview 0, tabs 1, errors 2. The stretch factor for index 1
    // and the three sizes depend on it.
    split_->addWidget(previewArea);
    split_->addWidget(tabsArea);
    split_->addWidget(errorPane_);
    split_->setStretchFactor(1, 1);
    split_->setSizes({kPreviewHeight, 600, kErrorPaneHeight});
    // In a small window the column keeps its controls whole and the code area gives way.
    split_->setMinimumWidth(1);
    row->addWidget(split_, 1);

    // Right: the edit column.
    auto *column = new SideColumn(kColumnWidth, this);
    auto *columnBox = columnLayout(column, 8);
    const auto head = addEditorTitleRow(columnBox, new QHBoxLayout, column, QStringLiteral("effectEditorTitle"),
                                        TextStyle::headlineSmall, [this] { undo(); }, [this] { saveEffect(); });
    title_ = head.title;
    undo_ = head.undo;
    save_ = head.save;

    auto *runtimeBox = new QWidget;
    auto *runtimeLayout = columnLayout(runtimeBox);
    runtimeLayout->addWidget(headline(texts.effectEditorRuntime(), runtimeBox));
    AppDropDownOptions fill;
    fill.expand = true;
    runtime_ = new AppDropDown({{texts.effectEditorWgsl(), int(EffectRuntime::wgsl), {}, {}},
                                {texts.effectEditorJavascript(), int(EffectRuntime::javascript), {}, {}}},
                               int(core_.workingCopy().runtime()),
                               [this](const QVariant &value) {
                                   updateEffectRuntime(static_cast<EffectRuntime>(value.toInt()));
                               },
                               fill, runtimeBox);
    runtimeLayout->addWidget(runtime_);
    columnBox->addWidget(new FloatingContainer(runtimeBox, std::nullopt, QMargins(12, 12, 12, 12)));

    EffectParametersActions actions;
    actions.onAdd = [this] { addParameter(); };
    // The list is copied, changed and put into a new Effect. The index comes from a row, so it is
    // checked against the list as it is now.
    actions.onChange = [this](size_t i, const EffectParameter &p) {
        std::vector<EffectParameter> list = core_.workingCopy().parameters().toVector();
        if (i >= list.size()) return;
        list[i] = p;
        apply(core_.workingCopy().withParameters(ReadOnlyList<EffectParameter>(std::move(list))));
    };
    actions.onRemove = [this](size_t i) {
        // The rows are kept by position: a colour still held back lands on its own parameter first.
        flushColorEditors(parameters_);
        // Read after the flush, which may itself have replaced the parameters; a copy taken
        // earlier would bring the old colour back.
        std::vector<EffectParameter> list = core_.workingCopy().parameters().toVector();
        if (i >= list.size()) return;
        list.erase(list.begin() + std::ptrdiff_t(i));
        apply(core_.workingCopy().withParameters(ReadOnlyList<EffectParameter>(std::move(list))));
    };
    actions.onReorder = [this](size_t from, size_t to) {
        flushColorEditors(parameters_);
        apply(core_.workingCopy().withParameters(
            ReadOnlyList<EffectParameter>(reorderedParameters(core_.workingCopy().parameters(), from, to))));
    };
    parameters_ = new EffectParametersSection(config_.previewScheme, split_, std::move(actions));
    columnBox->addWidget(new FloatingContainer(parameters_, std::nullopt, QMargins(12, 12, 12, 12)), 1);
    row->addWidget(column);

    connect(&core_, &EditorCoreBase::changed, this, &EffectEditor::redraw);
    showDocumentation();
    redraw();

    // The engine's reports about running effects; only this effect's are shown.
    errorSubscription_ = createEffectErrorStream().listen(
        this, [this](const EffectError &error) { showEffectError(error); },
        // The stream's own failure is not shown.
        [](std::exception_ptr) {});

    // With this as context object the call is dropped if the editor is destroyed first. The catch
    // keeps an exception from escaping into Qt's event loop, which does not support that.
    QTimer::singleShot(0, this, [this] {
        try {
            builtins_->setData(AssetBundle::instance().loadString(QStringLiteral("data/js_docs.md")));
        } catch (...) {
            // Without the asset the pane stays empty.
        }
    });
}

// Child widgets are deleted later, in the QWidget destructor, when this class's members are
// already gone. clearPendingGuard has to run here too: it compares the guard's QPointer with this,
// and that pointer becomes null further down the destruction.
EffectEditor::~EffectEditor() {
    errorSubscription_.cancel();
    clearPendingGuard();
    // The panes go after the members they report to.
    disconnect(code_, nullptr, this, nullptr);
}

QString EffectEditor::title() const { return title_->text(); }

// Comparing the id before and after shows whether the core opened another effect. With the same id
// the code pane and the error marks are left alone.
void EffectEditor::setConfig(EffectEditorConfig config) {
    const QString before = core_.workingCopy().id();
    config_ = std::move(config);
    core_.setRecord(config_.effect);
    if (core_.workingCopy().id() != before) showOpenedEffect();
    redraw();
}

// The core already holds the new effect, so the pane's text is replaced before the flush: the
// report then carries the new source and counts as no edit. Flushing first would write the former
// effect's typing into the new one.
void EffectEditor::showOpenedEffect() {
    clearPendingGuard();
    code_->setText(core_.workingCopy().source());
    code_->flushPendingReport();
    clearErrors();
    showDocumentation();
}

void EffectEditor::clearErrors() {
    errorLines_->clear();
    errorPane_->setText(QString());
}

// When edit answers false, neither the documentation nor the owner is touched. The owner is given
// the core's working copy, not the argument.
void EffectEditor::apply(const Effect &next) {
    if (!core_.edit(next)) return;
    showDocumentation();
    if (config_.onChanged) config_.onChanged(core_.workingCopy());
}

void EffectEditor::updateEffectSource(const QString &text) {
    // A report of the text the page put there, or typing undone within the delay, is no edit.
    if (text == core_.workingCopy().source()) return;
    // The old marks' line numbers need not fit the new text. They go before the edit, because its
    // redraw can configure the preview, whose new errors must not be wiped.
    clearErrors();
    apply(core_.workingCopy().withSource(text));
}

void EffectEditor::updateEffectRuntime(EffectRuntime runtime) {
    apply(core_.workingCopy().withRuntime(runtime));
}

void EffectEditor::showDocumentation() {
    QString text;
    try {
        text = config_.dataDocumentation ? config_.dataDocumentation(core_.workingCopy(), config_.previewScheme)
                                         : core_.workingCopy().getDataDocumentation(config_.previewScheme);
    } catch (const EngineBridgeError &error) {
        // The Data tab says why; editing goes on.
        text = AppLocalizations::current().effectEditorDataFailed(error.message());
    }
    data_->setText(text);
}

bool EffectEditor::flushCode() { return code_->flushPendingReport(); }

// Both flushes come before the test: pending typing or a held-back colour may be the one change
// there is, and it counts as unsaved only once it has become an edit.
void EffectEditor::saveEffect() {
    flushCode();
    flushColorEditors(parameters_);
    if (!core_.hasUnsavedChanges()) return;
    detach(core_.save(), QStringLiteral("saving the effect"));
}

void EffectEditor::undo() {
    // A colour held back becomes the last step first, so Undo takes it back.
    flushColorEditors(parameters_);
    if (!core_.canUndo()) return;
    // Typing not reported yet is dropped with the copy it belonged to.
    code_->flushPendingReport();
    core_.undo();
    // redraw does not write to the code pane, so the older source has to be put there here.
    code_->setText(core_.workingCopy().source());
    code_->flushPendingReport(); // equal to the working copy: no edit
    clearErrors();
    showDocumentation();
}

// The names are taken when the dialog opens, but the list is read again when it answers, so edits
// made in between are kept.
void EffectEditor::addParameter() {
    QStringList names;
    for (const EffectParameter &p : core_.workingCopy().parameters()) names << p.name();
    QPointer<EffectEditor> self(this);
    showAddParameterDialog(this, names, [self](const EffectParameter &parameter) {
        if (!self) return;
        std::vector<EffectParameter> list = self->core_.workingCopy().parameters().toVector();
        list.push_back(parameter);
        self->apply(self->core_.workingCopy().withParameters(ReadOnlyList<EffectParameter>(std::move(list))));
    });
}

void EffectEditor::showEffectError(const EffectError &error) {
    // The stream carries every running effect's errors: only this effect's are shown.
    if (error.effectId() != core_.workingCopy().id()) return;
    auto marks = [](const QString &message, const ReadOnlyList<int32_t> &lines) {
        CodeErrorLines::Map map;
        for (int32_t line : lines) map[int(line)] = message;
        return map;
    };
    // An error without lines replaces the older marks with none. A compile error then leaves the
    // pane's text as it was, while a runtime error is written there regardless. There is no final
    // else, so an error kind not named here compiles and shows nothing.
    std::visit(
        [&](const auto &e) {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, EffectError_CompileError>) {
                errorLines_->setErrors(marks(e.message, e.lineNumbers));
                if (!e.lineNumbers.empty()) errorPane_->setText(e.message);
            } else if constexpr (std::is_same_v<T, EffectError_RuntimeError>) {
                errorLines_->setErrors(marks(e.message, e.lineNumbers));
                errorPane_->setText(e.message);
            } else if constexpr (std::is_same_v<T, EffectError_RuntimeExceeded>) {
                errorLines_->clear();
                errorPane_->setText(AppLocalizations::current().effectEditorRuntimeExceeded());
            }
        },
        error.value());
}

void EffectEditor::codePendingChanged(bool pending) {
    if (pending) {
        // Typing that has not become an edit yet must still be asked about before leaving.
        if (!core_.isGuardSet()) {
            if (auto *nav = lookupService<AppNavigation>(this)) {
                nav->onNavigationRequest = PendingCodeGuard{this};
                pendingNav_ = nav;
            }
        }
    } else {
        clearPendingGuard();
    }
    // Save is enabled by pending typing as well as by unsaved changes, so it has to be set again
    // both when typing starts to wait and when it is reported.
    redraw();
}

// Another guard may have taken the request slot since. target gives null for a guard of another
// type, and the editor test spares that of another EffectEditor, so just this editor's own is
// removed.
void EffectEditor::clearPendingGuard() {
    if (!pendingNav_) return;
    const PendingCodeGuard *guard = pendingNav_->onNavigationRequest.target<PendingCodeGuard>();
    if (guard && guard->editor == this) pendingNav_->clearNavigationRequest();
    pendingNav_ = nullptr;
}

void EffectEditor::redraw() {
    const Effect &effect = core_.workingCopy();
    title_->setFullText(effect.name());
    undo_->setEnabled(core_.canUndo());
    save_->setEnabled(core_.hasUnsavedChanges() || code_->isReportPending());
    if (runtime_->value() != QVariant(int(effect.runtime()))) runtime_->setValue(int(effect.runtime()));
    parameters_->setParameters(config_.previewScheme, effect.parameters());
    const std::optional<EffectColorScheme> &shownScheme = preview_->config().colorScheme;
    const bool schemeChanged = !shownScheme || !(*shownScheme == config_.previewScheme);
    if (!previewed_ || !(*previewed_ == effect) || schemeChanged) {
        previewed_ = effect;
        // Copying the present config keeps the light size and onError set in the constructor.
        // shownScheme refers into the preview's config, so it must not be used after setConfig.
        PreviewFixtureConfig previewConfig = preview_->config();
        previewConfig.effect = effect;
        previewConfig.colorScheme = config_.previewScheme;
        preview_->setConfig(previewConfig);
    }
}

} // namespace gl
