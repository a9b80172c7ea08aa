// The colour-scheme tab of the Library page: the schemes in the engine's order, each
// row with the scheme's colours; the editor beside them. Rows carry whole records, so a
// selection reads nothing.
#pragma once

#include "core/latest_request.h"
#include "engine/api/effect_color.h"
#include "pages/library/library_tab.h"

#include <optional>
#include <vector>

namespace gl {

class ColorSchemeEditor;
struct ColorSchemeEditorConfig;

class EffectColorSchemes : public LibraryTab {
    Q_OBJECT
public:
    static constexpr int kListWidth = 300;

    explicit EffectColorSchemes(QWidget *parent = nullptr);

    const std::vector<EffectColorScheme> &schemes() const { return schemes_; }
    const std::optional<EffectColorScheme> &selected() const { return selected_; }
    ColorSchemeEditor *editor() const;

    QCoro::Task<void> refresh();
    // After the guard agrees, the scheme opens in a new editor.
    QCoro::Task<void> select(EffectColorScheme scheme);
    QCoro::Task<void> create();
    QCoro::Task<void> rename(EffectColorScheme scheme);
    QCoro::Task<void> duplicate(EffectColorScheme scheme);
    // Deleting the open scheme asks the guard first; deleting another keeps the editor.
    QCoro::Task<void> remove(EffectColorScheme scheme);

private:
    LibraryListConfig listConfig();
    void open(const EffectColorScheme &scheme);
    ColorSchemeEditorConfig editorConfig(const EffectColorScheme &scheme);

    std::vector<EffectColorScheme> schemes_;
    std::optional<EffectColorScheme> selected_;
    LatestRequest refreshes_;
};

} // namespace gl
