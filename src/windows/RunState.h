#pragma once

class TForm1;

// Whether a capture run is going: the start/stop button reads "ARRÊTER".
bool CaptureRunGoing(const TForm1& form);
