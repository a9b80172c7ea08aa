// The MIDI tab of the Settings page: MIDI ports and their bindings (still empty).
#pragma once

#include <QWidget>

namespace gl {

class MidiPage : public QWidget {
    Q_OBJECT
public:
    explicit MidiPage(QWidget *parent = nullptr);
};

} // namespace gl
