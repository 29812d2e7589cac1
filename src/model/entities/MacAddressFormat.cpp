#include "MacAddressFormat.h"

#include "platform/HXLog.h"

#include <QStringList>

QString MacAddressFormat::formatted(const QString &mac, qint64 syntax)
{
    if (syntax < 1 || syntax > 6) {
        hxLog(QStringLiteral("WARNING: #j8/8b8 - ") + QString::number(syntax));
        syntax = 1;
    }
    const QStringList groups = mac.split(QLatin1Char(':'));
    QString text;
    switch ((syntax - 1) % 3) {
    case 0:
        text = mac;
        break;
    case 1:
        text = groups.join(QLatin1Char('-'));
        break;
    case 2:
        for (int i = 0; i < groups.size(); ++i) {
            text += groups.at(i);
            if (i % 2 == 1 && i != groups.size() - 1)
                text += QLatin1Char('.');
        }
        break;
    }
    return syntax >= 4 ? text.toLower() : text;
}
