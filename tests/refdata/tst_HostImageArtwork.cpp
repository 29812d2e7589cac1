#include "HXExternalDataResourceControllerTestAccess.h"
#include "HXLogTestAccess.h"
#include "TestEnvironment.h"
#include "model/ImageResources.h"
#include "model/migration/LegacyImageNames.h"
#include "platform/HXLog.h"
#include "refdata/HXExternalDataResourceController.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QTest>

using Controller = HXExternalDataResourceController;

namespace {

// Keys that hosts, rules, model information and older stores name.
QStringList namedKeys()
{
    QStringList keys { "GenericNetworkIcon", "public.generic-pc", "Generic Gateway",
        // standard rules
        "com.apple.iphone", "com.apple.ipad", "com.apple.ipod-touch", "GenericFileServerIcon", "Generic TV",
        "com.apple.apple-tv-4", "Generic Ink Printer", "com.apple.imac-unibody-27",
        "com.apple.macbookpro-15-retina-display", "com.apple.macpro-cylinder", "com.apple.macmini-unibody-no-optical",
        "com.apple.watch-series4-1" };
    keys << legacyImageNames().values();
    const auto &models = Controller::sharedInstance()->modelIDURLsDictionary();
    for (const auto &info : *models)
        keys << info.value(QStringLiteral("imagePath"));
    keys.removeAll(QString());
    keys.removeDuplicates();
    return keys;
}

QStringList statusImageNames()
{
    QStringList names;
    for (const char *base : { "NSStatusAvailable", "NSStatusPartiallyAvailable", "NSStatusUnavailable", "NSStatusNone" })
        names << QLatin1String(base) << QLatin1String(base) + QStringLiteral("Flat");
    names << QStringLiteral("NSStatusInvisible");
    return names;
}

// How many pixels of an icon drawn at `side` are not transparent.
int coveredPixels(const QIcon &icon, int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    icon.paint(&painter, image.rect());
    painter.end();
    int covered = 0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            covered += qAlpha(image.pixel(x, y)) > 0;
    return covered;
}

QPalette palette(bool dark)
{
    QPalette p;
    const QColor window = dark ? QColor(0x2b, 0x2d, 0x31) : QColor(0xf6, 0xf6, 0xf6);
    const QColor text = dark ? QColor(0xee, 0xee, 0xee) : QColor(0x20, 0x20, 0x20);
    for (auto role : { QPalette::Window, QPalette::Base })
        p.setColor(role, window);
    for (auto role : { QPalette::WindowText, QPalette::Text })
        p.setColor(role, text);
    return p;
}

} // namespace

class tst_HostImageArtwork : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_env.isValid());
        HXLogTestAccess::setObserver([this](const QString &line) { m_log << line; });
    }

    // Every key resolves to artwork of its own (no fallback to the generic computer) that
    // covers a fair part of its square at 16, 32 and 128 pixels.
    void everyNamedKeyHasItsOwnArtwork()
    {
        Controller *controller = Controller::sharedInstance();
        QStringList keys = namedKeys();
        for (const HXHostImageList &group : { *controller->blackAndWhiteHostImagesArray(),
                 *controller->systemHostImagesArray(), *controller->extraHostImagesArray() }) {
            for (const auto &image : group)
                keys << image->key();
        }
        keys.removeDuplicates();
        QVERIFY(keys.size() > 50);
        for (const QString &key : std::as_const(keys)) {
            m_log.clear();
            const QIcon icon = controller->cachedHostImage(key);
            QVERIFY2(!icon.isNull(), qPrintable(key));
            QVERIFY2(m_log.isEmpty(), qPrintable(key + QStringLiteral(": ") + m_log.join(u'|')));
            for (int side : { 16, 32, 128 })
                QVERIFY2(coveredPixels(icon, side) > side * side / 5, qPrintable(key + QString::number(side)));
        }
        for (const QString &name : statusImageNames()) {
            const QIcon icon = hxImageNamed(name);
            QVERIFY2(!icon.isNull(), qPrintable(name));
            QVERIFY2(coveredPixels(icon, 16) > 16 * 16 / 5, qPrintable(name));
        }
    }

    // One-colour drawings take the palette's text colour: dark on light, light on dark.
    void blackAndWhiteImagesFollowThePalette()
    {
        const QIcon icon = hxImageNamed(QStringLiteral("Generic Router"));
        for (bool dark : { false, true }) {
            QGuiApplication::setPalette(palette(dark));
            const QImage image = icon.pixmap(32).toImage();
            int lightness = 0, counted = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (qAlpha(image.pixel(x, y)) == 255) {
                        lightness += QColor(image.pixel(x, y)).lightness();
                        ++counted;
                    }
            QVERIFY(counted > 0);
            QVERIFY2(dark ? lightness / counted > 200 : lightness / counted < 60, qPrintable(QString::number(dark)));
        }
        QGuiApplication::setPalette(QPalette());
    }

    // HX_CONTACT_SHEET=<file.png>: every image at 16, 32 and 128 pixels on a light and a
    // dark palette, for a look by eye.
    void contactSheet()
    {
        const QString path = qEnvironmentVariable("HX_CONTACT_SHEET");
        if (path.isEmpty())
            QSKIP("HX_CONTACT_SHEET not set");
        Controller *controller = Controller::sharedInstance();
        QList<QPair<QString, QIcon>> icons;
        for (const auto &image : HXExternalDataResourceControllerTestAccess::allHostImages(controller))
            icons << qMakePair(image->key(), image->image());
        for (const QString &name : statusImageNames())
            icons << qMakePair(name, hxImageNamed(name));
        const int columns = 6, cell = 200;
        const int rows = int((icons.size() + columns - 1) / columns);
        QImage sheet(columns * cell * 2, rows * cell, QImage::Format_ARGB32);
        for (bool dark : { false, true }) {
            QGuiApplication::setPalette(palette(dark));
            QPainter painter(&sheet);
            const int offset = dark ? columns * cell : 0;
            painter.fillRect(offset, 0, columns * cell, rows * cell, palette(dark).color(QPalette::Window));
            for (int i = 0; i < icons.size(); ++i) {
                const int x = offset + (i % columns) * cell, y = int(i / columns) * cell;
                icons.at(i).second.paint(&painter, QRect(x + 4, y + 4, 128, 128));
                icons.at(i).second.paint(&painter, QRect(x + 140, y + 10, 32, 32));
                icons.at(i).second.paint(&painter, QRect(x + 148, y + 60, 16, 16));
                painter.setPen(palette(dark).color(QPalette::Text));
                QFont font = painter.font();
                font.setPixelSize(11);
                painter.setFont(font);
                painter.drawText(QRect(x, y + 140, cell, 40), Qt::AlignHCenter | Qt::TextWordWrap, icons.at(i).first);
            }
        }
        QGuiApplication::setPalette(QPalette());
        QVERIFY(sheet.save(path));
    }

private:
    TestEnvironment m_env;
    QStringList m_log;
};

QTEST_MAIN(tst_HostImageArtwork)
#include "tst_HostImageArtwork.moc"
