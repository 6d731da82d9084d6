#pragma once

#include "delivery/FtpReply.h"

// The port a server names for a passive data connection, or 0 when the reply does not
// name one. Only the port: the address to connect to is always the control
// connection's peer.

// From a 229 reply to EPSV: "Entering Extended Passive Mode (|||6446|)", any printable
// delimiter in place of "|".
int ExtendedPassivePort(const FtpReply& reply);

// From a 227 reply to PASV: the last two of the first six numbers of 0 to 255 written
// with commas between them, "Entering Passive Mode (h1,h2,h3,h4,p1,p2)", with or
// without the parentheses. The four numbers of the address are read and ignored.
int PassivePort(const FtpReply& reply);
