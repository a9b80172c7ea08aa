// The effect editor of the Library's effect tab: a live preview of the working copy,
// the Code / Data / Builtin Functions tabs and the error pane on the left; the name,
// Undo and Save, the runtime and the parameters on the right. The working copy, undo
// list, unsaved flag and guard live in the editor core; the page adds the code pane's
// pending report (flushed before a save and before navigation is answered) and the
// errors the engine reports about this effect.
#pragma once

#include "engine/api/effect.h"
#include "engine/api/effect_color.h"
#include "engine/engine_stream.h"
#include "pages/library/editor_core.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QSplitter;

namespace gl {

class AppButton;
class ElidedLabel;
class AppDropDown;
class AppMarkdown;
class AppNavigation;
class AppTabBar;
class CodeEditor;
class CodeErrorLines;
class EffectParametersSection;
class PreviewFixture;
class TabController;

struct EffectEditorConfig {
    // Colours the previews; made once by the list page and never stored.
    EffectColorScheme previewScheme;
    // The effect as the list page holds it (read from the engine, or as last reported).
    Effect effect;
    // Every new working copy; the page makes it its selected effect.
    std::function<void(const Effect &)> onChanged;
    // The Data tab's text; absent: the engine's Effect::getDataDocumentation (tests force
    // its failure here).
    std::function<QString(const Effect &, const EffectColorScheme &)> dataDocumentation;
};

// The core of the effect editor: a store first takes in what the code pane has not
// reported yet.
class EffectEditorCore : public EditorCore<Effect> {
public:
    using EditorCore::EditorCore;
    std::function<void()> beforeStore;

protected:
    QCoro::Task<bool> storeWorkingCopy() override;
};

class EffectEditor : public QWidget {
    Q_OBJECT
public:
    static constexpr int kColumnWidth = 300;
    static constexpr int kPreviewHeight = 80;
    static constexpr int kErrorPaneHeight = 100;

    explicit EffectEditor(EffectEditorConfig config, QWidget *parent = nullptr);
    ~EffectEditor() override;
    // The page's record handed back: another id opens it, a new name of the same id is
    // taken over (EditorCore::setRecord).
    void setConfig(EffectEditorConfig config);
    const EffectEditorConfig &config() const { return config_; }
    EditorCore<Effect> &core() { return core_; }
    const Effect &workingCopy() const { return core_.workingCopy(); }
    QString title() const;
    ElidedLabel *titleLabel() const { return title_; }

    // The parts, for tests and the screenshots.
    CodeEditor *codePane() const { return code_; }
    CodeEditor *dataPane() const { return data_; }
    CodeEditor *errorPane() const { return errorPane_; }
    AppMarkdown *builtinFunctionsPane() const { return builtins_; }
    CodeErrorLines *errorLines() const { return errorLines_; }
    AppTabBar *tabBar() const { return tabBar_; }
    TabController *tabController() const { return tabs_; }
    AppButton *undoButton() const { return undo_; }
    AppButton *saveButton() const { return save_; }
    AppDropDown *runtimeDropDown() const { return runtime_; }
    EffectParametersSection *parametersSection() const { return parameters_; }
    PreviewFixture *preview() const { return preview_; }
    QSplitter *splitArea() const { return split_; }

    // The editor's actions.
    void saveEffect();
    void undo();
    void addParameter();
    // An error the engine reports (the stream's items and the preview's compile errors).
    void showEffectError(const EffectError &error);
    // Reports what the code pane has not reported yet; false when nothing was pending.
    bool flushCode();

private:
    struct PendingCodeGuard;
    static QCoro::Task<std::optional<bool>> answerPendingGuard(QPointer<EffectEditor> editor);

    void apply(const Effect &next);
    void updateEffectSource(const QString &text);
    void updateEffectRuntime(EffectRuntime runtime);
    void showDocumentation();
    void showOpenedEffect();
    void clearErrors();
    void codePendingChanged(bool pending);
    void clearPendingGuard();
    void redraw();

    EffectEditorConfig config_;
    EffectEditorCore core_;
    CodeErrorLines *errorLines_;
    TabController *tabs_;
    QSplitter *split_;
    PreviewFixture *preview_;
    AppTabBar *tabBar_;
    CodeEditor *code_;
    CodeEditor *data_;
    CodeEditor *errorPane_;
    AppMarkdown *builtins_;
    ElidedLabel *title_;
    AppButton *undo_;
    AppButton *save_;
    AppDropDown *runtime_;
    EffectParametersSection *parameters_;
    std::optional<Effect> previewed_;
    QPointer<AppNavigation> pendingNav_;
    StreamSubscription errorSubscription_;
};

} // namespace gl
