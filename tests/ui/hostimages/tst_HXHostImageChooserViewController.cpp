#include "HXHostImageChooserViewControllerTestAccess.h"
#include "HostStoreFixture.h"
#include "PanelsTestAccess.h"
#include "Waits.h"
#include "refdata/HXCustomIconImporter.h"
#include "refdata/HXExternalDataResourceController.h"
#include "ui/hostimages/HXHostImageChooserViewController.h"
#include "ui/hostimages/HXHostImageSectionView.h"
#include "ui/widgets/Alert.h"
#include "ui/widgets/HXItemViewStyle.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

using Chooser = HXHostImageChooserViewController;

namespace {

// A store with two hosts (the first is the host list's first selected one), a catalogue
// with two custom icons, and a chooser over them.
struct ChooserFixture : HostStoreFixture
{
    QTemporaryDir sources;
    std::unique_ptr<HXExternalDataResourceController> catalogue;
    Device *first = nullptr;
    Device *second = nullptr;
    QList<ManagedObject *> designated;
    std::unique_ptr<Chooser> chooser;
    QStringList alerts;

    ChooserFixture()
    {
        QDir().mkpath(environment.appDataDir());
        catalogue = std::make_unique<HXExternalDataResourceController>(
            HXExternalDataResourceController::defaultResourceDirectory());
        Scan *scan = newScan();
        first = newHost(scan, QStringLiteral("198.18.0.10"));
        second = newHost(scan, QStringLiteral("198.18.0.11"));
        designated = { first, second };
        importIcons({ source(QStringLiteral("Camera.png")), source(QStringLiteral("Printer.png")) });
        AlertTestAccess::setHandler([this](const AlertRequest &request) {
            alerts << request.message + QLatin1Char('|') + request.informativeText;
            return 0;
        });
    }
    ~ChooserFixture() { AlertTestAccess::setHandler({}); }

    QString source(const QString &name)
    {
        QImage image(48, 48, QImage::Format_ARGB32);
        image.fill(QColor(0x2e, 0xa0, 0x43));
        const QString path = sources.filePath(name);
        image.save(path);
        return path;
    }
    void importIcons(const QStringList &paths)
    {
        HXCustomIconImporter(catalogue->applicationCustomIconsDirectory().toLocalFile()).importFiles(paths);
    }

    Chooser *make()
    {
        Chooser::HostSource hosts;
        hosts.clickedOrSelectedObjects = [this] { return designated; };
        hosts.selectedObject = [this]() -> ManagedObject * { return designated.value(0); };
        chooser = std::make_unique<Chooser>(hosts, nullptr, catalogue.get());
        for (int section : { 0, 1, 2, 3 })
            new QAbstractItemModelTester(
                chooser->sectionView(section)->sectionModel(), QAbstractItemModelTester::FailureReportingMode::QtTest,
                chooser.get());
        return chooser.get();
    }

    // The position of the image of `key` in a section, or -1.
    int position(int section, const QString &key) const
    {
        const HXHostImageList &images = chooser->shownImages(section);
        for (int i = 0; i < images.size(); ++i)
            if (images.at(i)->key() == key)
                return i;
        return -1;
    }

    QString customFile(const QString &key) const
    {
        return catalogue->applicationCustomIconsDirectory().toLocalFile() + QLatin1Char('/') + key + QStringLiteral(".tiff");
    }
};

QStringList names(const HXHostImageList &images)
{
    QStringList out;
    for (const auto &image : images)
        out << image->name().value_or(QString());
    return out;
}

} // namespace

class tst_HXHostImageChooserViewController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sectionsHoldTheGroups()
    {
        ChooserFixture f;
        Chooser *chooser = f.make();
        QCOMPARE(chooser->shownImages(0).size(), f.catalogue->blackAndWhiteHostImagesArray()->size());
        QCOMPARE(chooser->shownImages(1).size(), f.catalogue->systemHostImagesArray()->size());
        QCOMPARE(chooser->shownImages(2).size(), f.catalogue->extraHostImagesArray()->size());
        QCOMPARE(names(chooser->shownImages(3)), (QStringList { "Camera", "Printer" }));
        QCOMPARE(chooser->sectionView(3)->sectionModel()->rowCount(), 2);
        QVERIFY(!HXHostImageChooserViewControllerTestAccess::isDeleteButtonVisible(chooser));
    }

    // Filtering by display name, ignoring case, keeps the catalogue order in every section.
    void filterString()
    {
        ChooserFixture f;
        Chooser *chooser = f.make();
        QSignalSpy changed(chooser, &Chooser::filterStringChanged);
        chooser->setFilterString(QStringLiteral("MAC"));
        QCOMPARE(changed.size(), 1);
        int shown = 0;
        for (int section : { 0, 1, 2, 3 }) {
            const HXHostImageList &images = chooser->shownImages(section);
            for (const auto &image : images)
                QVERIFY2(image->name()->contains(QStringLiteral("mac"), Qt::CaseInsensitive), qPrintable(*image->name()));
            QCOMPARE(chooser->sectionView(section)->sectionModel()->rowCount(), images.size());
            shown += images.size();
        }
        QVERIFY(shown >= 10);
        QCOMPARE(names(chooser->shownImages(0)), QStringList { "Generic Virtual Machine" });
        const QStringList system = names(chooser->shownImages(1));
        QStringList expected;
        for (const auto &image : *f.catalogue->systemHostImagesArray())
            if (image->name()->contains(QStringLiteral("mac"), Qt::CaseInsensitive))
                expected << *image->name();
        QCOMPARE(system, expected);

        chooser->setFilterString(QStringLiteral("print"));
        QCOMPARE(names(chooser->shownImages(3)), QStringList { "Printer" });
        QCOMPARE(names(chooser->shownImages(0)), (QStringList { "Generic Ink Printer", "Generic Laser Printer" }));

        chooser->setFilterString(QStringLiteral("")); // an empty text matches nothing
        for (int section : { 0, 1, 2, 3 })
            QVERIFY(chooser->shownImages(section).isEmpty());
        chooser->setFilterString(QString());
        QCOMPARE(chooser->shownImages(3).size(), 2);
        QVERIFY(chooser->shownImages(0).size() > 20);
    }

    void applyAndReset_data()
    {
        QTest::addColumn<bool>("onlyHosts");
        QTest::newRow("hosts") << true;
        QTest::newRow("a scan among them") << false;
    }
    void applyAndReset()
    {
        QFETCH(bool, onlyHosts);
        ChooserFixture f;
        if (!onlyHosts)
            f.designated << f.newScan();
        Chooser *chooser = f.make();
        const int tv = f.position(0, QStringLiteral("Generic TV"));
        QVERIFY(tv >= 0);
        chooser->selectItem({ 0, tv });
        QCOMPARE(chooser->selectedIndexPath(), (HXImageIndexPath { 0, tv }));
        chooser->applyHostImage();
        QCOMPARE(chooser->result(), int(QDialog::Accepted));
        for (Device *host : { f.first, f.second }) {
            QCOMPARE(host->hasCustomImage(), onlyHosts);
            if (onlyHosts)
                QCOMPARE(host->imageName(), QStringLiteral("Generic TV"));
        }

        f.first->setImageName(QStringLiteral("Camera"));
        f.second->setImageName(QStringLiteral("Camera"));
        Chooser *again = f.make();
        again->resetHostImage();
        QCOMPARE(again->result(), int(QDialog::Accepted));
        for (Device *host : { f.first, f.second })
            QCOMPARE(host->hasCustomImage(), !onlyHosts);
    }

    // Applying with nothing selected changes no host and still dismisses.
    void applyWithoutSelection()
    {
        ChooserFixture f;
        Chooser *chooser = f.make();
        chooser->applyHostImage();
        QCOMPARE(chooser->result(), int(QDialog::Accepted));
        QVERIFY(!f.first->hasCustomImage());
    }

    // Shown: the image the first selected host shows is marked and selected once the
    // chooser has settled; a custom one shows the delete button.
    void preselectsTheHostsImage_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("section");
        QTest::newRow("custom") << "Printer" << 3;
        QTest::newRow("black and white") << "Generic TV" << 0;
        QTest::newRow("in no list") << "Somewhere" << -1;
    }
    void preselectsTheHostsImage()
    {
        QFETCH(QString, key);
        QFETCH(int, section);
        ChooserFixture f;
        f.first->setImageName(key);
        Chooser *chooser = f.make();
        chooser->show();
        f.clock.advance(99);
        QVERIFY(chooser->shownImages(0).isEmpty()); // emptied while appearing
        f.clock.advance(1);
        QVERIFY(!chooser->shownImages(0).isEmpty());
        f.clock.advance(500);
        const HXImageIndexPath selected = chooser->selectedIndexPath();
        QCOMPARE(selected.section, section);
        QCOMPARE(HXHostImageChooserViewControllerTestAccess::isDeleteButtonVisible(chooser), section == 3);
        int marked = 0;
        for (int s : { 0, 1, 2, 3 })
            for (const auto &image : chooser->shownImages(s))
                marked += image->isSelected();
        QCOMPARE(marked, section < 0 ? 0 : 1);
        if (section >= 0)
            QCOMPARE(chooser->shownImages(section).at(selected.item)->key(), key);
    }

    // Deleting a custom image removes its file, clears it from the first selected host only,
    // and marks what that host shows now.
    void deleteCustomImage()
    {
        ChooserFixture f;
        f.first->setImageName(QStringLiteral("Printer"));
        f.second->setImageName(QStringLiteral("Printer"));
        Chooser *chooser = f.make();
        QSignalSpy changed(chooser, &Chooser::customHostImagesChanged);
        const int printer = f.position(3, QStringLiteral("Printer"));
        chooser->selectItem({ 3, printer });
        QVERIFY(HXHostImageChooserViewControllerTestAccess::isDeleteButtonVisible(chooser));
        const qint64 oldImage = f.catalogue->cachedHostImage(QStringLiteral("Printer")).cacheKey();
        chooser->deleteSelectedImage();
        QVERIFY(!QFile::exists(f.customFile(QStringLiteral("Printer"))));
        QVERIFY(!f.first->hasCustomImage());
        QCOMPARE(f.second->imageName(), QStringLiteral("Printer"));
        QCOMPARE(names(chooser->shownImages(3)), QStringList { "Camera" });
        QCOMPARE(changed.size(), 1);
        QCOMPARE(chooser->result(), 0); // still open
        // A new icon of the same name is shown as itself, not as the deleted one.
        chooser->importCustomIcons({ f.source(QStringLiteral("Printer.png")) });
        QVERIFY(f.catalogue->cachedHostImage(QStringLiteral("Printer")).cacheKey() != oldImage);
        QCOMPARE(names(chooser->shownImages(3)), (QStringList { "Camera", "Printer" }));
        QCOMPARE(changed.size(), 2);
        f.clock.advance(110);
        QVERIFY(!HXHostImageChooserViewControllerTestAccess::isDeleteButtonVisible(chooser));
        QCOMPARE(chooser->selectedIndexPath().isValid(), f.position(1, f.first->imageName()) >= 0
                || f.position(0, f.first->imageName()) >= 0 || f.position(2, f.first->imageName()) >= 0);
    }

    void deleteRefusals()
    {
        ChooserFixture f;
        Chooser *chooser = f.make();
        chooser->deleteHostImage({ 1, 0 });
        QCOMPARE(f.log.filter(QStringLiteral("#")), QStringList { "WARNING: #89x347x" });
        QVERIFY(QFile::remove(f.customFile(QStringLiteral("Camera")))); // gone behind our back
        chooser->deleteHostImage({ 3, f.position(3, QStringLiteral("Camera")) });
        QVERIFY(f.log.contains(QStringLiteral("WARNING: #3ud8Zz")));
        QCOMPARE(names(chooser->shownImages(3)), (QStringList { "Camera", "Printer" }));
    }

    // Imported files appear at once; refused ones are explained in one alert.
    void importShowsNewImages()
    {
        ChooserFixture f;
        Chooser *chooser = f.make();
        QSignalSpy changed(chooser, &Chooser::customHostImagesChanged);
        const QString notAnImage = f.sources.filePath(QStringLiteral("notes.png"));
        QFile file(notAnImage);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not an image");
        file.close();
        chooser->importCustomIcons({ f.source(QStringLiteral("Router.png")), notAnImage, f.source(QStringLiteral("Printer.png")) });
        QCOMPARE(names(chooser->shownImages(3)), (QStringList { "Camera", "Printer", "Printer 2", "Router" }));
        QCOMPARE(chooser->sectionView(3)->sectionModel()->rowCount(), 4);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(f.alerts.size(), 1);
        QVERIFY2(f.alerts.first().contains(QStringLiteral("\"notes.png\" is not an image")), qPrintable(f.alerts.first()));
    }

    // A double click applies the image under the pointer.
    void doubleClickApplies()
    {
        ChooserFixture f;
        Chooser *chooser = f.make();
        chooser->resize(700, 600);
        chooser->show();
        QVERIFY(QTest::qWaitForWindowExposed(chooser));
        f.clock.advance(600);
        HXHostImageSectionView *view = chooser->sectionView(3);
        const QRect item = view->visualRect(view->sectionModel()->index(1));
        QVERIFY(item.isValid());
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, item.center());
        QCOMPARE(chooser->result(), int(QDialog::Accepted));
        QCOMPARE(f.first->imageName(), QStringLiteral("Printer"));
        QCOMPARE(f.second->imageName(), QStringLiteral("Printer"));
    }

    // HX_CHOOSER_SHOT=<file.png>: the chooser with a host showing a system image, for a look
    // (HX_CHOOSER_DARK=1: on a dark palette).
    void screenshot()
    {
        const QString path = qEnvironmentVariable("HX_CHOOSER_SHOT");
        if (path.isEmpty())
            QSKIP("HX_CHOOSER_SHOT not set");
        HXItemViewStyle::install(QStringLiteral("Fusion"));
        if (qEnvironmentVariableIsSet("HX_CHOOSER_DARK")) {
            QPalette dark;
            dark.setColor(QPalette::Window, QColor(0x35, 0x37, 0x3b));
            dark.setColor(QPalette::Base, QColor(0x24, 0x26, 0x2a));
            dark.setColor(QPalette::Button, QColor(0x40, 0x43, 0x48));
            for (auto role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
                dark.setColor(role, QColor(0xee, 0xee, 0xee));
            dark.setColor(QPalette::Highlight, QColor(0x35, 0x84, 0xe4));
            QApplication::setPalette(dark);
        }
        ChooserFixture f;
        f.first->setImageName(QStringLiteral("com.apple.imac-unibody-27"));
        Chooser *chooser = f.make();
        chooser->resize(720, 620);
        chooser->show();
        QVERIFY(QTest::qWaitForWindowExposed(chooser));
        f.clock.advance(600);
        QTest::qWait(hx::test::waitMs(200));
        QVERIFY(chooser->grab().save(path));
    }
};

QTEST_MAIN(tst_HXHostImageChooserViewController)
#include "tst_HXHostImageChooserViewController.moc"
