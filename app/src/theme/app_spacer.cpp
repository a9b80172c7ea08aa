/*
 * Makes an empty widget that fixes just the dimensions it is given and lets mouse events pass to
 * whatever lies behind it.
 */
#include "theme/app_spacer.h"

#include <cmath>

namespace gl {

AppSpacer::AppSpacer(std::optional<double> width, std::optional<double> height, QWidget *parent) : QWidget(parent) {
    // Rounded to whole pixels: 4.5 becomes 5.
    const int w = width ? static_cast<int>(std::lround(*width)) : 0;
    const int h = height ? static_cast<int>(std::lround(*height)) : 0;
    hint_ = QSize(w, h);
    if (width) setFixedWidth(w);
    if (height) setFixedHeight(h);
    setSizePolicy(width ? QSizePolicy::Fixed : QSizePolicy::Preferred, height ? QSizePolicy::Fixed : QSizePolicy::Preferred);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

} // namespace gl
