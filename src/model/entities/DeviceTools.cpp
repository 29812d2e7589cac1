// Device: the state of the network tools run on a host (ping, port scan, whois).

#include "Device.h"
#include "DevicePrivate.h"
#include "platform/NetworkTool.h"

namespace {

// Asks a tool object of the network engines to stop (the scanner finishes at its next step).
void stopTool(QObject *tool)
{
    if (auto *networkTool = dynamic_cast<NetworkTool *>(tool))
        networkTool->stopTool();
}

} // namespace

// --- Network tools -------------------------------------------------------------------------------

void Device::setIsRunningANetworkTool(bool value)
{
    announce({ QStringLiteral("isRunningANetworkTool") }, [&] { _isRunningANetworkTool = value; });
    if (value) {
        if (m_pingPortScanner) {
            stopTool(m_pingPortScanner);
            m_pingPortScanner.clear();
        }
        return;
    }
    if (!m_tools) {
        announce({ QStringLiteral("pingToolCompletedNumberOfPings") }, [] {});
        return;
    }
    ToolState &tool = *m_tools;
    if (tool.networkToolsPortScanner) {
        setPortScanToolCurrentPortBeingScanned(QVariant());
        stopTool(tool.networkToolsPortScanner);
        tool.networkToolsPortScanner.clear();
        tool.portScanToolCompletedNumberOfScans = 0;
    } else if (tool.whoIsTask) {
        if (tool.whoIsTask->state() != QProcess::NotRunning)
            tool.whoIsTask->terminate();
        tool.whoIsTask.clear();
    } else if (tool.traceRoute) {
        stopTool(tool.traceRoute);
        tool.traceRoute.clear();
    } else {
        announce({ QStringLiteral("pingToolCompletedNumberOfPings") }, [&] { tool.pingToolCompletedNumberOfPings = 0; });
        tool.pingToolLastPingDate = QDateTime();
    }
}

QVariant Device::portScanToolFirstPort() const
{
    if (isTrue(primitiveValue(kPortScanToolIsLimited)))
        return primitiveValue(kPortScanToolFirstPort);
    return 1;
}

QVariant Device::portScanToolLastPort() const
{
    if (isTrue(primitiveValue(kPortScanToolIsLimited)))
        return primitiveValue(kPortScanToolLastPort);
    return 1024;
}

qint64 Device::portScanToolNumberOfScans() const
{
    if (isTrue(primitiveValue(kPortScanToolIsLimited))) {
        const QVariant first = portScanToolFirstPort();
        const QVariant last = portScanToolLastPort();
        if (kvc::isNumber(first) && kvc::isNumber(last))
            return last.toLongLong() - first.toLongLong() + 1;
    }
    return 1024;
}

void Device::setPortScanToolFirstPort(const QVariant &port)
{
    announce({ kPortScanToolFirstPort, QStringLiteral("portScanToolNumberOfScans") },
        [&] { setPrimitiveValue(kPortScanToolFirstPort, port); });
}

void Device::setPortScanToolLastPort(const QVariant &port)
{
    announce({ kPortScanToolLastPort, QStringLiteral("portScanToolNumberOfScans") },
        [&] { setPrimitiveValue(kPortScanToolLastPort, port); });
}

void Device::setPingToolIsLimited(const QVariant &value)
{
    announce({ kPingToolIsLimited }, [&] { setPrimitiveValue(kPingToolIsLimited, value); });
    if (_isRunningANetworkTool)
        setIsRunningANetworkTool(false);
}

void Device::setPortScanToolIsLimited(const QVariant &value)
{
    const QString count = QStringLiteral("portScanToolNumberOfScans");
    willChangeValueForKey(count);
    willChangeValueForKey(kPortScanToolIsLimited);
    willChangeValueForKey(kPortScanToolFirstPort);
    willChangeValueForKey(kPortScanToolLastPort);
    setPrimitiveValue(kPortScanToolIsLimited, value);
    didChangeValueForKey(kPortScanToolIsLimited);
    didChangeValueForKey(kPortScanToolFirstPort);
    didChangeValueForKey(kPortScanToolLastPort);
    didChangeValueForKey(count);
    if (_isRunningANetworkTool)
        setIsRunningANetworkTool(false);
}

QVariant Device::pingToolNumberOfPings() const
{
    const QVariant stored = primitiveValue(kPingToolNumberOfPings);
    return stored.isNull() ? QVariant(10) : stored;
}

void Device::setPingToolCompletedNumberOfPings(int count)
{
    const QString key = QStringLiteral("pingToolCompletedNumberOfPings");
    willChangeValueForKey(key);
    if (count == pingToolNumberOfPings().toLongLong()) {
        tools().pingToolCompletedNumberOfPings = 0;
        setIsRunningANetworkTool(false);
    } else {
        tools().pingToolCompletedNumberOfPings = count;
    }
    didChangeValueForKey(key);
}

void Device::setPortScanToolCompletedNumberOfScans(int count)
{
    const QString key = QStringLiteral("portScanToolCompletedNumberOfScans");
    willChangeValueForKey(key);
    if (count == portScanToolNumberOfScans()) {
        tools().portScanToolCompletedNumberOfScans = 0;
        setIsRunningANetworkTool(false);
        tools().networkToolsPortScanner.clear();
    } else {
        tools().portScanToolCompletedNumberOfScans = count;
    }
    didChangeValueForKey(key);
}

QVariant Device::portScanToolCurrentPortBeingScanned() const
{
    return _isRunningANetworkTool && m_tools ? m_tools->portScanToolCurrentPortBeingScanned : QVariant();
}

void Device::setPortScanToolCurrentPortBeingScanned(const QVariant &port)
{
    announce({ QStringLiteral("portScanToolCurrentPortBeingScanned") },
        [&] { tools().portScanToolCurrentPortBeingScanned = port; });
}

void Device::setWhoIsToolResult(const QString &text)
{
    announce({ kWhoIsToolResult, QStringLiteral("whoIsToolResultAttributed") }, [&] {
        setPrimitiveValue(kWhoIsToolResult, text.isNull() ? QVariant() : QVariant(text));
    });
}
