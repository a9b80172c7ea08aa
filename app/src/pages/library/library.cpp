#include "pages/library/library.h"

namespace gl {

Library::Library(QWidget *parent) : QWidget(parent) { setObjectName(QStringLiteral("LibraryPage")); }

} // namespace gl
