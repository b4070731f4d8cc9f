#pragma once
/// The data manager's named value cache: system-register values by name in a
/// ring of 1000 entries, found by the djb2 hash of the name; a new name
/// overwrites the oldest entry. The name is kept beside its hash, so two names
/// that share a hash never answer for each other.

#include <QByteArray>

#include <array>
#include <cstdint>

class NamedValueRing {
public:
    static constexpr uint32_t kSize = 1000;

    /// The name's value and state; false when the ring has no entry for it.
    bool Find(const QByteArray& name, uint64_t* value, uint8_t* state) const;
    /// Sets the name's entry, or takes the oldest one for it.
    void Push(const QByteArray& name, uint64_t value, uint8_t state);
    /// Empties the ring: every state invalid, hashes 0, write position and count 0.
    void Clear();
    uint32_t Count() const { return count_; }

private:
    struct Entry {
        uint32_t hash = 0;
        uint8_t state = 3;
        uint64_t value = 0;
        QByteArray name;
    };
    int IndexOf(const QByteArray& name, uint32_t hash) const;

    std::array<Entry, kSize> entries_{};
    uint32_t next_ = 0;
    uint32_t count_ = 0;
};
