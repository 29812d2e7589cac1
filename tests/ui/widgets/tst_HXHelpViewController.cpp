#include "Waits.h"
#include "model/SharedFonts.h"
#include "ui/widgets/HXHelpViewController.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTest>

using Entries = QList<HelpTextEntry>;

class tst_HXHelpViewController : public QObject
{
    Q_OBJECT

    // The column as text: "row[icon,header:T]" for a row, "p:T" for a paragraph.
    static QStringList column(const HXHelpViewController &help)
    {
        QStringList out;
        QLayout *layout = help.helpStackView()->layout();
        for (int i = 0; i < layout->count(); ++i) {
            QWidget *w = layout->itemAt(i)->widget();
            if (w->objectName() == QLatin1String("paragraph")) {
                out << QStringLiteral("p:") + static_cast<QLabel *>(w)->text();
                continue;
            }
            QStringList parts;
            QLayout *row = w->layout();
            for (int j = 0; j < row->count(); ++j) {
                QWidget *part = row->itemAt(j)->widget();
                if (!part)
                    continue;
                if (part->objectName() == QLatin1String("headerImage"))
                    parts << QStringLiteral("icon%1x%2").arg(part->width()).arg(part->height());
                else
                    parts << QStringLiteral("header:") + static_cast<QLabel *>(part)->text();
            }
            out << QStringLiteral("row[") + parts.join(u',') + u']';
        }
        return out;
    }

private Q_SLOTS:
    void column_data()
    {
        QTest::addColumn<bool>("hasArray");
        QTest::addColumn<Entries>("entries");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("nil") << false << Entries {} << QStringList {};
        QTest::newRow("empty") << true << Entries {} << QStringList {};
        QTest::newRow("paragraph only") << true << Entries { { { "paragraph", "Body." } } } << QStringList { "p:Body." };
        QTest::newRow("icon without header")
            << true << Entries { { { "headerImageName", "NSStatusAvailable" }, { "header", "" }, { "paragraph", "B" } } }
            << QStringList { "row[icon16x16]", "p:B" };
        QTest::newRow("empty header, no icon")
            << true << Entries { { { "header", "" }, { "headerImageName", "" }, { "paragraph", "B" } } }
            << QStringList { "p:B" };
        QTest::newRow("full entries in order")
            << true
            << Entries { { { "headerImageName", "NSStatusAvailable" }, { "header", "Online" }, { "paragraph", "Up." } },
                   { { "header", "Offline" }, { "paragraph", "Down." } } }
            << QStringList { "row[icon16x16,header:Online]", "p:Up.", "row[header:Offline]", "p:Down." };
        QTest::newRow("unknown image keeps an empty icon")
            << true << Entries { { { "headerImageName", "no-such-image" }, { "header", "T" }, { "paragraph", "B" } } }
            << QStringList { "row[icon16x16,header:T]", "p:B" };
    }
    void column()
    {
        QFETCH(bool, hasArray);
        QFETCH(Entries, entries);
        QFETCH(QStringList, expected);
        HXHelpViewController help;
        if (hasArray)
            help.setTextArray(entries);
        help.show();
        QCOMPARE(column(help), expected);
        // Showing again with the same list holds the same views once.
        help.hide();
        help.show();
        QCOMPARE(column(help), expected);
        help.hide();
    }

    void newListReplacesTheOld()
    {
        HXHelpViewController help;
        help.setTextArray({ { { "header", "One" }, { "paragraph", "First" } } });
        help.show();
        help.hide();
        help.setTextArray({ { { "paragraph", "Second" } } });
        help.show();
        QCOMPARE(column(help), QStringList { "p:Second" });
    }

    void headerLookAndTexts()
    {
        HXHelpViewController help;
        help.setTextArray({ { { "header", "Title" }, { "paragraph", "A long paragraph that wraps over several lines "
                                                                     "because it is much wider than the popover." } } });
        help.show();
        auto *header = help.findChild<QLabel *>(QStringLiteral("header"));
        auto *paragraph = help.findChild<QLabel *>(QStringLiteral("paragraph"));
        QVERIFY(header->font().bold());
        QCOMPARE(header->font().pointSizeF(), sharedfonts::regularFont().pointSizeF());
        QVERIFY(!paragraph->font().bold());
        QVERIFY(paragraph->textInteractionFlags() & Qt::TextSelectableByMouse);
        QCOMPARE(paragraph->textFormat(), Qt::PlainText); // presenters' texts are never markup
        QVERIFY(paragraph->wordWrap());
        // Nothing clipped: the popover is as tall as its wrapped text needs.
        QVERIFY(paragraph->height() >= paragraph->heightForWidth(paragraph->width()));
        QVERIFY(help.height() > paragraph->height());

        // The desktop turns dark while the popover is open: the header stays readable, lighter
        // than the window it is on.
        const QPalette light = QApplication::palette();
        QPalette dark = light;
        dark.setColor(QPalette::Window, QColor(0x2d, 0x2d, 0x2d));
        dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
        QApplication::setPalette(dark);
        HX_TRY_COMPARE(help.palette().color(QPalette::Window), dark.color(QPalette::Window), 5000);
        const QColor title = header->palette().color(QPalette::WindowText);
        const QColor window = help.palette().color(QPalette::Window);
        QApplication::setPalette(light);
        QVERIFY2(title.lightness() - window.lightness() > 100,
            qPrintable(QStringLiteral("header %1 on %2").arg(title.name(), window.name())));
    }

    void popupAndClosing()
    {
        QWidget window;
        auto *button = new QPushButton(QStringLiteral("?"), &window);
        button->setGeometry(20, 20, 30, 30);
        window.resize(300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        auto *help = new HXHelpViewController(&window);
        help->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<HXHelpViewController> guard(help);
        help->setTextArray({ { { "paragraph", "Help" } } });
        help->popup(button);
        QVERIFY(QTest::qWaitForWindowExposed(help));
        QVERIFY(help->windowFlags() & Qt::Popup);
        QCOMPARE(QApplication::activePopupWidget(), help);
        QVERIFY(help->geometry().top() >= button->mapToGlobal(QPoint(0, button->height())).y());

        QTest::keyClick(help, Qt::Key_Escape);
        HX_TRY_VERIFY(guard.isNull(), 5000); // closed and deleted
        QVERIFY(!QApplication::activePopupWidget());
    }
};

QTEST_MAIN(tst_HXHelpViewController)
#include "tst_HXHelpViewController.moc"
