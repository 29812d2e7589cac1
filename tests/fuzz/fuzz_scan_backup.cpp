// Backup reader fuzzing: any bytes are either refused as a file or give records that the
// import's check accepts or refuses with a message, without faults.
#include "model/exchange/ScanBackupFile.h"
#include "model/exchange/ScanBackupImport.h"

#include <QByteArray>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QString error;
    const std::optional<QVariantList> records = scanbackup::parseRecords(bytes, &error);
    if (!records) {
        if (error.isEmpty()) {
            std::fprintf(stderr, "refused without a message\n");
            std::abort();
        }
        return 0;
    }
    for (const QVariant &record : *records) {
        const QString problem = ScanBackupImport::checkRecord(record);
        if (problem.isEmpty() && record.typeId() != QMetaType::QVariantMap) {
            std::fprintf(stderr, "accepted a record that is no dictionary\n");
            std::abort();
        }
        if (record.typeId() == QMetaType::QVariantMap) {
            const QVariantMap map = record.toMap();
            (void)scanbackup::parseDateText(map.value(QStringLiteral("creationDate")));
        }
    }
    return 0;
}
