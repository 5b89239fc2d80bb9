// The transfer-rate display's counters and text: bytes counted between ticks of the rate
// timer, an average over the last ten ticks, and the text "<kilobytes> KB/s". Portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tvwindow {

// Samples averaged for the rate.
constexpr std::size_t kRateHistory = 10;
// Period of the rate timer: the samples are bytes per this many milliseconds.
constexpr uint64_t kRateSamplePeriodMs = 333;
constexpr uint64_t kMillisecondsPerSecond = 1000;
constexpr double kBytesPerKilobyte = 1024.0;
// From this many kilobytes per second on, the rate is a rounded whole number.
constexpr double kWholeNumberRate = 1000.0;

// Updated by the transfer (worker thread) and read by the rate timer (window thread) without
// a lock: a lost sample only changes the shown rate.
class RateCounter {
public:
    // A progress report of the current file: done bytes so far (0: a new file starts).
    void Report(uint64_t done);
    // One timer tick: the current sample joins the history; returns the average of the last
    // min(samplesTaken, 10) samples (whole bytes per period).
    uint64_t Tick();

    uint64_t currentSample() const { return currentSample_; }
    uint64_t samplesTaken() const { return samplesTaken_; }

private:
    volatile uint64_t currentSample_ = 0;
    uint64_t samplesTaken_ = 0;
    volatile uint64_t lastDone_ = 0;
    uint64_t history_[kRateHistory] = {};  // oldest first
    std::size_t held_ = 0;
};

// Bytes per second from an average sample: average * 1000 / 333, whole.
uint64_t BytesPerSecond(uint64_t averageSample);
// Kilobytes per second as the display writes them: three significant digits, at most one
// digit after the point, no trailing zeros or point; 1000 and more as a whole number.
std::string FormatKilobytes(double kilobytes);
// One tick of the rate display: ticks the counter and returns "<kilobytes> <unit>".
std::string FormatTransferRate(RateCounter& counter, const std::string& unit);

}  // namespace tvwindow
