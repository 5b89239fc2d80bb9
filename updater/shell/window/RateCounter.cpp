// RateCounter: sampling, averaging and the text of the transfer rate.
#include "RateCounter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tvwindow {

namespace {
// Significant digits of a rate below kWholeNumberRate, and the most digits after the point.
constexpr int kSignificantDigits = 3;
constexpr std::size_t kMaxDecimals = 1;
constexpr std::size_t kNumberBuffer = 64;
}  // namespace

void RateCounter::Report(uint64_t done)
{
    // Zero starts a new file: only the last position resets, so the next report counts all of its
    // bytes and this one adds none.
    if (done == 0) {
        lastDone_ = 0;
        return;
    }
    // The volatile position is read once, so the comparison and the subtraction use the same
    // value.
    const uint64_t last = lastDone_;
    // A report behind the last position (a restarted file) counts nothing.
    if (done > last) currentSample_ = currentSample_ + (done - last);
    lastDone_ = done;
}

uint64_t RateCounter::Tick()
{
    // With the history full, everything moves one slot toward the front and the oldest sample is
    // dropped, so the newest always goes at held_.
    if (held_ == kRateHistory) {
        std::copy(history_ + 1, history_ + kRateHistory, history_);
        --held_;
    }
    history_[held_++] = currentSample_;
    ++samplesTaken_;
    currentSample_ = 0;
    // After the push, n is at least 1 and at most held_, so the sum covers the newest n samples
    // and the division has a divisor. For example, samples 300, 600 and 0 average 300.
    const std::size_t n = static_cast<std::size_t>(
        std::min<uint64_t>(samplesTaken_, static_cast<uint64_t>(kRateHistory)));
    uint64_t sum = 0;
    for (std::size_t i = held_ - n; i < held_; ++i) sum += history_[i];
    return sum / n;
}

uint64_t BytesPerSecond(uint64_t averageSample)
{
    // Integer arithmetic truncates: an average of 333 bytes gives 1000 bytes per second, and 100
    // gives 300.
    return averageSample * kMillisecondsPerSecond / kRateSamplePeriodMs;
}

std::string FormatKilobytes(double kilobytes)
{
    char text[kNumberBuffer];
    // The negated test also sends NaN, not just zero and negatives, to "0".
    if (!(kilobytes > 0.0)) return "0";
    if (kilobytes >= kWholeNumberRate) {
        std::snprintf(text, sizeof text, "%.0f", std::round(kilobytes));
        return text;
    }
    // Decimals make three significant digits. For example, 12.345 has magnitude 1 and 1 decimal,
    // giving "12.3"; 0.05 has magnitude -2 and 4 decimals, giving "0.0500", then "0.0", then "0";
    // 5.0 becomes "5.00", then "5.0", then "5".
    const int magnitude = static_cast<int>(std::floor(std::log10(kilobytes)));
    const int decimals = std::max(0, kSignificantDigits - 1 - magnitude);
    std::snprintf(text, sizeof text, "%.*f", decimals, kilobytes);
    std::string shown = text;
    const std::size_t point = shown.find('.');
    if (point != std::string::npos) {
        // Extra digits are cut off, not rounded.
        if (shown.size() - point - 1 > kMaxDecimals) shown.resize(point + 1 + kMaxDecimals);
        while (shown.back() == '0') shown.pop_back();
        if (shown.back() == '.') shown.pop_back();
    }
    return shown;
}

std::string FormatTransferRate(RateCounter& counter, const std::string& unit)
{
    const uint64_t average = counter.Tick();
    // The bytes per second are divided by 1024 to give kilobytes.
    const double kilobytes = static_cast<double>(BytesPerSecond(average)) / kBytesPerKilobyte;
    return FormatKilobytes(kilobytes) + " " + unit;
}

}  // namespace tvwindow
