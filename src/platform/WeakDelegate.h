#pragma once

#include <QObject>
#include <QPointer>

// A delegate reference that does not keep its delegate alive. When the delegate object is also
// a QObject, a destroyed delegate reads as none; a delegate that is no QObject must outlive the
// engine. Read it on the thread that destroys the delegate (the main thread).
template <class T>
class WeakDelegate
{
public:
    WeakDelegate() = default;
    WeakDelegate(T *delegate) // NOLINT: implicit on purpose
        : m_delegate(delegate)
        , m_guard(dynamic_cast<QObject *>(delegate))
        , m_guarded(!m_guard.isNull())
    {
    }

    T *get() const { return m_guarded && m_guard.isNull() ? nullptr : m_delegate; }
    T *operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }

private:
    T *m_delegate = nullptr;
    QPointer<QObject> m_guard;
    bool m_guarded = false;
};
