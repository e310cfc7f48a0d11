#pragma once

#include <string>
#include <vector>

namespace ferrox::bench {

// Seconds on the system's monotonic clock (CLOCK_MONOTONIC), the clock of
// ferrox-sim's "mono": instants taken here and in the simulator's log are
// comparable.
double MonotonicSeconds();

// The middle value; the mean of the two middle values for an even count.
// NaN for none.
double Median(std::vector<double> values);

// The p-th percentile (0 < p <= 100) by nearest rank: the smallest value with
// at least p % of all values at or below it. NaN for none.
double Percentile(std::vector<double> values, double p);

double Smallest(const std::vector<double>& values);
double Largest(const std::vector<double>& values);

// A number with the given decimals, e.g. Fixed(1.234, 2) == "1.23"; "-" for
// NaN.
std::string Fixed(double value, int decimals);

}  // namespace ferrox::bench
