#pragma once

#include "HXLogTableModel.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <utility>

class QProgressDialog;
class QThread;
class QTimer;
class QWidget;

// The text Copy puts on the clipboard for some rows of a log table: one line per row, the date,
// " : " and the message with its first line break made a space. The rows' values are taken in
// short passes of the event loop (rows inserted or removed meanwhile are followed), the text is made
// on a thread of its own; past a second, a progress dialog over `window` tells how far it is and
// can cancel it.
class LogTextCopy : public QObject
{
    Q_OBJECT

public:
    using Range = std::pair<int, int>; // first and last row
    // `rows` in ascending order, not overlapping.
    LogTextCopy(HXLogTableModel *model, QList<Range> rows, QWidget *window, QObject *parent = nullptr);
    // Cancels what is under way; returns once its thread has stopped.
    ~LogTextCopy() override;

    void start();
    void cancel();
    bool isRunning() const { return !m_ended; }
    QProgressDialog *progressDialog() const;

    static QString lineText(const QDateTime &date, const QString &message);
    // A pass of the event loop takes rows for this long, in steps of this many rows.
    static constexpr int kPassMs = 6;
    static constexpr int kRowsPerStep = 1000;
    static constexpr int kProgressAfterMs = 1000;

Q_SIGNALS:
    // The text of every row, in row order; not sent when cancelled or without a row.
    void copied(const QString &text);
    // After copied(), or once cancelled.
    void ended();

private:
    struct Job;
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
    bool m_ended = false;
};
