#pragma once

// Runs one part of a test object's functions when HALVEXO_TEST_PART is "k/n" (1 <= k <= n):
// in declaration order, every n-th function from the k-th, so a long test is registered with
// ctest as n entries of one executable (halvexo_test's PARTS). Without the variable, or with
// arguments on the command line, QTest runs as told.

#include <QMetaMethod>
#include <QStringList>
#include <QTest>

inline int qExecPart(QObject *test, int argc, char **argv)
{
    const QList<QByteArray> part = qgetenv("HALVEXO_TEST_PART").split('/');
    bool kOk = false;
    bool nOk = false;
    const int k = part.value(0).toInt(&kOk);
    const int n = part.value(1).toInt(&nOk);
    if (argc > 1 || part.size() != 2 || !kOk || !nOk || n < 1 || k < 1 || k > n)
        return QTest::qExec(test, argc, argv);
    QStringList arguments { QString::fromLocal8Bit(argv[0]) };
    const QMetaObject *meta = test->metaObject();
    int index = 0;
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() != QMetaMethod::Slot || method.access() != QMetaMethod::Private
            || method.parameterCount() != 0)
            continue;
        const QByteArray name = method.name();
        if (name == "initTestCase" || name == "cleanupTestCase" || name == "init" || name == "cleanup"
            || name.endsWith("_data"))
            continue;
        if (index++ % n == k - 1)
            arguments << QString::fromLatin1(name);
    }
    return QTest::qExec(test, arguments);
}

#if __has_include(<QApplication>)
#include <QApplication>

// QTEST_MAIN of a widgets test, running the part HALVEXO_TEST_PART names.
#define HALVEXO_TEST_MAIN_PARTS(TestObject)                                                                           \
    int main(int argc, char *argv[])                                                                                  \
    {                                                                                                                 \
        QApplication app(argc, argv);                                                                                 \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                      \
        TestObject test;                                                                                              \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                    \
        return qExecPart(&test, argc, argv);                                                                          \
    }
#endif
