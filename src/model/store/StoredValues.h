#pragma once

#include <QVariant>
#include <QtGlobal>
#include <atomic>

// Internal to the object layer: the stored attribute values of one object, by attribute
// index. Only the values present (valid variants) take room: a bit per attribute marks
// them, and they follow one another in index order in one block. Copies share the block
// until one of them is written (an object's committed values share its current ones until
// it changes); the block may be read by another thread meanwhile, as a save's copy is.
class StoredValues
{
public:
    StoredValues() = default;
    // `size` attributes, none present.
    explicit StoredValues(int size)
        : m_size(size)
    {
    }
    // `size` attributes from an array of as many variants: the valid ones are moved in.
    StoredValues(int size, QVariant *values);
    StoredValues(const StoredValues &other) noexcept;
    StoredValues(StoredValues &&other) noexcept
        : m_d(std::exchange(other.m_d, nullptr))
        , m_size(other.m_size)
    {
    }
    StoredValues &operator=(const StoredValues &other) noexcept;
    StoredValues &operator=(StoredValues &&other) noexcept
    {
        StoredValues moved(std::move(other));
        swap(moved);
        return *this;
    }
    ~StoredValues();

    int size() const { return m_size; }
    // An invalid variant for an attribute without a value.
    const QVariant &at(int i) const;
    // An invalid value removes the attribute's one.
    void set(int i, const QVariant &value);
    void swap(StoredValues &other) noexcept
    {
        std::swap(m_d, other.m_d);
        std::swap(m_size, other.m_size);
    }
    // Whether both are copies of one state, neither written since.
    bool sharesWith(const StoredValues &other) const { return m_d == other.m_d && m_size == other.m_size; }
    // The block, for prefetching; null without values.
    const void *block() const { return m_d; }

private:
    struct Data;
    static Data *allocate(int words, int capacity);
    static void release(Data *d);
    // Makes the block this object's own with room for `extra` more values.
    void detach(int extra);
    int rank(int i) const;

    Data *m_d = nullptr;
    int m_size = 0;
};
