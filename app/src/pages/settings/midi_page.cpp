#include "pages/settings/midi_page.h"

namespace gl {

MidiPage::MidiPage(QWidget *parent) : QWidget(parent) { setObjectName(QStringLiteral("MidiPage")); }

} // namespace gl
