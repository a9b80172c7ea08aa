// The effect tab and the effect-mix tab of the Library page.
#pragma once

#include "engine/api/effect.h"
#include "engine/api/effect_mix.h"
#include "pages/effect_editor/effect_editor.h"
#include "pages/effect_mix_editor/effect_mix_editor.h"
#include "pages/library/record_list_tab.h"

namespace gl {

// Describes effects to RecordListTab, which takes this struct as its template argument: four
// types, the texts, and the functions that rename, copy and open a record. EffectMixKind declares
// the same set of names, so a name added or changed for the shared tab has to be changed in both.
struct EffectKind {
    using Record = Effect;
    using Item = EffectItem;
    using Editor = EffectEditor;
    using EditorConfig = EffectEditorConfig;

    static QString objectName() { return QStringLiteral("Effects"); }
    static QString title(const AppLocalizations &t) { return t.effectsTitle(); }
    static QString hint(const AppLocalizations &t) { return t.selectEffectHint(); }
    static QString createTitle(const AppLocalizations &t) { return t.createEffectTitle(); }
    static QString placeholder(const AppLocalizations &t) { return t.effectNamePlaceholder(); }
    static QString deleteQuestion(const AppLocalizations &t) { return t.deleteEffectQuestion(); }
    static QString openTitle(const AppLocalizations &t) { return t.selectEffectFileTitle(); }
    // Has no leading dot, because the file dialogs put an extension into "*.%1", which gives
    // "*.gleffect" here.
    static QString extension() { return QStringLiteral("gleffect"); }

    // Returns a renamed effect and leaves the argument as it was.
    static Effect named(const Effect &effect, const QString &name) {
        return EditorRecordTraits<Effect>::withName(effect, name);
    }
    // A new id and the name; everything else of the stored effect.
    static Effect duplicateOf(const Effect &stored, const QString &name) {
        // Effect::create() is called only for its id; the temporary effect itself is dropped.
        return stored.copyWith(Effect::create().id(), std::nullopt, name);
    }
    static EffectEditorConfig editorConfig(const Effect &effect, const EffectColorScheme &preview,
                                           std::function<void(const Effect &)> onChanged) {
        // The members are filled by position, preview first. EffectMixEditorConfig takes the
        // record first, so the two initialisers are not interchangeable.
        return EffectEditorConfig{preview, effect, std::move(onChanged)};
    }
};

struct EffectMixKind {
    using Record = EffectMix;
    using Item = EffectMixItem;
    using Editor = EffectMixEditor;
    using EditorConfig = EffectMixEditorConfig;

    static QString objectName() { return QStringLiteral("EffectMixes"); }
    static QString title(const AppLocalizations &t) { return t.effectMixesTitle(); }
    static QString hint(const AppLocalizations &t) { return t.selectEffectMixHint(); }
    static QString createTitle(const AppLocalizations &t) { return t.createEffectMixTitle(); }
    static QString placeholder(const AppLocalizations &t) { return t.effectMixNamePlaceholder(); }
    static QString deleteQuestion(const AppLocalizations &t) { return t.deleteEffectMixQuestion(); }
    static QString openTitle(const AppLocalizations &t) { return t.selectEffectMixFileTitle(); }
    static QString extension() { return QStringLiteral("glmix"); }

    static EffectMix named(const EffectMix &mix, const QString &name) { return mix.withName(name); }
    // A new id, the name and the layers; a copy belongs to no scene and no fixture.
    static EffectMix duplicateOf(const EffectMix &stored, const QString &name) {
        // Built anew instead of through copyWith, so only what is named here carries over from the
        // stored mix.
        return EffectMix(EffectMix::create().id(), name, stored.layers(), std::nullopt, std::nullopt);
    }
    static EffectMixEditorConfig editorConfig(const EffectMix &mix, const EffectColorScheme &preview,
                                              std::function<void(const EffectMix &)> onChanged) {
        return EffectMixEditorConfig{mix, preview, std::move(onChanged)};
    }
};

// Has no code beyond the constructor: what is particular to mixes comes in through EffectMixKind.
class EffectMixes : public RecordListTab<EffectMixKind> {
public:
    explicit EffectMixes(QWidget *parent = nullptr) : RecordListTab(parent) {}
};

// Adds one action to the shared tab. The menu entry starts updateEmbedded with the row's id, and
// the effect is read by that id only once the alert's action runs.
class Effects : public RecordListTab<EffectKind> {
public:
    explicit Effects(QWidget *parent = nullptr) : RecordListTab(parent) {}

    // Updates every copy of the stored effect embedded in mixes and scenes, after an alert.
    QCoro::Task<void> updateEmbedded(QString id);

protected:
    // Inserts at the fixed index 3 of the base list, so that list needs at least three entries,
    // and a new order there moves this one. With rename, duplicate, delete and export at 0 to 3,
    // the new entry takes 3 and export moves to 4.
    QList<AppPulldownButtonItem> menuFor(const QString &id, const QString &name) override;
};

} // namespace gl
