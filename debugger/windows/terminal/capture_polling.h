#pragma once
/// When the terminal polls the target's SWO and DCX streams: every 20 ms while
/// the target runs; once it is halted, until five polls in a row brought no
/// data. A continue, halt or step counts as data (it restarts the polling).

class CCapturePolling {
public:
    static constexpr int kIdlePollsBeforeStop = 5;

    /// One timer tick: whether to poll again, from the target state and the
    /// bytes the last reads brought while the target was halted.
    bool Tick(bool halted, int swoBytesSeen, int dcxBytesSeen) {
        if (!halted) return true;
        if (swoBytesSeen > 0 || dcxBytesSeen > 0) {
            idlePolls_ = 0;
            return true;
        }
        // A count that starts at the limit stops at once and begins afresh.
        if (++idlePolls_ < kIdlePollsBeforeStop) return true;
        idlePolls_ = 0;
        return false;
    }
    int IdlePolls() const { return idlePolls_; }

private:
    int idlePolls_ = kIdlePollsBeforeStop;
};
