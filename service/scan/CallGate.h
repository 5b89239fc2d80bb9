// The gate of the calls the scan-mail objects serve: while it is open every call passes and
// is counted until it returns; the service's stop closes it (later calls are refused at once)
// and waits until the calls in flight are over, so that nothing they use goes away under them.
#pragma once

#include <windows.h>

namespace tavro {

class CallGate {
public:
    CallGate() = default;
    CallGate(const CallGate&) = delete;
    CallGate& operator=(const CallGate&) = delete;

    // Counts a call in; false (not counted) once the gate is closed.
    bool Enter();
    // A counted call has returned.
    void Leave();
    // Takes calls again.
    void Open();
    // Refuses new calls.
    void Close();
    // Waits until no counted call is left.
    void WaitIdle();
    // Calls in flight now.
    long InFlight();

private:
    SRWLOCK lock_ = SRWLOCK_INIT;
    CONDITION_VARIABLE idle_ = CONDITION_VARIABLE_INIT;  // the last call in flight left
    long inFlight_ = 0;
    bool closed_ = false;
};

// One call through a gate (none: always taken), counted while the object lives.
class GateEntry {
public:
    explicit GateEntry(CallGate* gate)
        : gate_(gate && gate->Enter() ? gate : nullptr), admitted_(!gate || gate_)
    {}
    ~GateEntry()
    {
        if (gate_) gate_->Leave();
    }
    GateEntry(const GateEntry&) = delete;
    GateEntry& operator=(const GateEntry&) = delete;

    bool Admitted() const { return admitted_; }

private:
    CallGate* gate_;
    bool admitted_;
};

}  // namespace tavro
