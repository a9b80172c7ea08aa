// What start-up prepares in the application before the application object exists:
// the language (the app's texts, Qt's own texts and number formats), the theme and
// the open-source licence texts.
#pragma once

class QApplication;

namespace gl {

void prepareApplication(QApplication &app);

} // namespace gl
