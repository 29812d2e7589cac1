// The scans tree and its controller: rows follow the store without resets, the selection
// is one for every view, and index paths find scans.

#include "../../model/ModelTestFixture.h"
#include "model/entities/Header.h"
#include "ui/models/HXTreeController.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

class tst_ScansTreeModel : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ModelTestFixture> f;
    QList<SortDescriptor> order() const
    {
        return { { QStringLiteral("type"), true, SortDescriptor::Default },
            { QStringLiteral("isScannable"), false, SortDescriptor::Default },
            { QStringLiteral("name"), true, SortDescriptor::Default } };
    }
    static QStringList rows(const QAbstractItemModel *model)
    {
        QStringList out;
        for (int h = 0; h < model->rowCount(); ++h) {
            const QModelIndex header = model->index(h, 0);
            QStringList scans;
            for (int s = 0; s < model->rowCount(header); ++s)
                scans << model->index(s, 0, header).data().toString();
            out << header.data().toString() + QStringLiteral(": ") + scans.join(QLatin1String(", "));
        }
        return out;
    }

private Q_SLOTS:
    void init() { f = std::make_unique<ModelTestFixture>(); }
    void cleanup() { f.reset(); }

    void followsTheStoreRowByRow()
    {
        f->makeScan(ScanType::Custom, QStringLiteral("Beta"));
        f->makeScan(ScanType::NetworkScan, QStringLiteral("Home"));
        f->processEvents();
        HXTreeController tree(f->context.get());
        tree.setSortDescriptors(order());
        QAbstractItemModelTester tester(tree.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(tree.model(), &QAbstractItemModel::modelReset);
        QCOMPARE(rows(tree.model()),
            QStringList({ QStringLiteral("Network Scans: Home"), QStringLiteral("Custom Scans: Beta") }));

        // Insert into an existing section and a new one.
        Scan *alpha = f->makeScan(ScanType::Custom, QStringLiteral("Alpha"));
        Scan *folder = f->makeScan(ScanType::Folder, QStringLiteral("Stuff"));
        f->processEvents();
        QCOMPARE(rows(tree.model()),
            QStringList({ QStringLiteral("Network Scans: Home"), QStringLiteral("Custom Scans: Alpha, Beta"),
                QStringLiteral("Folders: Stuff") }));

        // A rename moves the row within its section.
        alpha->setName(QStringLiteral("Gamma"));
        f->processEvents();
        QCOMPARE(rows(tree.model()).value(1), QStringLiteral("Custom Scans: Beta, Gamma"));

        // A change of kind moves the scan to another section.
        alpha->setType(ScanType::Folder);
        f->processEvents();
        QCOMPARE(rows(tree.model()),
            QStringList({ QStringLiteral("Network Scans: Home"), QStringLiteral("Custom Scans: Beta"),
                QStringLiteral("Folders: Gamma, Stuff") }));

        // Deleting the last scan of a section takes the section with it.
        f->context->deleteObject(folder);
        f->context->deleteObject(alpha);
        f->processEvents();
        QCOMPARE(rows(tree.model()),
            QStringList({ QStringLiteral("Network Scans: Home"), QStringLiteral("Custom Scans: Beta") }));
        QCOMPARE(resets.count(), 0);
    }

    void indexPathsAndSelection()
    {
        Scan *home = f->makeScan(ScanType::NetworkScan, QStringLiteral("Home"));
        f->makeScan(ScanType::Custom, QStringLiteral("A"));
        Scan *b = f->makeScan(ScanType::Custom, QStringLiteral("B"));
        f->processEvents();
        HXTreeController tree(f->context.get());
        tree.setSortDescriptors(order());

        QCOMPARE(tree.indexPathOfObject(b), std::optional(QList<int>({ 1, 1 })));
        QCOMPARE(tree.indexPathOfObject(home->header()), std::optional(QList<int>({ 0 })));
        QVERIFY(!tree.selectedObject());

        QSignalSpy changed(&tree, &HXTreeController::selectionChanged);
        tree.selectScan(b);
        QCOMPARE(tree.selectedObject(), b);
        QCOMPARE(tree.selectionIndexPath(), QList<int>({ 1, 1 }));
        QCOMPARE(changed.count(), 1);

        // Nothing for null or a scan outside the tree.
        Scan *loose = f->context->insert<Scan>();
        tree.selectScan(nullptr);
        tree.selectScan(loose);
        QCOMPARE(tree.selectedObject(), b);

        // A second view sharing the selection model sees the same selection; a key of the
        // selected scan is announced as a selection value.
        QItemSelectionModel *shared = tree.selectionModel();
        QCOMPARE(tree.model()->objectForIndex(shared->selectedRows().value(0)), b);
        QSignalSpy values(&tree, &HXTreeController::selectionValueChanged);
        b->setName(QStringLiteral("C"));
        QVERIFY(values.contains(QVariantList { QStringLiteral("name") }));

        // Deleting the selected scan empties the selection.
        f->context->deleteObject(b);
        f->processEvents();
        QVERIFY(!tree.selectedObject());
        QCOMPARE(changed.count(), 2);
        QVERIFY(!tree.indexPathOfObject(b));
    }
};

QTEST_MAIN(tst_ScansTreeModel)
#include "tst_ScansTreeModel.moc"
