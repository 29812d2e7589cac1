#pragma once

// The authentication methods a connector may try. With autoDetect the server's offer decides.
struct DFSSHConnectionType
{
    bool publicKey = false;
    bool password = false;
    bool keyboard_interactive = false;
    bool autoDetect = false;

    // Asks the server which methods it offers (`auto` is a C++ keyword).
    static DFSSHConnectionType automatic()
    {
        DFSSHConnectionType type;
        type.autoDetect = true;
        return type;
    }
};
