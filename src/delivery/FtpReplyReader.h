#pragma once

#include "delivery/FtpReply.h"

#include <cstddef>
#include <string>

// Cuts the bytes of a control connection into lines and the lines into
// replies: a reply is one line "ddd text", or "ddd-text" then any lines up to
// one that starts with the same code and a blank (or is the code alone). Pure:
// the client appends what its socket gave and asks for the next reply, so the
// same reading runs on any bytes in tests and under the fuzzer.
class FtpReplyReader {
public:
    // Bounds on what a server may send in one reply.
    static constexpr std::size_t MaxLineBytes = 4096;
    static constexpr std::size_t MaxLines = 200;

    enum class Status {
        Complete, // the reply is whole
        NeedMore, // every pending line is read and the reply goes on: append more bytes
        TooLong, // a line passed MaxLineBytes (kept cut there) or the reply MaxLines
    };

    // The bytes received and not yet read as lines: the socket's reads append here.
    std::string& Pending() { return pending; }
    const std::string& Pending() const { return pending; }

    // Forgets a reply begun, so that the next Next starts a reply at the next line.
    void StartReply() { partial = FtpReply {}; }
    // Forgets everything: a new connection.
    void Clear();

    // Reads the pending complete lines into the reply in progress. With
    // Complete, reply is the whole reply and the next one starts afresh; with
    // TooLong, reply holds the lines that came (the long one cut), for the
    // error text. Line ends are LF or CR LF; the CR is dropped.
    Status Next(FtpReply& reply);

private:
    std::string pending;
    FtpReply partial;
};
