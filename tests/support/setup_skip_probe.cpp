// A test program whose one function lacks its set-up: tst_SetupSkip runs it in the environment
// CI gives and in others.
#include "SetupSkip.h"

#include <QTest>

class setup_skip_probe : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void needsATool() { HX_SKIP_WITHOUT_SETUP("the probe's tool is missing"); }
};

QTEST_GUILESS_MAIN(setup_skip_probe)
#include "setup_skip_probe.moc"
