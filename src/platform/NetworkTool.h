#pragma once

// A running network tool that a host can stop without knowing its class (a port scanner, a
// trace route). stopTool() ends the tool after its step in flight; it is safe to call twice.
class NetworkTool
{
public:
    virtual ~NetworkTool() = default;
    virtual void stopTool() = 0;
};
