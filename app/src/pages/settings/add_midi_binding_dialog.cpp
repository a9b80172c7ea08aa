#include "pages/settings/add_midi_binding_dialog.h"

namespace gl {

QCoro::Task<void> showAddMidiBindingDialog(QWidget *, MidiAction) { co_return; }

} // namespace gl
