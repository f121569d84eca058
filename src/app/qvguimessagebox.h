#pragma once

// Shows the program's message boxes as real dialogs on the GUI thread, whichever thread asks.
// On a platform without a screen a person could look at (offscreen, minimal) nothing is installed
// and boxes go to the info window, so such runs never wait for a click.
class CQvGuiMessageBox {
public:
    static void Install();
};
