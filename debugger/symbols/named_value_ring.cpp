/*
 * Keeps named values in a fixed array that serves as a ring. The used slots are the first count_
 * ones, so the linear search stops there, and next_ points at the oldest entry once the array is
 * full.
 */
#include "named_value_ring.h"

#include "string_hash.h"

int NamedValueRing::IndexOf(const QByteArray& name, uint32_t hash) const {
    for (uint32_t i = 0; i < count_; ++i)
        if (entries_[i].hash == hash && entries_[i].name == name) return int(i);
    return -1;
}

bool NamedValueRing::Find(const QByteArray& name, uint64_t* value, uint8_t* state) const {
    const int i = IndexOf(name, UtilHashUtf8(name.constData()));
    if (i < 0) return false;
    *value = entries_[size_t(i)].value;
    *state = entries_[size_t(i)].state;
    return true;
}

void NamedValueRing::Push(const QByteArray& name, uint64_t value, uint8_t state) {
    const uint32_t hash = UtilHashUtf8(name.constData());
    int i = IndexOf(name, hash);
    // A known name is updated in place and keeps its age.
    if (i < 0) {
        i = int(next_);
        next_ = (next_ + 1) % kSize;
        if (count_ < kSize) ++count_;
    }
    Entry& e = entries_[size_t(i)];
    e.hash = hash;
    e.name = name;
    e.value = value;
    e.state = state;
}

void NamedValueRing::Clear() {
    for (Entry& e : entries_) e = Entry{};
    next_ = 0;
    count_ = 0;
}
