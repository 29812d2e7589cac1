#include "net/lookup/NetBiosStatus.h"

#include <QTest>

Q_DECLARE_METATYPE(NetBiosStatus::Kind)

namespace {

const char *const answer = "Looking up status of 198.18.0.11\n"
                           "\tHOSTONE         <00> -         B <ACTIVE> \n"
                           "\tHOSTONE         <03> -         B <ACTIVE> \n"
                           "\tHOSTONE         <20> -         B <ACTIVE> \n"
                           "\tTESTGRP         <00> - <GROUP> B <ACTIVE> \n"
                           "\tTESTGRP         <1e> - <GROUP> B <ACTIVE> \n"
                           "\n"
                           "\tMAC Address = 00-00-00-00-00-00\n"
                           "\n";

} // namespace

class TestNetBiosStatus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data()
    {
        using K = NetBiosStatus::Kind;
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<K>("kind");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("workgroup"); // "-" for none

        QTest::newRow("server and workgroup") << QByteArray(answer) << K::Found << "HOSTONE" << "TESTGRP";
        QTest::newRow("group line first")
            << QByteArray("Looking up status of 198.18.0.12\n\tHOME            <00> - <GROUP> B <ACTIVE> \n"
                          "\tNAS             <00> -         B <ACTIVE> \n")
            << K::Found << "NAS" << "HOME";
        QTest::newRow("no workgroup, no final line break")
            << QByteArray("Looking up status of 198.18.0.12\n\tNAS             <00> -         B <ACTIVE>")
            << K::Found << "NAS" << "-";
        QTest::newRow("name with a blank")
            << QByteArray("Looking up status of 198.18.0.12\n\tMY BOX          <00> -         M <ACTIVE> \n")
            << K::Found << "MY BOX" << "-";
        QTest::newRow("only other suffixes")
            << QByteArray("Looking up status of 198.18.0.12\n\tNAS             <20> -         B <ACTIVE> \n")
            << K::NoName << "" << "-";
        QTest::newRow("only a group")
            << QByteArray("Looking up status of 198.18.0.12\n\tHOME            <00> - <GROUP> B <ACTIVE> \n")
            << K::NoName << "" << "-";
        QTest::newRow("no reply")
            << QByteArray("Looking up status of 198.18.0.250\nNo reply from 198.18.0.250\n\n") << K::NoName << ""
            << "-";
        QTest::newRow("cut off by the deadline") << QByteArray("Looking up status of 198.18.0.250\n") << K::NoName
                                                 << "" << "-";
        QTest::newRow("empty") << QByteArray() << K::NoName << "" << "-";
        QTest::newRow("blank") << QByteArray(" \n") << K::NoName << "" << "-";
        QTest::newRow("garbage") << QByteArray("Segmentation fault\n\tNAS <00> - B\n") << K::NotUnderstood << ""
                                 << "-";
        QTest::newRow("control characters in a name")
            << QByteArray("Looking up status of 198.18.0.12\n\tN\x1b[2JAS\x07     <00> -         B <ACTIVE> \n")
            << K::Found << "N[2JAS" << "-";
        QTest::newRow("overlong name capped")
            << (QByteArray("Looking up status of 198.18.0.12\n\t") + QByteArray(300, 'X')
                   + " <00> -         B <ACTIVE> \n")
            << K::Found << QString(63, 'X') << "-";
    }
    void parse()
    {
        QFETCH(QByteArray, output);
        QFETCH(NetBiosStatus::Kind, kind);
        QFETCH(QString, server);
        QFETCH(QString, workgroup);
        const NetBiosStatus status = NetBiosStatus::parse(output);
        QCOMPARE(status.kind, kind);
        QCOMPARE(status.serverName, server);
        QCOMPARE(status.workgroup.value_or(QStringLiteral("-")), workgroup);
    }
};

QTEST_GUILESS_MAIN(TestNetBiosStatus)
#include "tst_NetBiosStatus.moc"
