#pragma once

// How long the FTP client waits for the server at each kind of wait, in milliseconds.
// Each delivery blocks the program while it runs, so every wait is bounded; a silent
// server costs at most one of these per delivery.
struct FtpTimeouts {
    int connectMs = 10000; // opening the control connection
    int replyMs = 15000; // one whole reply, from the command sent to its last line
    int dataConnectionMs = 10000; // the server opening the data connection after STOR
    int dataStallMs = 15000; // the server taking no byte of the file for this long
};
