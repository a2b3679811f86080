#pragma once

// The one place where numbers become display texts. Every text here is written
// in the C locale (a point as decimal separator, no grouping), whatever the
// user's locale, so the same reading always shows the same text.

#include <QString>

#include <cstdint>

namespace DisplayFormat {

// A number with `decimals` digits after the point ("%.1f" for 1).
QString fixed(double value, int decimals);
// A whole number in plain decimal digits: a leading minus, no grouping.
QString integer(std::int64_t value);
// "%.1f%%": 12.34 gives "12.3%".
QString percent(double value);
// Whole seconds, truncated: "1d 1h", "1h 1m" or "0m 59s". An amount that is
// not finite or not a count of seconds that fits in 64 bits reads "--".
QString uptime(double seconds);
// A memory amount in MB or GB (1024-based): below 1 GiB in MB, one digit
// after the point below 100 MB, whole above; from 1 GiB in GB with at most
// two digits after the point. Trailing zeros are dropped ("2 GB", "1.5 GB"),
// and an amount above zero never reads as nothing (1 byte gives "0.1 MB").
QString memory(std::int64_t bytes);

} // namespace DisplayFormat
