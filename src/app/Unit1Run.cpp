#include "app/Unit1.h"

// The main window's handlers of the capture run: the start/stop button, the
// two timers and the manual snapshot.

void TForm1::lancerClick() { }

void TForm1::Timer1Timer() { }

void TForm1::Timer2Timer() { }

void TForm1::clicClick() { }
