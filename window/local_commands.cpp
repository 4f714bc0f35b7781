// The local pane's commands: navigation, view and run, rename, delete, make and remove directory, and the
// enabled state of the pane's commands. Still to come; each entry of the command table reaches its handler.
#include "window/main_window.h"

namespace lumo {

void TForm1::lvLocDblClick() {}

void TForm1::SpeedButton4Click() {}

void TForm1::Button6Click() {}

void TForm1::Button7Click() {}

void TForm1::Button8Click() {}

void TForm1::Button9Click() {}

void TForm1::Button2Click() {}

void TForm1::Button3Click() {}

void TForm1::dlbxClick() {}

void TForm1::pupLocPopup() {}

void TForm1::lvLocChange() {}

void TForm1::MenuItem11Click(int) {}

} // namespace lumo
