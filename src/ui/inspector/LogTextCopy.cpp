#include "LogTextCopy.h"

#include "net/Threading.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>

namespace {
QString tr(const char *text)
{
    return QApplication::translate("Log", text);
}
} // namespace

LogTextMimeData::LogTextMimeData(QByteArray utf8)
    : m_utf8(std::move(utf8))
{
}

namespace {
const QString kPlainText = QStringLiteral("text/plain");
const QString kUtf8Text = QStringLiteral("text/plain;charset=utf-8");
} // namespace

QStringList LogTextMimeData::formats() const
{
    return { kUtf8Text, kPlainText };
}

bool LogTextMimeData::hasFormat(const QString &mimeType) const
{
    return mimeType == kUtf8Text || mimeType == kPlainText;
}

QVariant LogTextMimeData::retrieveData(const QString &mimeType, QMetaType type) const
{
    if (!hasFormat(mimeType))
        return {};
    if (type.id() == QMetaType::QString)
        return QString::fromUtf8(m_utf8);
    return m_utf8; // shared, not copied
}

LogTextCopy::LogTextCopy(HXLogTableModel *model, QList<Range> rows, QWidget *window, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_rows(std::move(rows))
    , m_job(std::make_shared<Job>())
    , m_window(window)
{
    for (const Range &range : std::as_const(m_rows))
        m_total += range.second - range.first + 1;
}

LogTextCopy::~LogTextCopy()
{
    m_job->cancelled = true;
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
    freeElsewhere(std::move(m_job->lines));
    delete m_progress;
}

QString LogTextCopy::lineText(const QDateTime &date, const QString &message)
{
    QString text = message;
    if (const qsizetype at = text.indexOf(QLatin1Char('\n')); at >= 0)
        text.replace(at, 1, QLatin1Char(' '));
    return HXLogTableModel::dateText(date) + QStringLiteral(" : ") + text;
}

void LogTextCopy::takeRowsComing()
{
    m_takesComing = true;
    m_restIn = false;
    m_next = m_rows.isEmpty() ? 0 : m_rows.first().first;
}

void LogTextCopy::restIn()
{
    if (m_restIn)
        return;
    m_restIn = true;
    // Still taking: the text is made at the end of the rows shown.
    if (!m_follow.isEmpty())
        schedulePass();
}

void LogTextCopy::start()
{
    if (!m_model || (m_total == 0 && !m_takesComing)) {
        end();
        return;
    }
    m_job->lines.reserve(size_t(m_total));
    // Rows that come or go before all are taken move the rows still to take.
    m_follow << connect(m_model, &QAbstractItemModel::rowsInserted, this,
        [this](const QModelIndex &, int first, int last) { followInserted(first, last); });
    m_follow << connect(m_model, &QAbstractItemModel::rowsRemoved, this,
        [this](const QModelIndex &, int first, int last) { followRemoved(first, last); });
    // Another log: the rows are gone.
    m_follow << connect(m_model, &QAbstractItemModel::modelReset, this, &LogTextCopy::cancel);
    m_follow << connect(m_model, &QAbstractItemModel::layoutChanged, this, &LogTextCopy::cancel);
    QTimer::singleShot(kProgressAfterMs, this, [this] {
        if (m_ended)
            return;
        m_progress = new QProgressDialog(tr("Copying log lines…"), tr("Cancel"), 0, int(2 * m_total), m_window);
        m_progress->setObjectName(QStringLiteral("logCopyProgress"));
        m_progress->setWindowTitle(tr("Copy"));
        m_progress->setMinimumDuration(0);
        m_progress->setAutoClose(false);
        m_progress->setAutoReset(false);
        connect(m_progress, &QProgressDialog::canceled, this, &LogTextCopy::cancel);
        updateProgress();
        m_progress->show();
        m_progressTimer = new QTimer(this);
        connect(m_progressTimer, &QTimer::timeout, this, &LogTextCopy::updateProgress);
        m_progressTimer->start(100);
    });
    // From the next turn of the event loop: the key's own event ends at once.
    schedulePass();
}

void LogTextCopy::schedulePass()
{
    // On a timer, not a posted call: the event loop runs posted calls before input and painting,
    // timers after them.
    if (!m_passTimer) {
        m_passTimer = new QTimer(this);
        m_passTimer->setSingleShot(true);
        connect(m_passTimer, &QTimer::timeout, this, &LogTextCopy::takePass);
    }
    m_passTimer->start(0);
}

void LogTextCopy::updateProgress()
{
    if (!m_progress)
        return;
    m_progress->setMaximum(int(2 * m_total));
    m_progress->setValue(int(qsizetype(m_job->lines.size()) + m_job->made.load()));
}

void LogTextCopy::takePass()
{
    if (m_ended)
        return;
    // Rows are taken in steps until the pass has run its time, however fast this machine is.
    QElapsedTimer pass;
    pass.start();
    HXLogLine line;
    if (m_takesComing) {
        m_rows.clear();
        if (m_next < m_model->rowCount())
            m_rows.append({ m_next, m_model->rowCount() - 1 });
    }
    while (!m_rows.isEmpty() && pass.elapsed() < kPassMs) {
        Range &range = m_rows.first();
        const int last = std::min(range.second, range.first + kRowsPerStep - 1);
        for (int row = range.first; row <= last; ++row)
            if (m_model->valuesAt(row, &line))
                m_job->lines.push_back(std::move(line));
        range.first = last + 1;
        if (range.first > range.second)
            m_rows.removeFirst();
    }
    if (m_takesComing)
        m_next = m_rows.isEmpty() ? m_model->rowCount() : m_rows.first().first;
    if (!m_rows.isEmpty()) {
        schedulePass();
        return;
    }
    if (!m_restIn)
        return; // the rows to come schedule the next pass
    for (const QMetaObject::Connection &c : std::as_const(m_follow))
        disconnect(c);
    m_follow.clear();
    makeText();
}

void LogTextCopy::makeText()
{
    m_thread = QThread::create([job = m_job] {
        qsizetype length = 0;
        for (const HXLogLine &line : job->lines)
            length += line.message.size() + 32;
        job->text.reserve(length);
        const QLocale locale;
        qsizetype made = 0;
        for (const HXLogLine &line : job->lines) {
            if ((made & 1023) == 0) {
                if (job->cancelled)
                    break;
                job->made = made;
            }
            if (made > 0)
                job->text += '\n';
            job->text += lineText(
                line.hasDate ? QDateTime::fromMSecsSinceEpoch(line.when, Qt::UTC) : QDateTime(), line.message)
                             .toUtf8();
            ++made;
        }
        job->made = made;
        // The values go here, not on the main thread.
        std::vector<HXLogLine>().swap(job->lines);
    });
    // The thread's name, as tools and /proc show it.
    m_thread->setObjectName(QStringLiteral("Log copy"));
    connect(m_thread, &QThread::finished, this, [this] {
        if (m_ended)
            return;
        if (!m_job->cancelled && !m_job->text.isEmpty())
            Q_EMIT copied(std::exchange(m_job->text, QByteArray()));
        end();
    });
    m_thread->start();
}

void LogTextCopy::followInserted(int first, int last)
{
    const int count = last - first + 1;
    if (m_takesComing) {
        // Rows above those taken are left out; the others are taken in order.
        if (first < m_next) {
            m_next += count;
        } else {
            m_total += count;
            schedulePass();
        }
        return;
    }
    QList<Range> rows;
    for (const Range &range : std::as_const(m_rows)) {
        if (range.first >= first) {
            rows.append({ range.first + count, range.second + count });
        } else if (range.second >= first) {
            rows.append({ range.first, first - 1 });
            rows.append({ last + 1, range.second + count });
        } else {
            rows.append(range);
        }
    }
    m_rows = std::move(rows);
}

void LogTextCopy::followRemoved(int first, int last)
{
    const int count = last - first + 1;
    if (m_takesComing) {
        if (first < m_next)
            m_next -= std::min(last, m_next - 1) - first + 1;
        return;
    }
    QList<Range> rows;
    for (const Range &range : std::as_const(m_rows)) {
        // The part before the removed rows, and the part after them moved up.
        if (range.first < first)
            rows.append({ range.first, std::min(range.second, first - 1) });
        if (range.second > last)
            rows.append({ std::max(range.first, last + 1) - count, range.second - count });
    }
    m_rows = std::move(rows);
}

void LogTextCopy::cancel()
{
    if (m_ended)
        return;
    m_job->cancelled = true;
    // A running thread ends soon; what it made is dropped.
    end();
}

void LogTextCopy::end()
{
    if (m_ended)
        return;
    m_ended = true;
    for (const QMetaObject::Connection &c : std::as_const(m_follow))
        disconnect(c);
    m_follow.clear();
    if (m_passTimer)
        m_passTimer->stop();
    if (m_progressTimer)
        m_progressTimer->stop();
    if (m_progress)
        m_progress->hide();
    Q_EMIT ended();
}
