#pragma once

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <atomic>
#include <thread>

// A lab host that answers ICMP echo requests late, for several addresses at once: the host's
// kernel is told to ignore echo requests, and a raw socket in its namespace answers in its
// place. Each request to a listed address gets the answers listed for it, each sent a delay
// after the request came (or after a request to another address has come too), from the
// address asked or from another one the host holds. A listed address without answers stays
// silent, though the host holds it (its neighbour entry resolves). UDP datagrams to the
// discard port of an address listed for them likewise reach the responder, not the kernel (which
// would answer with a port unreachable error), and draw the port unreachable errors listed.
// An answer may be held until the test releases it.
//
// The host gets every listed address on "eth0" (as /32; the scanner needs a route to them).
// The responder stops when it is destroyed, or after 60 s.
class LateResponder
{
public:
    struct Answer
    {
        int delayMs = 0;
        QString from; // the reply's source; empty: the address asked
        QString afterRequestTo; // the delay starts once a request to this address has come too
        bool held = false; // the delay starts once release() is called
    };

    explicit LateResponder(const QString &ns);
    ~LateResponder();
    LateResponder(const LateResponder &) = delete;
    LateResponder &operator=(const LateResponder &) = delete;

    // Before start().
    void answer(const QString &address, const QList<Answer> &answers = {});
    void answerDiscard(const QString &address, const QList<Answer> &answers = {});
    // Adds the addresses to the host, silences its kernel and waits until the socket listens.
    bool start(QString *error = nullptr);

    // Lets the held answers go, and those of requests still to come at once.
    void release() { m_released = true; }

    int requestsSeen() const { return m_requests; } // echo requests
    int datagramsSeen() const { return m_datagrams; } // to the discard port
    int repliesSent() const { return m_replies; }
    // The addresses whose requests came, in order of arrival.
    QStringList asked() const;

private:
    void serve();

    QString m_ns;
    QStringList m_addresses;
    QHash<QString, QList<Answer>> m_answers;
    QHash<QString, QList<Answer>> m_discardAnswers;
    std::thread m_thread;
    std::atomic<bool> m_stop { false };
    std::atomic<int> m_listening { 0 }; // 1 listening, -1 failed
    std::atomic<bool> m_released { false };
    std::atomic<int> m_requests { 0 };
    std::atomic<int> m_datagrams { 0 };
    std::atomic<int> m_replies { 0 };
    mutable QMutex m_mutex;
    QStringList m_asked; // guarded by m_mutex
};
