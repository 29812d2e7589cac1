#pragma once

// The fields of the host and scan settings that the host commands need; an alert that finds
// one of them missing leads the user to it.
enum class HostSettingField {
    None,
    SSHUsername,
    SSHPassword,
    SSHPort,
    TelnetUsername,
    TelnetPort,
    WakeOnLANPort,
    // Not set in the pane (a scan finds it); shown under the Wake-on-LAN row.
    MACAddress,
    SendViaIPOrDomain,
    // On the scan page: the public address or domain of the host's scan.
    ScanIPOrDomain,
};
