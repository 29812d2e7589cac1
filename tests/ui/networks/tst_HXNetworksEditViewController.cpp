// The networks edit sheet: marks from the selected scan, apply and cancel, no selected scan,
// the order and the column bindings, the help popover, and the settings pane's row that
// presents the sheet.

#include "../scans/SheetFixture.h"
#include "HXNetworksEditViewControllerTestAccess.h"
#include "HXSettingsViewControllerTestAccess.h"
#include "Waits.h"
#include "ui/inspector/HXSettingsViewController.h"
#include "ui/models/HXArrayController.h"
#include "ui/networks/HXNetworksEditViewController.h"
#include "ui/widgets/HXHelpViewController.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QTest>

using Sheet = HXNetworksEditViewController;

class tst_HXNetworksEditViewController : public QObject
{
    Q_OBJECT

private:
    struct Lab
    {
        SheetFixture f;
        Network *a = nullptr, *b = nullptr, *c = nullptr;
        Scan *scan = nullptr;
        Lab()
        {
            a = network(QStringLiteral("02:00:5e:00:00:0a"), QStringLiteral("198.18.1.1"), QStringLiteral("A"));
            b = network(QStringLiteral("02:00:5e:00:00:0b"), QStringLiteral("198.18.2.1"), QStringLiteral("B"));
            c = network(QStringLiteral("02:00:5e:00:00:0c"), QStringLiteral("198.18.3.1"), QStringLiteral("C"));
            scan = f.makeScan(ScanType::Custom, QStringLiteral("Lab servers"));
            scan->addNetwork(a);
            scan->addNetwork(c);
            select(scan);
        }
        Network *network(const QString &mac, const QString &ip, const QString &name)
        {
            return Network::findOrCreateNetwork(
                mac, ip, std::nullopt, std::nullopt, std::nullopt, name, f.context.get());
        }
        void select(Scan *s)
        {
            f.tree->model()->refresh();
            if (s)
                f.tree->selectScan(s);
            else
                f.tree->setSelectionIndexPath({});
            QCOMPARE(f.tree->selectedScan(), s);
        }
    };

    static void present(Sheet &sheet)
    {
        sheet.presentAsSheet(nullptr);
        sheet.activateWindow(); // shortcuts reach the active window only
        QVERIFY(QTest::qWaitForWindowActive(&sheet));
    }
    // The ticked networks' names, as the table shows them.
    static QStringList ticked(Sheet &sheet)
    {
        QStringList out;
        QAbstractItemModel *model = sheet.tableView()->model();
        const int check = sheet.columnOfIdentifier(QStringLiteral("isBoundToSelectedNetwork"));
        const int name = sheet.columnOfIdentifier(QStringLiteral("name"));
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row, check).data(Qt::CheckStateRole).toInt() == Qt::Checked)
                out << model->index(row, name).data().toString();
        out.sort();
        return out;
    }
    static int rowOf(Sheet &sheet, Network *network)
    {
        return sheet.networksArrayController()->arrangedIndexOfObject(network);
    }
    // A click on the check box of the network's row, where the delegate draws it.
    static void clickCheckBox(Sheet &sheet, Network *network)
    {
        QTableView *table = sheet.tableView();
        const QModelIndex index = table->model()->index(
            rowOf(sheet, network), sheet.columnOfIdentifier(QStringLiteral("isBoundToSelectedNetwork")));
        QStyleOptionViewItem option;
        option.initFrom(table);
        option.rect = table->visualRect(index);
        option.features |= QStyleOptionViewItem::HasCheckIndicator;
        const QRect box = table->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, table);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, box.center());
    }
    // Space on the check box cell of the network's row.
    static void pressSpaceOnCheckBox(Sheet &sheet, Network *network)
    {
        QTableView *table = sheet.tableView();
        table->setFocus();
        table->setCurrentIndex(table->model()->index(
            rowOf(sheet, network), sheet.columnOfIdentifier(QStringLiteral("isBoundToSelectedNetwork"))));
        QTest::keyClick(table, Qt::Key_Space);
    }
    static QSet<Network *> networksOf(Scan *scan)
    {
        const QList<Network *> list = scan->networks();
        return QSet<Network *>(list.cbegin(), list.cend());
    }

private Q_SLOTS:
    void marksApplyAndCancel()
    {
        Lab lab;
        Sheet sheet;
        lab.f.attach(&sheet);
        present(sheet);
        QCOMPARE(ticked(sheet), QStringList({ QStringLiteral("A"), QStringLiteral("C") }));

        // Ticks alone change no binding; Control+Return applies and closes.
        clickCheckBox(sheet, lab.b);
        pressSpaceOnCheckBox(sheet, lab.c);
        QCOMPARE(ticked(sheet), QStringList({ QStringLiteral("A"), QStringLiteral("B") }));
        QCOMPARE(networksOf(lab.scan), QSet<Network *>({ lab.a, lab.c }));
        QTest::keyClick(&sheet, Qt::Key_Return, Qt::ControlModifier);
        HX_TRY_VERIFY(!sheet.isVisible(), 5000); // a shortcut clicks the button animated
        QCOMPARE(networksOf(lab.scan), QSet<Network *>({ lab.a, lab.b }));
        // The inverse follows before any save.
        QVERIFY(lab.b->scans().contains(lab.scan));
        QVERIFY(!lab.c->scans().contains(lab.scan));
        QVERIFY(lab.f.context->hasChanges());

        // Cancel changes no binding; the next showing ticks from the scan again.
        present(sheet);
        QCOMPARE(ticked(sheet), QStringList({ QStringLiteral("A"), QStringLiteral("B") }));
        clickCheckBox(sheet, lab.a);
        clickCheckBox(sheet, lab.c);
        sheet.cancelButton()->click();
        QVERIFY(!sheet.isVisible());
        QCOMPARE(networksOf(lab.scan), QSet<Network *>({ lab.a, lab.b }));
        present(sheet);
        QCOMPARE(ticked(sheet), QStringList({ QStringLiteral("A"), QStringLiteral("B") }));

        // Another scan's marks; then with no scan selected the sheet keeps them and applying
        // binds nothing.
        Scan *other = lab.f.makeScan(ScanType::Custom, QStringLiteral("Printers"));
        other->addNetwork(lab.c);
        sheet.cancelEdit();
        lab.select(other);
        present(sheet);
        QCOMPARE(ticked(sheet), QStringList({ QStringLiteral("C") }));
        sheet.cancelEdit();
        lab.select(nullptr);
        present(sheet);
        QCOMPARE(ticked(sheet), QStringList({ QStringLiteral("C") }));
        clickCheckBox(sheet, lab.a);
        sheet.applyButton()->click();
        QVERIFY(!sheet.isVisible());
        QCOMPARE(networksOf(lab.scan), QSet<Network *>({ lab.a, lab.b }));
        QCOMPARE(networksOf(other), QSet<Network *>({ lab.c }));
    }

    void orderAndColumnBindings()
    {
        Lab lab;
        // Equal names sort by comment, then by address with numbers compared by value.
        Network *x9
            = lab.network(QStringLiteral("02:00:5e:00:00:19"), QStringLiteral("198.18.0.9"), QStringLiteral("X"));
        Network *x10
            = lab.network(QStringLiteral("02:00:5e:00:00:1a"), QStringLiteral("198.18.0.10"), QStringLiteral("X"));
        Network *xCommented
            = lab.network(QStringLiteral("02:00:5e:00:00:1b"), QStringLiteral("198.18.0.2"), QStringLiteral("X"));
        xCommented->setComment(QStringLiteral("upstairs"));
        lab.b->setPublicAddress(QStringLiteral("198.19.0.7"));
        Sheet sheet;
        lab.f.attach(&sheet);
        present(sheet);
        QCOMPARE(sheet.networksArrayController()->arrangedObjects(),
            QList<ManagedObject *>({ x9, x10, xCommented, lab.c, lab.b, lab.a }));

        // Bound while shown, every column reads its key; unbound once hidden.
        QCOMPARE(HXNetworksEditViewControllerTestAccess::boundKeyPath(&sheet, QStringLiteral("publicIP")),
            QStringLiteral("arrangedObjects.publicAddress"));
        QAbstractItemModel *model = sheet.tableView()->model();
        const auto cell = [&](Network *n, const char *identifier, int role = Qt::DisplayRole) {
            return model->index(rowOf(sheet, n), sheet.columnOfIdentifier(QString::fromLatin1(identifier))).data(role);
        };
        QCOMPARE(cell(lab.b, "publicIP").toString(), QStringLiteral("198.19.0.7"));
        QCOMPARE(cell(lab.b, "macFormatted").toString(), QStringLiteral("02:00:5e:00:00:0b"));
        QCOMPARE(cell(xCommented, "comment").toString(), QStringLiteral("upstairs"));
        QVERIFY(!cell(lab.a, "isActiveImage", Qt::DecorationRole).value<QIcon>().isNull());
        QVERIFY(model->flags(model->index(0, sheet.columnOfIdentifier(QStringLiteral("isBoundToSelectedNetwork"))))
            & Qt::ItemIsUserCheckable);
        QVERIFY(
            !(model->flags(model->index(0, sheet.columnOfIdentifier(QStringLiteral("name")))) & Qt::ItemIsEditable));
        QCOMPARE(sheet.columnOfIdentifier(QStringLiteral("nosuchcolumn")), -1);
        sheet.dismiss();
        QVERIFY(!HXNetworksEditViewControllerTestAccess::columnBindingsEstablished(&sheet));
        QVERIFY(HXNetworksEditViewControllerTestAccess::boundKeyPath(&sheet, QStringLiteral("publicIP")).isNull());
        QVERIFY(cell(lab.b, "publicIP").toString().isEmpty());
        QVERIFY(!cell(lab.b, "isBoundToSelectedNetwork", Qt::CheckStateRole).isValid());

        // A network made meanwhile is listed at the next showing.
        Network *later
            = lab.network(QStringLiteral("02:00:5e:00:00:2a"), QStringLiteral("198.18.9.1"), QStringLiteral("Z"));
        present(sheet);
        QVERIFY(HXNetworksEditViewControllerTestAccess::columnBindingsEstablished(&sheet));
        QCOMPARE(rowOf(sheet, later), 0);
    }

    void helpPopoverAndOtherSegues()
    {
        Lab lab;
        Sheet sheet;
        lab.f.attach(&sheet);
        present(sheet);
        QPointer<HXHelpViewController> help = sheet.showHelp();
        QVERIFY(help->isVisible());
        QCOMPARE(help->textArray()->size(), 1);
        QCOMPARE(help->textArray()->first().value(QStringLiteral("header")), QStringLiteral("Assign Scans to Network"));
        QCOMPARE(help->textArray()->first().value(QStringLiteral("paragraph")),
            QStringLiteral("Select all Networks you would like to be assigned to the selected Custom Scan. This will "
                           "help Halvexo to decide if a Scan is reachable from within the Network your computer is "
                           "connected to."));
        QVERIFY(!lab.f.log.join(QLatin1Char('\n')).contains(QStringLiteral("#f43j8Gn")));
        HXHelpViewController other;
        sheet.prepareForSegue(QStringLiteral("showStatusHelp"), &other);
        QVERIFY(!other.textArray());
        QVERIFY(lab.f.log.last().endsWith(QStringLiteral("WARNING: #f43j8Gn")));
        help->close();
    }

    void settingsRowPresentsTheSheet()
    {
        Lab lab;
        Scan *networkScan = lab.f.makeScan(ScanType::NetworkScan, QStringLiteral("Home"));
        networkScan->addNetwork(lab.b);
        Scan *unbound = lab.f.makeScan(ScanType::Custom, QStringLiteral("Unbound"));
        UserDefaults::standard()->setInteger(1, QStringLiteral("SelectedInfosSettingsTab"));
        HXSettingsViewController pane;
        lab.f.attach(&pane);
        pane.loadViewIfNeeded();
        pane.resize(340, 720);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));

        const struct
        {
            Scan *scan;
            QString text;
            bool editable;
            QPalette::ColorRole role;
        } rows[] = { { lab.scan, QStringLiteral("A, C"), true, QPalette::WindowText },
            { unbound, QStringLiteral("None"), true, QPalette::PlaceholderText },
            { networkScan, QStringLiteral("B"), false, QPalette::WindowText } };
        for (const auto &row : rows) {
            lab.select(row.scan);
            QCOMPARE(HXSettingsViewControllerTestAccess::networksTextField(&pane)->text(), row.text);
            QCOMPARE(HXSettingsViewControllerTestAccess::networksTextField(&pane)->foregroundRole(), row.role);
            QCOMPARE(HXSettingsViewControllerTestAccess::editNetworksButton(&pane)->isEnabled(), row.editable);
        }

        // The button opens the one kept sheet for the selected scan; applying shows at once.
        lab.select(lab.scan);
        HXSettingsViewControllerTestAccess::editNetworksButton(&pane)->click();
        Sheet *sheet = pane.networksEditViewController();
        QVERIFY(sheet->isVisible());
        QCOMPARE(ticked(*sheet), QStringList({ QStringLiteral("A"), QStringLiteral("C") }));
        clickCheckBox(*sheet, lab.a);
        sheet->applyEdit();
        HX_TRY_COMPARE(HXSettingsViewControllerTestAccess::networksTextField(&pane)->text(), QStringLiteral("C"), 5000);
        HXSettingsViewControllerTestAccess::editNetworksButton(&pane)->click();
        QCOMPARE(pane.networksEditViewController(), sheet);
        QVERIFY(sheet->isVisible());
        sheet->cancelEdit();
        UserDefaults::standard()->setInteger(0, QStringLiteral("SelectedInfosSettingsTab"));
    }
};

QTEST_MAIN(tst_HXNetworksEditViewController)
#include "tst_HXNetworksEditViewController.moc"
