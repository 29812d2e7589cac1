#include "model/DurationFormatter.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTest>

namespace {

// A Saturday, so that a weekday left in would show.
const QDateTime kDate(QDate(2026, 12, 12), QTime(10, 59, 7), Qt::UTC);

class DefaultLocale
{
public:
    explicit DefaultLocale(const QLocale &locale) { QLocale::setDefault(locale); }
    ~DefaultLocale() { QLocale::setDefault(m_saved); }

private:
    QLocale m_saved;
};

// What a joined date and time must never have: a separator at either end, two commas in a row, or the brackets of
// a field left out.
QString separatorFault(const QString &text)
{
    static const QString commas = QStringLiteral(
        "[,\\x{055D}\\x{060C}\\x{07F8}\\x{104A}\\x{1363}\\x{1802}\\x{3001}\\x{FE50}\\x{FF0C}\\x{FF64}]");
    static const QRegularExpression comma(QStringLiteral("^%1$").arg(commas));
    static const QRegularExpression doubled(QStringLiteral("%1\\s*%1").arg(commas));
    if (text.isEmpty())
        return QStringLiteral("empty");
    if (text.front().isSpace() || text.front().isPunct())
        return QStringLiteral("leading separator");
    if (text.back().isSpace() || comma.match(QString(text.back())).hasMatch())
        return QStringLiteral("trailing separator");
    if (doubled.match(text).hasMatch())
        return QStringLiteral("doubled separator");
    static const QRegularExpression emptyBrackets(QStringLiteral("[(\\[\\x{FF08}]\\s*[)\\]\\x{FF09}]"));
    if (emptyBrackets.match(text).hasMatch())
        return QStringLiteral("empty brackets");
    return {};
}

} // namespace

class tst_DurationFormatter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { qputenv("TZ", "UTC"); }

    void mediumDatesOfSomeLocales_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("mediumDateMediumTime");
        QTest::newRow("English") << "en_US"
                                 << "Dec 12, 2026, 10:59:07 AM";
        QTest::newRow("Hungarian") << "hu_HU"
                                   << "2026. dec. 12. 10:59:07";
        QTest::newRow("German") << "de_DE"
                                << "12. Dez. 2026, 10:59:07";
        // Date and time joined with the Arabic comma, as these locales write them.
        QTest::newRow("Persian") << "fa_IR" << QStringLiteral("۱۲ دسامبر ۲۰۲۶، ۱۰:۵۹:۰۷");
        QTest::newRow("Urdu") << "ur_PK" << QStringLiteral("12 دسمبر، 2026، 10:59:07 AM");
    }
    void mediumDatesOfSomeLocales()
    {
        QFETCH(QString, locale);
        QFETCH(QString, mediumDateMediumTime);
        DefaultLocale use { QLocale(locale) };
        QCOMPARE(DurationFormatter::mediumDateMediumTime(kDate), mediumDateMediumTime);
    }

    // Every locale Qt has: the weekday and the time zone leave no separator behind, and date and time join once.
    void everyLocaleJoinsCleanly()
    {
        const QList<QLocale> locales
            = QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
        QVERIFY(locales.size() > 100);
        QStringList faults;
        for (const QLocale &locale : locales) {
            DefaultLocale use { locale };
            const QString weekday = locale.dayName(kDate.date().dayOfWeek(), QLocale::LongFormat);
            const QStringList texts { locale.toString(kDate.date(), DurationFormatter::mediumDateFormat()),
                DurationFormatter::mediumTime(kDate), DurationFormatter::mediumDateShortTime(kDate),
                DurationFormatter::mediumDateMediumTime(kDate) };
            for (const QString &text : texts) {
                QString fault = separatorFault(text);
                if (fault.isEmpty() && weekday.size() > 3 && text.contains(weekday, Qt::CaseInsensitive))
                    fault = QStringLiteral("weekday");
                if (!fault.isEmpty())
                    faults << QStringLiteral("%1: %2 (%3)").arg(locale.name(), text, fault);
            }
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.mid(0, 20).join(QLatin1Char('\n'))));
    }
};

QTEST_GUILESS_MAIN(tst_DurationFormatter)
#include "tst_DurationFormatter.moc"
