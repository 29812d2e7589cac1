// Backup reader fuzzing: any bytes are either refused as a file or give records that the
// import's check accepts or refuses with a message, without faults. Files nested far deeper
// than a backup is, or with texts over its limits, take megabytes: scan_backup_seeds.py makes
// them, and -max_len lets inputs grow to their size:
//   tests/fuzz/scan_backup_seeds.py /tmp/scan_backup_seeds
//   build/fuzz/tests/fuzz/fuzz_scan_backup -max_len=8388608 -rss_limit_mb=4096 -runs=1000000 \
//     /tmp/corpus tests/fuzz/corpus/scan_backup /tmp/scan_backup_seeds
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
        if (problem.isEmpty() && !document->summary(i)) {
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
