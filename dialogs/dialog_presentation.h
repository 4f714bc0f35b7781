// How the program's questions and messages appear: once the action that asked has returned, modal over the
// window they belong to, and above every other window of the program (the progress window stays on top
// too, so a question without that would open behind it, with the focus and out of sight).
#pragma once

class QDialog;

namespace lumo {

// Opens `dialog` from the event loop with open(), raised and active. With `deleteOnClose` it goes once
// it has closed.
void PresentDialog(QDialog* dialog, bool deleteOnClose = true);

} // namespace lumo
