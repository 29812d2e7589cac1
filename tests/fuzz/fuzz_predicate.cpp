// Parser fuzzing: any text either fails with a message or gives a predicate that evaluates
// without faults and whose canonical text parses back to the same text and meaning.
#include "model/predicate/Predicate.h"

#include <QVariantMap>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void failure(const char *what, const QString &text)
{
    std::fprintf(stderr, "%s: %s\n", what, text.toUtf8().constData());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QVariantList arguments { QStringLiteral("x\"y\\"), 5, 2.5, true, QVariant(),
        QVariantList { 1, QStringLiteral("a"), QVariantList {} }, QStringLiteral("^a.*$") };
    static const QVariantMap record {
        { QStringLiteral("name"), QStringLiteral("Living Room TV") },
        { QStringLiteral("type"), 4 },
        { QStringLiteral("isFavorite"), true },
        { QStringLiteral("pingTime"), 12.5 },
        { QStringLiteral("mac"), QVariant() },
        { QStringLiteral("ports"),
            QVariantList {
                QVariantMap { { QStringLiteral("number"), 22 } }, QVariantMap { { QStringLiteral("number"), 80 } } } },
        { QStringLiteral("tags"), QStringList { QStringLiteral("a"), QStringLiteral("B") } },
    };

    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    QString error;
    const Predicate p = Predicate::parse(text, arguments, &error);
    if (!p.isValid()) {
        if (error.isEmpty() || !p.format().isEmpty() || p.evaluate(record))
            failure("invalid predicate without message", text);
        return 0;
    }
    const bool onRecord = p.evaluate(record);
    const bool onText = p.evaluate(QStringLiteral("abc"));
    const bool onNil = p.evaluate(QVariant());
    p.validateKeys([](const QString &) { return true; });

    const QString printed = p.format();
    if (printed.size() > Predicate::MaximumLength)
        return 0;
    const Predicate again = Predicate::parse(printed, {}, &error);
    if (!again.isValid())
        failure(qPrintable(QStringLiteral("canonical text does not parse (%1)").arg(error)), printed);
    if (again.format() != printed)
        failure("canonical text is not stable", printed);
    if (again.evaluate(record) != onRecord || again.evaluate(QStringLiteral("abc")) != onText
        || again.evaluate(QVariant()) != onNil)
        failure("canonical text means something else", printed);
    return 0;
}
