#include "NativeStatement.h"

#include "StoreReads.h"

#include "platform/kvc/KeyValueCoding.h"

#include <QDateTime>
#include <sqlite3.h>

NativeStatement::~NativeStatement()
{
    sqlite3_finalize(m_statement);
}

NativeStatement *NativeStatement::prepare(sqlite3 *db, const QString &sql, QString *error, int *code)
{
    sqlite3_stmt *st = nullptr;
    const QByteArray text = sql.toUtf8();
    const int rc = sqlite3_prepare_v2(db, text.constData(), int(text.size()), &st, nullptr);
    if (rc != SQLITE_OK) {
        if (error)
            *error = QString::fromUtf8(sqlite3_errmsg(db));
        if (code)
            *code = rc;
        sqlite3_finalize(st);
        return nullptr;
    }
    return new NativeStatement(db, st);
}

void NativeStatement::reset()
{
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
    m_failed = false;
    m_code = 0;
}

void NativeStatement::bind(int index, const QVariant &value)
{
    const int i = index + 1;
    if (!value.isValid() || value.isNull()) {
        sqlite3_bind_null(m_statement, i);
        return;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
        sqlite3_bind_int(m_statement, i, value.toBool() ? 1 : 0);
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        sqlite3_bind_double(m_statement, i, value.toDouble());
        return;
    case QMetaType::QDateTime:
        sqlite3_bind_int64(m_statement, i, value.toDateTime().toMSecsSinceEpoch());
        return;
    case QMetaType::QByteArray: {
        const QByteArray b = value.toByteArray();
        sqlite3_bind_blob64(m_statement, i, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
        return;
    }
    default:
        break;
    }
    if (kvc::isNumber(value)) { // the integer types
        sqlite3_bind_int64(m_statement, i, value.toLongLong());
        return;
    }
    const QString s = value.toString();
    sqlite3_bind_text16(m_statement, i, s.utf16(), int(s.size() * 2), SQLITE_TRANSIENT);
}

void NativeStatement::bindInt64(int index, qint64 value)
{
    sqlite3_bind_int64(m_statement, index + 1, value);
}

void NativeStatement::bindNull(int index)
{
    sqlite3_bind_null(m_statement, index + 1);
}

bool NativeStatement::next()
{
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW || rc == SQLITE_DONE) {
        StoreReads::noteRead(m_db);
        return rc == SQLITE_ROW;
    }
    m_failed = true;
    m_code = rc;
    if (StoreReads::isReadFailure(rc))
        StoreReads::noteFailed(rc, m_db, m_statement);
    return false;
}

QString NativeStatement::errorMessage() const
{
    return QString::fromUtf8(sqlite3_errmsg(m_db));
}

bool NativeStatement::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

qint64 NativeStatement::int64(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

double NativeStatement::real(int column) const
{
    return sqlite3_column_double(m_statement, column);
}

const char *NativeStatement::text(int column) const
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    return text ? text : "";
}

QVariant NativeStatement::value(int column, AttributeType type) const
{
    if (sqlite3_column_type(m_statement, column) == SQLITE_NULL)
        return {};
    switch (type) {
    case AttributeType::Integer:
        return QVariant(qlonglong(sqlite3_column_int64(m_statement, column)));
    case AttributeType::Double:
        return QVariant(sqlite3_column_double(m_statement, column));
    case AttributeType::Boolean:
        return QVariant(sqlite3_column_int64(m_statement, column) != 0);
    case AttributeType::String: {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
        return QVariant(QString::fromUtf8(text, sqlite3_column_bytes(m_statement, column)));
    }
    case AttributeType::Date:
        // In UTC: no time-zone look-up per value read or compared; shown dates go to local time.
        return QVariant(QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(m_statement, column), Qt::UTC));
    case AttributeType::Binary: {
        const auto *blob = static_cast<const char *>(sqlite3_column_blob(m_statement, column));
        return QVariant(QByteArray(blob, sqlite3_column_bytes(m_statement, column)));
    }
    }
    return {};
}
