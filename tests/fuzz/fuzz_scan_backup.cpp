// Backup reader fuzzing: any bytes are either refused as a file or give records that the
// import's check accepts or refuses with a message, without faults.
#include "model/exchange/ScanBackupDocument.h"
#include "model/exchange/ScanBackupFile.h"
#include "model/exchange/ScanBackupImport.h"
#include "refdata/PropertyListReader.h"

#include <QByteArray>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QString error;
    const std::optional<ScanBackupDocument> document = ScanBackupDocument::parse(bytes, &error);
    if (!document) {
        if (error.isEmpty()) {
            std::fprintf(stderr, "refused without a message\n");
            std::abort();
        }
        return 0;
    }
    for (qsizetype i = 0; i < document->size(); ++i) {
        const QString problem = ScanBackupImport::checkRecord(*document, i);
        const QVariant summary = document->summary(i);
        if (problem.isEmpty() && summary.typeId() != QMetaType::QVariantMap) {
            std::fprintf(stderr, "accepted a record that is no dictionary\n");
            std::abort();
        }
        const QString created
            = PropertyListReader::scalar(ScanBackupDocument::value(document->record(i), "creationDate")).toString();
        (void)scanbackup::parseDateText(created.toStdString());
    }
    (void)scanbackup::parseRecords(bytes);
    return 0;
}
