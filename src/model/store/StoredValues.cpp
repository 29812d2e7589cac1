#include "StoredValues.h"

#include <algorithm>
#include <bit>
#include <new>

// The block: this header, the bit set (a word per 64 attributes), then the values present.
struct StoredValues::Data
{
    std::atomic<int> ref;
    int count; // values present
    int capacity; // values there is room for
    int words;
    quint64 *bits() { return reinterpret_cast<quint64 *>(this + 1); }
    QVariant *values() { return reinterpret_cast<QVariant *>(bits() + words); }
};

namespace {
int wordsFor(int size)
{
    return (size + 63) / 64;
}
} // namespace

StoredValues::Data *StoredValues::allocate(int words, int capacity)
{
    static_assert(sizeof(Data) % alignof(QVariant) == 0 && alignof(QVariant) <= alignof(quint64));
    void *memory = ::operator new(sizeof(Data) + sizeof(quint64) * size_t(words) + sizeof(QVariant) * size_t(capacity));
    Data *d = new (memory) Data;
    d->ref.store(1, std::memory_order_relaxed);
    d->count = 0;
    d->capacity = capacity;
    d->words = words;
    std::fill_n(d->bits(), words, quint64(0));
    return d;
}

void StoredValues::release(Data *d)
{
    if (!d || d->ref.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    QVariant *values = d->values();
    for (int k = 0; k < d->count; ++k)
        values[k].~QVariant();
    d->~Data();
    ::operator delete(d);
}

StoredValues::StoredValues(int size, QVariant *values)
    : m_size(size)
{
    int count = 0;
    for (int i = 0; i < size; ++i)
        count += values[i].isValid() ? 1 : 0;
    if (!count)
        return;
    m_d = allocate(wordsFor(size), count);
    quint64 *bits = m_d->bits();
    QVariant *out = m_d->values();
    for (int i = 0; i < size; ++i) {
        if (!values[i].isValid())
            continue;
        bits[i >> 6] |= quint64(1) << (i & 63);
        new (out + m_d->count++) QVariant(std::move(values[i]));
    }
}

StoredValues::StoredValues(const StoredValues &other) noexcept
    : m_d(other.m_d)
    , m_size(other.m_size)
{
    if (m_d)
        m_d->ref.fetch_add(1, std::memory_order_relaxed);
}

StoredValues &StoredValues::operator=(const StoredValues &other) noexcept
{
    StoredValues copy(other);
    swap(copy);
    return *this;
}

StoredValues::~StoredValues()
{
    release(m_d);
}

int StoredValues::rank(int i) const
{
    const quint64 *bits = m_d->bits();
    const int word = i >> 6;
    int r = 0;
    for (int k = 0; k < word; ++k)
        r += std::popcount(bits[k]);
    return r + std::popcount(bits[word] & ((quint64(1) << (i & 63)) - 1));
}

const QVariant &StoredValues::at(int i) const
{
    static const QVariant none;
    Q_ASSERT(i >= 0 && i < m_size);
    if (!m_d || !((m_d->bits()[i >> 6] >> (i & 63)) & 1))
        return none;
    return m_d->values()[rank(i)];
}

void StoredValues::detach(int extra)
{
    const bool own = m_d && m_d->ref.load(std::memory_order_acquire) == 1;
    if (own && m_d->count + extra <= m_d->capacity)
        return;
    const int count = m_d ? m_d->count : 0;
    // Room for a few more when growing: values are written one at a time.
    const int capacity = count + extra + (extra ? count / 2 : 0);
    Data *d = allocate(wordsFor(m_size), capacity);
    if (m_d) {
        std::copy_n(m_d->bits(), d->words, d->bits());
        QVariant *from = m_d->values(), *to = d->values();
        for (int k = 0; k < count; ++k) {
            if (own)
                new (to + k) QVariant(std::move(from[k]));
            else
                new (to + k) QVariant(from[k]);
        }
        d->count = count;
    }
    release(m_d);
    m_d = d;
}

void StoredValues::set(int i, const QVariant &value)
{
    Q_ASSERT(i >= 0 && i < m_size);
    const quint64 bit = quint64(1) << (i & 63);
    const bool present = m_d && (m_d->bits()[i >> 6] & bit);
    if (!value.isValid()) {
        if (!present)
            return;
        detach(0);
        QVariant *values = m_d->values();
        for (int k = rank(i); k + 1 < m_d->count; ++k)
            values[k] = std::move(values[k + 1]);
        values[--m_d->count].~QVariant();
        m_d->bits()[i >> 6] &= ~bit;
        return;
    }
    QVariant v(value); // the value may be one of this block's, which detaching moves
    if (present) {
        detach(0);
        m_d->values()[rank(i)] = std::move(v);
        return;
    }
    detach(1);
    const int r = rank(i);
    QVariant *values = m_d->values();
    const int n = m_d->count;
    if (r == n) {
        new (values + n) QVariant(std::move(v));
    } else {
        new (values + n) QVariant(std::move(values[n - 1]));
        for (int k = n - 1; k > r; --k)
            values[k] = std::move(values[k - 1]);
        values[r] = std::move(v);
    }
    ++m_d->count;
    m_d->bits()[i >> 6] |= bit;
}
