// The kit's menu buttons: AppDropDown chooses one of a list of labelled values (never
// typed or filtered); AppPulldownButton is the three-dot button of a row's actions.
#pragma once

#include "widgets/app_kit.h"

#include <QMenu>
#include <QVariant>

namespace gl {

struct AppDropDownItem {
    QString label;
    QVariant value; // an invalid QVariant is the absent value
    // Shown instead of the label in the menu and on the closed button.
    std::function<QWidget *()> labelWidget;
    // At the end of the menu entry (such as a button).
    std::function<QWidget *()> trailingIcon;
};

struct AppDropDownOptions {
    bool expand = false;      // fill the width the parent offers
    bool expandLabel = false; // the label takes the free space before the arrow
    std::optional<double> width;
    std::function<QWidget *()> selectedTrailingIcon; // arrow while open
    std::function<QWidget *()> trailingIcon;         // arrow while shut
};

class AppDropDown : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinWidth = 112;
    static constexpr int kPlaceholderWidth = 16;

    AppDropDown(QList<AppDropDownItem> items, QVariant value, std::function<void(const QVariant &)> onChanged,
                AppDropDownOptions options = {}, QWidget *parent = nullptr);
    ~AppDropDown() override;

    // The page stores a choice and passes it back; the drop-down never changes its label itself.
    void setValue(const QVariant &value);
    QVariant value() const { return value_; }
    void setItems(QList<AppDropDownItem> items);

    bool isOpen() const;
    void toggleMenu();
    QMenu *menu() const { return menu_; }
    QAbstractButton *button() const { return button_; }
    QString shownLabel() const;
    // The width of the label of every entry when a width is given.
    std::optional<int> labelLimit() const;
    // The natural width from every entry: widest menu item + arrow + 16, at least 112.
    int naturalWidth() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    int matchingIndex() const;
    void rebuildButton();
    void openMenu();
    int entryWidth(const AppDropDownItem &item) const;
    int arrowWidth() const;

    QList<AppDropDownItem> items_;
    QVariant value_;
    std::function<void(const QVariant &)> onChanged_;
    AppDropDownOptions options_;
    QAbstractButton *button_;
    QWidget *labelHolder_ = nullptr;
    QWidget *arrowHolder_ = nullptr;
    QMenu *menu_ = nullptr;
    std::optional<int> lastButtonWidth_;
};

struct AppPulldownButtonItem {
    QString label;
    Action onPressed;
};

class AppPulldownButton : public QWidget {
    Q_OBJECT
public:
    explicit AppPulldownButton(QList<AppPulldownButtonItem> items, QWidget *parent = nullptr);
    QMenu *menu() const { return menu_; }
    AppIconButton *button() const { return button_; }

private:
    QList<AppPulldownButtonItem> items_;
    AppIconButton *button_;
    QMenu *menu_;
};

} // namespace gl
