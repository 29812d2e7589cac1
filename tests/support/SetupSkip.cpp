#include "SetupSkip.h"

#include <QFile>
#include <cerrno>

namespace hxtest {

bool setupRequired()
{
    return qEnvironmentVariable("HALVEXO_REQUIRE_LAB") == QLatin1String("1");
}

void noteSetupSkip(const char *reason)
{
    const QString path = qEnvironmentVariable("HALVEXO_SKIP_LOG");
    if (path.isEmpty())
        return;
    QByteArray line = QByteArray(program_invocation_short_name) + "::" + QTest::currentTestFunction() + '(';
    if (const char *tag = QTest::currentDataTag())
        line += tag;
    line += "): " + QByteArray(reason).replace('\n', ' ') + '\n';
    // One write in append mode: lines of tests running at once do not mix.
    QFile log(path);
    if (log.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        log.write(line);
}

} // namespace hxtest
