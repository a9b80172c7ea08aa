// What start-up prepares in the application before the application object exists:
// the language (the app's texts, Qt's own texts and number formats), the theme, the
// open-source licence texts, and the window's icon and desktop entry id.
#pragma once

class QApplication;

namespace gl {

void prepareApplication(QApplication &app);

} // namespace gl
