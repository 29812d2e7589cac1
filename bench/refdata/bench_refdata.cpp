// Start-up cost of the reference tables: making the controller (which loads the vendor table)
// and the first read of each lazy table, against a peer: the same vendor table built as a
// QHash of strings, the form a parsed property list would take. Prints milliseconds (median).
#include "BenchShort.h"
#include "HXExternalDataResourceControllerTestAccess.h"
#include "refdata/HXExternalDataResourceController.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

double medianMs(int runs, const std::function<void()> &work)
{
    QList<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times << timer.nsecsElapsed() / 1e6;
    }
    std::sort(times.begin(), times.end());
    return times.at(times.size() / 2);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString dir = HXExternalDataResourceController::defaultResourceDirectory();
    const int runs = benchSize(21, 3);
    qsizetype sink = 0;

    const double create = medianMs(runs, [&] {
        HXExternalDataResourceController controller(dir);
        sink += controller.MACVendorDictionary()->size();
    });

    HXExternalDataResourceController reference(dir);
    const QStringList keys = reference.MACVendorDictionary()->keys();
    const QStringList values = reference.MACVendorDictionary()->values();
    const double peer = medianMs(runs, [&] {
        QHash<QString, QString> hash;
        hash.reserve(keys.size());
        for (qsizetype i = 0; i < keys.size(); ++i)
            hash.insert(QString(keys.at(i).constData(), keys.at(i).size()),
                QString(values.at(i).constData(), values.at(i).size()));
        sink += hash.size();
    });

    const double lazy = medianMs(runs, [&] {
        HXExternalDataResourceController controller(dir);
        sink += controller.servicesDictionary()->size() + controller.modelIDURLsDictionary()->size()
            + controller.internalNameToModelIDDictionary()->size() + controller.mdnsSServiceNamesDictionary().size()
            + controller.extraIconFileNames()->size()
            + HXExternalDataResourceControllerTestAccess::hostImageCatalogueEntries(&controller).size();
    });

    const double lookups = medianMs(runs, [&] {
        for (const QString &key : keys)
            sink += HXExternalDataResourceControllerTestAccess::vendorForMAC(&reference, key).size();
    });

    std::printf("vendor prefixes: %lld\n", static_cast<long long>(keys.size()));
    std::printf("controller creation (vendor table loaded): %.3f ms\n", create);
    std::printf("peer: same table built as QHash<QString,QString>: %.3f ms (ratio %.1fx)\n", peer, peer / create);
    std::printf("creation + first read of every lazy table: %.3f ms\n", lazy);
    std::printf("%lld vendor look-ups by MAC text: %.3f ms\n", static_cast<long long>(keys.size()), lookups);
    return sink > 0 ? 0 : 1;
}
