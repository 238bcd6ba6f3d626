// The progress line of the loopback test.
#pragma once

#include <cstdint>

// Formats the run's duration `t` (seconds), the pass number `n` and, when the
// test counts failures (Device.ErrorMode non-zero), the error counter
// `errors` into one static 55-byte buffer and returns it.  Each call
// overwrites the previous line.  A count above 9999 restarts `errors` at 0.
char* TimeToStr(std::int32_t t, std::int16_t n);
