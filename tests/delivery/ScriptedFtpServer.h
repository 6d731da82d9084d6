#pragma once

#include <map>
#include <string>
#include <thread>
#include <vector>

// An FTP server for tests, on loopback: it accepts one control connection (more with
// NextConnection), records every command line it receives and answers from a script,
// step by step. After the script it goes on recording lines until the client closes
// the connection. It checks nothing itself; the tests compare what it recorded.
class ScriptedFtpServer {
public:
    // Who opens the data connection after a STOR, to the address of the last PORT.
    enum class DataFrom {
        Server, // from 127.0.0.1, the control connection's address
        IntruderThenServer, // first from 127.0.0.2 (held until the client drops it), then the server
        IntruderOnly, // from 127.0.0.2 only
        Nobody,
        ServerWithoutReading, // the server connects and never reads
        ServerBreakingOff, // the server reads a little, resets the connection, sends the final reply
    };

    struct Step {
        enum class Kind { Send, Answer, Store, CloseAfterLine, Hang, Passive, NextConnection } kind;
        std::string reply; // Send, Answer; the preliminary reply of Store
        std::string finalReply; // Store
        DataFrom from = DataFrom::Server;
    };

    // Sends reply without waiting for a command (the greeting).
    static Step Send(const std::string& reply);
    // Reads one command line and sends reply (CR LF added; "\r\n" inside separates lines).
    static Step Answer(const std::string& reply);
    // Reads the STOR line, sends preliminary, receives the file as from says, sends finalReply.
    static Step Store(
        const std::string& preliminary, const std::string& finalReply, DataFrom from = DataFrom::Server);
    // Reads one command line and closes the connection.
    static Step CloseAfterLine();
    // Answers nothing more.
    static Step Hang();
    // Reads one command line (EPSV or PASV), listens on 127.0.0.1 at a port the system
    // chooses, and sends reply with "{port}" replaced by that port and "{p1}" and "{p2}"
    // by its two bytes. A decoy listens on 127.0.0.2 at the same port. The next Store
    // takes its data connection from whichever of the two the client reaches.
    static Step Passive(const std::string& reply);
    // Records lines until the client closes the connection, then accepts the next
    // connection and records "<next connection>".
    static Step NextConnection();

    explicit ScriptedFtpServer(std::vector<Step> script);
    ~ScriptedFtpServer();
    ScriptedFtpServer(const ScriptedFtpServer&) = delete;
    ScriptedFtpServer& operator=(const ScriptedFtpServer&) = delete;

    int Port() const { return port; }

    // Waits for the end of the conversation; the results below are valid afterwards.
    void Finish();

    bool ClientConnected() const { return clientConnected; }
    bool ClientClosed() const { return clientClosed; }
    // Command lines received, without CR LF.
    const std::vector<std::string>& Lines() const { return lines; }
    // The received file of each STOR, by its name.
    const std::map<std::string, std::string>& Stored() const { return stored; }
    // What connections from the intruder's address were sent before being dropped.
    const std::string& IntruderReceived() const { return intruderReceived; }
    bool IntruderWasDropped() const { return intruderDropped; }
    // Passive data connections the client made to the decoy address named in a reply.
    int DecoyConnections() const { return decoyConnections; }

private:
    void run();
    bool readLine(int control, std::string& line);
    void store(int control, const Step& step);
    void listenPassive(int control, const Step& step);
    int acceptPassive();
    void closePassive();
    std::string receiveAll(int data);

    std::vector<Step> script;
    int listener = -1;
    int stopPipe[2] = { -1, -1 };
    int port = 0;
    std::thread thread;
    std::string pending;

    bool clientConnected = false;
    bool clientClosed = false;
    std::vector<std::string> lines;
    std::map<std::string, std::string> stored;
    std::string intruderReceived;
    bool intruderDropped = false;
    int passiveListener = -1;
    int decoyListener = -1;
    int decoyConnections = 0;
};
