// Fixed empty space; an absent dimension is left to the parent.
#pragma once

#include <QWidget>

#include <optional>

namespace gl {

class AppSpacer : public QWidget {
    Q_OBJECT
public:
    explicit AppSpacer(std::optional<double> width = std::nullopt, std::optional<double> height = std::nullopt,
                       QWidget *parent = nullptr);
    QSize sizeHint() const override { return hint_; }
    QSize minimumSizeHint() const override { return hint_; }

private:
    QSize hint_;
};

} // namespace gl
