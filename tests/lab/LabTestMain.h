#pragma once

#include "NetworkLab.h"
#include "TestParts.h"

#include <QCoreApplication>
#include <QTest>

// main() of a QtTest class whose body runs inside a lab's scanner namespace:
//   HALVEXO_LAB_TEST_MAIN(TestClass, {.hosts = 3, .silentHosts = 1})
#define HALVEXO_LAB_TEST_MAIN_WITH_APP(AppClass, TestObject, ...)                                                      \
    int main(int argc, char **argv)                                                                                    \
    {                                                                                                                  \
        return NetworkLab::runInScanner(argc, argv, NetworkLab::Options __VA_ARGS__, [](int argc, char **argv) {       \
            AppClass app(argc, argv);                                                                                  \
            TestObject tc;                                                                                             \
            QTEST_SET_MAIN_SOURCE_PATH                                                                                 \
            return qExecPart(&tc, argc, argv);                                                                      \
        });                                                                                                            \
    }

#define HALVEXO_LAB_TEST_MAIN(TestObject, ...) HALVEXO_LAB_TEST_MAIN_WITH_APP(QCoreApplication, TestObject, __VA_ARGS__)
