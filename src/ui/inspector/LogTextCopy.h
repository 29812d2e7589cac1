#pragma once

#include "HXLogTableModel.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMimeData>
#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <memory>
#include <utility>
#include <vector>

class QProgressDialog;
class QThread;
class QTimer;
class QWidget;

// Copy's text on the clipboard, held as the UTF-8 bytes the copy made: given as they are for
// plain text in UTF-8 (an X selection's usual target), and as a string made from them when one
// is asked for, so a paste elsewhere converts nothing on the main thread, however often asked.
class LogTextMimeData : public QMimeData
{
    Q_OBJECT

public:
    explicit LogTextMimeData(QByteArray utf8);

    QStringList formats() const override;
    bool hasFormat(const QString &mimeType) const override;

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override;

private:
    QByteArray m_utf8;
};

// The text Copy puts on the clipboard for some rows of a log table: one line per row, the date,
// " : " and the message with its first line break made a space. The rows' values are taken in
// short passes of the event loop (rows inserted or removed meanwhile are followed), the text is made
// on a thread of its own, in UTF-8; past a second, a progress dialog over `window` tells how far
// it is and can cancel it.
class LogTextCopy : public QObject
{
    Q_OBJECT

public:
    using Range = std::pair<int, int>; // first and last row
    // `rows` in ascending order, not overlapping.
    LogTextCopy(HXLogTableModel *model, QList<Range> rows, QWidget *window, QObject *parent = nullptr);
    // Cancels what is under way; returns once its thread has stopped.
    ~LogTextCopy() override;

    // Takes the rows that come below the ones taken too, and makes the text only once restIn()
    // tells that no more come: Select All of a log whose older lines are still being read. The
    // rows given are then all the rows shown. Before start().
    void takeRowsComing();
    void restIn();

    void start();
    void cancel();
    HXLogTableModel *model() const { return m_model; }

    static QString lineText(const QDateTime &date, const QString &message);
    // A pass of the event loop takes rows for this long, in steps of this many rows.
    static constexpr int kPassMs = 6;
    static constexpr int kRowsPerStep = 1000;
    static constexpr int kProgressAfterMs = 1000;

Q_SIGNALS:
    // The text of every row, in row order, in UTF-8; not sent when cancelled or without a row.
    void copied(const QByteArray &utf8);
    // After copied(), or once cancelled.
    void ended();

private:
    friend struct LogTextCopyTestAccess;
    // What the text's thread shares with this object.
    struct Job
    {
        std::vector<HXLogLine> lines; // as taken, in row order
        std::atomic<qsizetype> made { 0 };
        std::atomic<bool> cancelled { false };
        QByteArray text; // in UTF-8
    };
    void schedulePass();
    void takePass();
    void makeText();
    void followInserted(int first, int last);
    void followRemoved(int first, int last);
    void end();
    void updateProgress();

    QPointer<HXLogTableModel> m_model;
    QList<Range> m_rows; // not taken yet
    qsizetype m_total = 0;
    std::shared_ptr<Job> m_job;
    QThread *m_thread = nullptr;
    QPointer<QWidget> m_window;
    QPointer<QProgressDialog> m_progress;
    QTimer *m_progressTimer = nullptr;
    QTimer *m_passTimer = nullptr;
    QList<QMetaObject::Connection> m_follow;
    bool m_takesComing = false;
    bool m_restIn = true;
    int m_next = 0; // while taking rows coming: the next row to take
    bool m_ended = false;
};
