#include "TestEnvironment.h"
#include "platform/UserDefaults.h"
#include "ui/widgets/HXSegmentedButton.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using Position = HXSegmentedButton::SegmentedButtonPosition;

class tst_HXSegmentedButton : public QObject
{
    Q_OBJECT

    TestEnvironment env;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<QWidget> window;
    QList<HXSegmentedButton *> buttons;
    const QString key = QStringLiteral("SelectedInfosSettingsTab");

    void makeRow(int count)
    {
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        QStringList titles;
        for (int i = 1; i <= count; ++i)
            titles << QStringLiteral("Segment %1").arg(i);
        layout->addWidget(HXSegmentedButton::makeRow(titles, key, window.get(), defaults.get()));
        buttons = window->findChildren<HXSegmentedButton *>();
        std::sort(buttons.begin(), buttons.end(), [](auto *a, auto *b) { return a->index() < b->index(); });
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    QList<bool> states() const
    {
        QList<bool> on;
        for (HXSegmentedButton *b : buttons)
            on << b->isChecked();
        return on;
    }

private Q_SLOTS:
    void init()
    {
        defaults = std::make_unique<UserDefaults>(env.configHome() + QStringLiteral("/seg.conf"));
        defaults->registerDefaults({ { key, 0 } });
    }
    void cleanup()
    {
        window.reset();
        buttons.clear();
        defaults.reset();
        QFile::remove(env.configHome() + QStringLiteral("/seg.conf"));
    }

    void followsAndWritesTheDefault()
    {
        defaults->setInteger(2, key);
        makeRow(3);
        QCOMPARE(states(), (QList<bool> { false, false, true }));

        QSignalSpy changes(defaults.get(), &UserDefaults::changed);
        QTest::mouseClick(buttons[0], Qt::LeftButton);
        QCOMPARE(defaults->integerForKey(key), 0);
        QCOMPARE(changes.count(), 1); // written once, not echoed back
        QCOMPARE(states(), (QList<bool> { true, false, false }));

        // The selected segment cannot be switched off.
        QTest::mouseClick(buttons[0], Qt::LeftButton);
        QCOMPARE(defaults->integerForKey(key), 0);
        QCOMPARE(changes.count(), 1);
        QCOMPARE(states(), (QList<bool> { true, false, false }));

        // Someone else writes the key: the row follows.
        defaults->setInteger(1, key);
        QCOMPARE(states(), (QList<bool> { false, true, false }));

        // The value survives a fresh settings object on the same file.
        UserDefaults reopened(defaults->filePath());
        QCOMPARE(reopened.integerForKey(key), 1);
    }

    void outOfRangeSelectionTurnsAllOff_data()
    {
        QTest::addColumn<qint64>("value");
        QTest::newRow("past the end") << qint64(3);
        QTest::newRow("negative") << qint64(-1);
        QTest::newRow("far away") << qint64(1000);
    }
    void outOfRangeSelectionTurnsAllOff()
    {
        QFETCH(qint64, value);
        makeRow(3);
        defaults->setInteger(value, key);
        QCOMPARE(states(), (QList<bool> { false, false, false }));
        // A click still selects.
        QTest::mouseClick(buttons[1], Qt::LeftButton);
        QCOMPARE(defaults->integerForKey(key), 1);
        QCOMPARE(states(), (QList<bool> { false, true, false }));
    }

    void positions()
    {
        makeRow(3);
        QCOMPARE(buttons[0]->position(), Position::Left);
        QCOMPARE(buttons[1]->position(), Position::Middle);
        QCOMPARE(buttons[2]->position(), Position::Right);
        HXSegmentedButton single(QStringLiteral("Only"), 1, 1, key, nullptr, defaults.get());
        QCOMPARE(single.position(), Position::Left);
        QVERIFY(single.isChecked());
    }

    // Which vertical edge lines each segment draws, by its place, its state and the place of
    // the selection.
    void edgeLines_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("selection");
        QTest::addColumn<bool>("leading");
        QTest::addColumn<bool>("trailing");
        // Left
        QTest::newRow("left on") << 1 << 0 << false << true;
        QTest::newRow("left off, selection middle") << 1 << 1 << false << true;
        QTest::newRow("left off, selection right") << 1 << 2 << false << true;
        // Middle: always both
        QTest::newRow("middle on") << 2 << 1 << true << true;
        QTest::newRow("middle off, selection left") << 2 << 0 << true << true;
        QTest::newRow("middle off, selection right") << 2 << 2 << true << true;
        // Right
        QTest::newRow("right on") << 3 << 2 << true << false;
        QTest::newRow("right off, selection left") << 3 << 0 << true << false;
        QTest::newRow("right off, selection middle") << 3 << 1 << true << false;
    }
    void edgeLines()
    {
        QFETCH(int, index);
        QFETCH(int, selection);
        QFETCH(bool, leading);
        QFETCH(bool, trailing);
        defaults->setInteger(selection, key);
        HXSegmentedButton b(QStringLiteral("x"), index, 3, key, nullptr, defaults.get());
        QCOMPARE(b.drawsLeadingLine(), leading);
        QCOMPARE(b.drawsTrailingLine(), trailing);
    }

    void selectionPositionRule()
    {
        // With a selection outside the row, the table's "selection Right" column applies to
        // the right segment only when the selection is numberOfSegments − 1.
        defaults->setInteger(2, key);
        HXSegmentedButton right(QStringLiteral("x"), 3, 3, key, nullptr, defaults.get());
        QCOMPARE(right.selectionPosition(), Position::Right);
        defaults->setInteger(0, key);
        QCOMPARE(right.selectionPosition(), Position::Left);
        QCOMPARE(right.drawsLeadingLine(), true);
    }

    void selectedColourFollowsWindowActivation()
    {
        defaults->setInteger(0, key);
        makeRow(2);
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        const QPalette p = buttons[0]->palette();
        QCOMPARE(buttons[0]->colors().background, p.color(QPalette::Active, QPalette::Highlight));
        QCOMPARE(buttons[0]->colors().title, QColor(Qt::white));
        QCOMPARE(buttons[1]->colors().background, p.color(QPalette::Active, QPalette::Window));

        // Another window becomes the active one: the selected segment turns neutral, the
        // others keep their look.
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QVERIFY(buttons[0]->colors().background != p.color(QPalette::Active, QPalette::Highlight));
        QCOMPARE(buttons[1]->colors().background, p.color(QPalette::Active, QPalette::Window));

        // What is drawn is what colors() says.
        const QImage shot = buttons[0]->grab().toImage();
        QCOMPARE(shot.pixelColor(shot.width() / 2, 3).rgb(), buttons[0]->colors().background.rgb());
    }

    void nothingClipped()
    {
        makeRow(3);
        for (HXSegmentedButton *b : buttons) {
            QVERIFY(b->width() >= b->minimumSizeHint().width());
            QVERIFY(b->height() >= QFontMetrics(b->font()).height());
        }
        // Adjacent segments share their edge line.
        QCOMPARE(buttons[1]->x(), buttons[0]->geometry().right());
        QCOMPARE(buttons[2]->x(), buttons[1]->geometry().right());
    }
};

QTEST_MAIN(tst_HXSegmentedButton)
#include "tst_HXSegmentedButton.moc"
