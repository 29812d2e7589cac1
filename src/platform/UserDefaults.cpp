#include "UserDefaults.h"

#include <utility>

#include "MetaTypes.h"
#include "QuotedString.h"

#include "HXLog.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSettings>
#include <QStandardPaths>
#include <cmath>
#include <limits>
#include <utility>

namespace {

using metatypes::isInteger;
using metatypes::isReal;

QVariant canonicalInteger(qint64 n)
{
    if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max())
        return QVariant(int(n));
    return QVariant(qlonglong(n));
}

QVariant canonical(const QVariant &value);

template <typename Map> QVariant canonicalMap(const Map &in)
{
    QVariantMap map;
    for (auto it = in.begin(); it != in.end(); ++it) {
        QVariant c = canonical(it.value());
        if (!c.isValid())
            return {};
        map.insert(it.key(), c);
    }
    return map;
}

// The in-memory form of a property-list value: what a value reads back as from the file.
// Integers become int (or qlonglong), reals double, lists QVariantList, maps QVariantMap.
// Returns an invalid QVariant for anything else.
QVariant canonical(const QVariant &value)
{
    const int id = value.metaType().id();
    if (id == QMetaType::Bool || id == QMetaType::QString || id == QMetaType::Double)
        return value;
    if (id == QMetaType::Float)
        return QVariant(double(value.toFloat()));
    if (id == QMetaType::ULongLong || id == QMetaType::ULong) {
        const qulonglong u = value.toULongLong();
        if (u > qulonglong(std::numeric_limits<qint64>::max()))
            return {};
        return canonicalInteger(qint64(u));
    }
    if (isInteger(id))
        return canonicalInteger(value.toLongLong());
    if (id == QMetaType::QStringList) {
        QVariantList list;
        for (const QString &s : value.toStringList())
            list << QVariant(s);
        return list;
    }
    if (id == QMetaType::QVariantList) {
        QVariantList list;
        for (const QVariant &v : value.toList()) {
            QVariant c = canonical(v);
            if (!c.isValid())
                return {};
            list << c;
        }
        return list;
    }
    if (id == QMetaType::QVariantMap)
        return canonicalMap(value.toMap());
    if (id == QMetaType::QVariantHash)
        return canonicalMap(value.toHash());
    return {};
}


QString realText(double d)
{
    if (std::isnan(d))
        return QStringLiteral("nan");
    if (std::isinf(d))
        return d > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    QString t = QString::number(d, 'g', QLocale::FloatingPointShortest);
    if (!t.contains(QLatin1Char('.')) && !t.contains(QLatin1Char('e')))
        t += QLatin1String(".0");
    return t;
}

// Writes a canonical value. The syntax is JSON's, with reals always written with a fraction or
// exponent (so 171.0 stays a real) and the words inf, -inf, nan.
void encode(QString &out, const QVariant &v)
{
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        out += v.toBool() ? QLatin1String("true") : QLatin1String("false");
        break;
    case QMetaType::Int:
    case QMetaType::LongLong:
        out += QString::number(v.toLongLong());
        break;
    case QMetaType::Double:
        out += realText(v.toDouble());
        break;
    case QMetaType::QString:
        appendQuotedString(out, v.toString());
        break;
    case QMetaType::QVariantList: {
        out += QLatin1Char('[');
        bool first = true;
        for (const QVariant &e : v.toList()) {
            if (!first)
                out += QLatin1String(", ");
            first = false;
            encode(out, e);
        }
        out += QLatin1Char(']');
        break;
    }
    case QMetaType::QVariantMap: {
        out += QLatin1Char('{');
        const QVariantMap map = v.toMap();
        bool first = true;
        for (auto it = map.begin(); it != map.end(); ++it) {
            if (!first)
                out += QLatin1String(", ");
            first = false;
            appendQuotedString(out, it.key());
            out += QLatin1String(": ");
            encode(out, it.value());
        }
        out += QLatin1Char('}');
        break;
    }
    default:
        break;
    }
}

class Parser
{
public:
    explicit Parser(const QString &text)
        : m_s(text)
    {
    }

    bool parseAll(QVariant *out)
    {
        if (!parseValue(out, 0))
            return false;
        skipSpace();
        return m_i == m_s.size();
    }

private:
    static constexpr int kMaxDepth = 64;

    void skipSpace()
    {
        while (m_i < m_s.size() && m_s.at(m_i).isSpace())
            ++m_i;
    }
    bool consume(QLatin1String word)
    {
        if (QStringView(m_s).mid(m_i).startsWith(word)) {
            m_i += word.size();
            return true;
        }
        return false;
    }

    bool parseValue(QVariant *out, int depth)
    {
        if (depth > kMaxDepth)
            return false;
        skipSpace();
        if (m_i >= m_s.size())
            return false;
        const QChar c = m_s.at(m_i);
        if (c == QLatin1Char('"')) {
            QString s;
            if (!parseString(&s))
                return false;
            *out = s;
            return true;
        }
        if (c == QLatin1Char('['))
            return parseList(out, depth);
        if (c == QLatin1Char('{'))
            return parseMap(out, depth);
        if (consume(QLatin1String("true"))) {
            *out = true;
            return true;
        }
        if (consume(QLatin1String("false"))) {
            *out = false;
            return true;
        }
        if (consume(QLatin1String("nan"))) {
            *out = std::numeric_limits<double>::quiet_NaN();
            return true;
        }
        if (consume(QLatin1String("inf"))) {
            *out = std::numeric_limits<double>::infinity();
            return true;
        }
        if (consume(QLatin1String("-inf"))) {
            *out = -std::numeric_limits<double>::infinity();
            return true;
        }
        return parseNumber(out);
    }

    bool parseNumber(QVariant *out)
    {
        const qsizetype start = m_i;
        bool real = false;
        while (m_i < m_s.size()) {
            const QChar c = m_s.at(m_i);
            if (c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char('+')) {
                ++m_i;
            } else if (c == QLatin1Char('.') || c == QLatin1Char('e') || c == QLatin1Char('E')) {
                real = true;
                ++m_i;
            } else {
                break;
            }
        }
        const QString text = m_s.mid(start, m_i - start);
        bool ok = false;
        if (real) {
            const double d = text.toDouble(&ok);
            if (ok)
                *out = d;
        } else {
            const qlonglong n = text.toLongLong(&ok);
            if (ok)
                *out = canonicalInteger(n);
        }
        return ok && !text.isEmpty();
    }

    bool parseString(QString *out)
    {
        ++m_i; // opening quote
        while (m_i < m_s.size()) {
            const QChar c = m_s.at(m_i++);
            if (c == QLatin1Char('"'))
                return true;
            if (c != QLatin1Char('\\')) {
                *out += c;
                continue;
            }
            if (m_i >= m_s.size())
                return false;
            const QChar e = m_s.at(m_i++);
            switch (e.unicode()) {
            case '"':
                *out += QLatin1Char('"');
                break;
            case '\\':
                *out += QLatin1Char('\\');
                break;
            case '/':
                *out += QLatin1Char('/');
                break;
            case 'n':
                *out += QLatin1Char('\n');
                break;
            case 'r':
                *out += QLatin1Char('\r');
                break;
            case 't':
                *out += QLatin1Char('\t');
                break;
            case 'b':
                *out += QLatin1Char('\b');
                break;
            case 'f':
                *out += QLatin1Char('\f');
                break;
            case 'u': {
                if (m_i + 4 > m_s.size())
                    return false;
                bool ok = false;
                const ushort code = m_s.mid(m_i, 4).toUShort(&ok, 16);
                if (!ok)
                    return false;
                m_i += 4;
                *out += QChar(code);
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }

    // The rest of "[a, b]" or "{...}" after the opening bracket; element() parses one entry.
    template <typename Element> bool parseSequence(QChar close, Element element)
    {
        ++m_i;
        skipSpace();
        if (m_i < m_s.size() && m_s.at(m_i) == close) {
            ++m_i;
            return true;
        }
        for (;;) {
            if (!element())
                return false;
            skipSpace();
            if (m_i >= m_s.size())
                return false;
            const QChar c = m_s.at(m_i++);
            if (c == close)
                return true;
            if (c != QLatin1Char(','))
                return false;
        }
    }

    bool parseList(QVariant *out, int depth)
    {
        QVariantList list;
        const bool ok = parseSequence(QLatin1Char(']'), [&] {
            QVariant v;
            if (!parseValue(&v, depth + 1))
                return false;
            list << v;
            return true;
        });
        if (ok)
            *out = list;
        return ok;
    }

    bool parseMap(QVariant *out, int depth)
    {
        QVariantMap map;
        const bool ok = parseSequence(QLatin1Char('}'), [&] {
            skipSpace();
            QString key;
            if (m_i >= m_s.size() || m_s.at(m_i) != QLatin1Char('"') || !parseString(&key))
                return false;
            skipSpace();
            if (m_i >= m_s.size() || m_s.at(m_i++) != QLatin1Char(':'))
                return false;
            QVariant v;
            if (!parseValue(&v, depth + 1))
                return false;
            map.insert(key, v);
            return true;
        });
        if (ok)
            *out = map;
        return ok;
    }

    const QString &m_s;
    qsizetype m_i = 0;
};

using metatypes::isNumber;

// A stored value read as the registered value's type, when it converts cleanly.
QVariant asRegisteredType(const QVariant &value, const QVariant &registered)
{
    if (!registered.isValid() || value.metaType() == registered.metaType())
        return value;
    const int want = registered.metaType().id();
    const int have = value.metaType().id();
    if (isNumber(want) && isNumber(have)) {
        if (want == QMetaType::Bool)
            return QVariant(value.toDouble() != 0.0);
        if (have == QMetaType::Bool)
            return value; // true is no count or time
        if (isInteger(want)) {
            // Only a whole number that an integer holds exactly converts.
            const double d = value.toDouble();
            if (!std::isfinite(d) || std::floor(d) != d || std::fabs(d) > 9.0e15)
                return value;
        }
        QVariant v = value;
        return v.convert(registered.metaType()) ? v : value;
    }
    if (isNumber(want) && have == QMetaType::QString) {
        const QString s = value.toString().trimmed();
        if (want == QMetaType::Bool) {
            const QString l = s.toLower();
            if (l == QLatin1String("true") || l == QLatin1String("yes") || l == QLatin1String("1"))
                return QVariant(true);
            if (l == QLatin1String("false") || l == QLatin1String("no") || l == QLatin1String("0"))
                return QVariant(false);
            return value;
        }
        bool ok = false;
        if (isInteger(want)) {
            const qlonglong n = s.toLongLong(&ok);
            return ok ? canonicalInteger(n) : value;
        }
        const double d = s.toDouble(&ok);
        return ok ? QVariant(d) : value;
    }
    if (want == QMetaType::QString && isNumber(have) && have != QMetaType::Bool)
        return QVariant(value.toString());
    if (want == QMetaType::QStringList && have == QMetaType::QVariantList) {
        QStringList list;
        for (const QVariant &e : value.toList()) {
            if (e.metaType().id() != QMetaType::QString)
                return value;
            list << e.toString();
        }
        return list;
    }
    if (want == QMetaType::QVariantList && have == QMetaType::QStringList)
        return canonical(value);
    return value;
}

// Whether a user value, as asRegisteredType() gave it, can stand for the registered value.
bool isOfRegisteredKind(const QVariant &value, const QVariant &registered)
{
    const int want = registered.metaType().id();
    const int have = value.metaType().id();
    if (want == have)
        return true;
    if (want == QMetaType::Bool || want == QMetaType::QStringList)
        return false; // every acceptable form was converted
    if (isInteger(want))
        return isInteger(have); // a real left unconverted is not whole
    if (isNumber(want))
        return isNumber(have) && have != QMetaType::Bool;
    if (want == QMetaType::QVariantList)
        return have == QMetaType::QStringList;
    return false;
}

// Whether a numeric value of its registered kind is finite and inside the key's range.
bool isInRange(const QVariant &value, const QVariant &registered, const std::pair<double, double> *range)
{
    const int want = registered.metaType().id();
    if (!isNumber(want) || want == QMetaType::Bool)
        return true;
    const double d = value.toDouble();
    return std::isfinite(d) && (!range || (d >= range->first && d <= range->second));
}

} // namespace

QMutex UserDefaults::s_standardMutex;
UserDefaults *UserDefaults::s_standard = nullptr;

UserDefaults *UserDefaults::standard()
{
    QMutexLocker lock(&s_standardMutex);
    if (!s_standard)
        s_standard = new UserDefaults(defaultFilePath());
    return s_standard;
}

QString UserDefaults::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Halvexo/Halvexo.conf");
}

UserDefaults::UserDefaults(const QString &filePath, QObject *parent)
    : QObject(parent)
    , m_filePath(filePath)
{
    QDir().mkpath(QFileInfo(filePath).absolutePath());
    m_settings = std::make_unique<QSettings>(filePath, QSettings::IniFormat);
    const QStringList keys = m_settings->allKeys();
    for (const QString &key : keys) {
        const QVariant raw = m_settings->value(key);
        // A hand-written bare word that is no value text reads as that text.
        bool ok = false;
        QVariant v = decodeValue(raw.toString(), &ok);
        m_user.insert(key, ok ? v : QVariant(raw.toString()));
    }
}

UserDefaults::~UserDefaults()
{
    QMutexLocker lock(&m_mutex);
    m_settings->sync();
}

void UserDefaults::registerDefaults(const QVariantMap &defaults)
{
    QStringList changedKeys;
    {
        QMutexLocker lock(&m_mutex);
        for (auto it = defaults.begin(); it != defaults.end(); ++it) {
            const QVariant before = effectiveLocked(it.key());
            m_registered.insert(it.key(), it.value());
            if (effectiveLocked(it.key()) != before)
                changedKeys << it.key();
        }
    }
    for (const QString &key : std::as_const(changedKeys))
        Q_EMIT changed(key);
}

QVariant UserDefaults::registeredValue(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    return m_registered.value(key);
}

void UserDefaults::registerRanges(const QHash<QString, std::pair<double, double>> &ranges)
{
    QMutexLocker lock(&m_mutex);
    m_ranges.insert(ranges);
}

QVariant UserDefaults::effectiveLocked(const QString &key) const
{
    const auto user = m_user.constFind(key);
    const QVariant registered = m_registered.value(key);
    if (user == m_user.constEnd() || !registered.isValid())
        return user == m_user.constEnd() ? registered : user.value();
    QVariant value = asRegisteredType(user.value(), registered);
    const auto range = m_ranges.constFind(key);
    QString wrong;
    if (!isOfRegisteredKind(value, registered))
        wrong = QStringLiteral(" holds a value of the wrong type; its default is used.");
    else if (!isInRange(value, registered, range == m_ranges.constEnd() ? nullptr : &range.value()))
        wrong = QStringLiteral(" holds a value outside its range; its default is used.");
    if (wrong.isNull())
        return value;
    // A hand-edited file: the key reads as its default, and the log says so once.
    if (!m_wrongTypeKeys.contains(key)) {
        m_wrongTypeKeys.insert(key);
        m_wrongValueLines << QStringLiteral("WARNING: the setting ") + key + wrong;
    }
    return registered;
}

QVariant UserDefaults::objectForKey(const QString &key) const
{
    QStringList toLog;
    QVariant value;
    {
        QMutexLocker lock(&m_mutex);
        value = effectiveLocked(key);
        toLog.swap(m_wrongValueLines);
    }
    for (const QString &line : std::as_const(toLog))
        hxLog(line);
    return value;
}

bool UserDefaults::boolForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    const int id = v.metaType().id();
    if (isNumber(id))
        return v.toDouble() != 0.0;
    if (id == QMetaType::QString) {
        const QString s = v.toString().trimmed().toLower();
        if (s == QLatin1String("yes") || s == QLatin1String("true"))
            return true;
        return s.toDouble() != 0.0;
    }
    return false;
}

qint64 UserDefaults::integerForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    const int id = v.metaType().id();
    if (id == QMetaType::Bool)
        return v.toBool() ? 1 : 0;
    if (isInteger(id))
        return v.toLongLong();
    if (isReal(id) || id == QMetaType::QString) {
        bool ok = false;
        const qlonglong n = v.toString().trimmed().toLongLong(&ok);
        if (ok)
            return n;
        const double d = id == QMetaType::QString ? v.toString().trimmed().toDouble() : v.toDouble();
        if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18)
            return 0;
        return qint64(d);
    }
    return 0;
}

double UserDefaults::doubleForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    const int id = v.metaType().id();
    if (isNumber(id))
        return v.toDouble();
    if (id == QMetaType::QString)
        return v.toString().trimmed().toDouble();
    return 0.0;
}

QString UserDefaults::stringForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    const int id = v.metaType().id();
    if (id == QMetaType::QString)
        return v.toString();
    if (isInteger(id))
        return QString::number(v.toLongLong());
    if (isReal(id))
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    if (id == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    return QString();
}

QVariantList UserDefaults::arrayForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    const int id = v.metaType().id();
    if (id == QMetaType::QVariantList || id == QMetaType::QStringList)
        return v.toList();
    return {};
}

QStringList UserDefaults::stringArrayForKey(const QString &key) const
{
    QStringList out;
    for (const QVariant &e : arrayForKey(key)) {
        if (e.metaType().id() != QMetaType::QString)
            return {};
        out << e.toString();
    }
    return out;
}

QVariantMap UserDefaults::dictionaryForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    const int id = v.metaType().id();
    if (id == QMetaType::QVariantMap || id == QMetaType::QVariantHash)
        return canonical(v).toMap();
    return {};
}

void UserDefaults::writeLocked(const QString &key, const QVariant &value)
{
    m_user.insert(key, value);
    m_settings->setValue(key, encodeValue(value));
    syncLocked();
}

void UserDefaults::eraseLocked(const QString &key)
{
    m_user.remove(key);
    m_settings->remove(key);
    syncLocked();
}

void UserDefaults::syncLocked()
{
    if (m_syncBatches > 0) {
        m_syncPending = true;
        return;
    }
    m_settings->sync();
}

UserDefaults::SyncBatch::SyncBatch(UserDefaults *defaults)
    : m_defaults(defaults)
{
    if (!m_defaults)
        return;
    QMutexLocker lock(&m_defaults->m_mutex);
    ++m_defaults->m_syncBatches;
}

UserDefaults::SyncBatch::~SyncBatch()
{
    if (!m_defaults)
        return;
    QMutexLocker lock(&m_defaults->m_mutex);
    if (--m_defaults->m_syncBatches == 0 && std::exchange(m_defaults->m_syncPending, false))
        m_defaults->m_settings->sync();
}

void UserDefaults::setObject(const QVariant &value, const QString &key)
{
    if (!value.isValid()) {
        removeObject(key);
        return;
    }
    const QVariant c = canonical(value);
    if (!c.isValid()) {
        hxLog(QStringLiteral("WARNING: the value for the defaults key \"") + key + QStringLiteral("\" is of type ")
            + QString::fromLatin1(value.typeName()) + QStringLiteral(", which cannot be stored; nothing stored"));
        return;
    }
    bool differs = false;
    {
        QMutexLocker lock(&m_mutex);
        const QVariant before = effectiveLocked(key);
        if (m_user.contains(key) && m_user.value(key) == c && m_user.value(key).metaType() == c.metaType())
            return;
        writeLocked(key, c);
        differs = effectiveLocked(key) != before;
    }
    if (differs)
        Q_EMIT changed(key);
}

void UserDefaults::setInteger(qint64 value, const QString &key)
{
    setObject(QVariant(qlonglong(value)), key);
}

void UserDefaults::removeObject(const QString &key)
{
    bool differs = false;
    {
        QMutexLocker lock(&m_mutex);
        if (!m_user.contains(key))
            return;
        const QVariant before = effectiveLocked(key);
        eraseLocked(key);
        differs = effectiveLocked(key) != before;
    }
    if (differs)
        Q_EMIT changed(key);
}

void UserDefaults::setInitialValues(const QVariantMap &values)
{
    QMutexLocker lock(&m_mutex);
    m_initial = values;
}

QVariantMap UserDefaults::initialValues() const
{
    QMutexLocker lock(&m_mutex);
    return m_initial;
}

void UserDefaults::revertToInitialValues()
{
    const QStringList keys = initialValues().keys();
    for (const QString &key : keys)
        revertToInitialValue(key);
}

void UserDefaults::revertToInitialValue(const QString &key)
{
    QVariant initial;
    QVariant registered;
    {
        QMutexLocker lock(&m_mutex);
        if (!m_initial.contains(key))
            return;
        initial = m_initial.value(key);
        registered = m_registered.value(key);
    }
    if (registered.isValid() && canonical(registered) == canonical(initial))
        removeObject(key);
    else
        setObject(initial, key);
}

void UserDefaults::synchronize()
{
    QMutexLocker lock(&m_mutex);
    m_settings->sync();
}

QString UserDefaults::encodeValue(const QVariant &value, bool *ok)
{
    const QVariant c = canonical(value);
    if (ok)
        *ok = c.isValid();
    QString out;
    if (c.isValid())
        encode(out, c);
    return out;
}

QVariant UserDefaults::decodeValue(const QString &text, bool *ok)
{
    QVariant out;
    Parser parser(text);
    const bool parsed = parser.parseAll(&out);
    if (ok)
        *ok = parsed;
    return parsed ? out : QVariant();
}
