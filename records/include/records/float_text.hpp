#pragma once
// The family's one way of writing a double as text: the shortest digits that
// read back to the same value, always with a decimal point or an exponent
// ("50.0", "0.1", "1e-7", "1.8446744073709552e19", "-0.0"). Plain notation
// for magnitudes from 1e-5 to below 1e16, exponent notation outside.
// Non-finite values come out as "NaN", "inf", "-inf" (writers of JSON put
// null instead). Pure; no allocation.
#include <cstddef>

namespace records {

// Room `write_float` may use.
inline constexpr std::size_t kFloatTextMax = 32;

// Writes the text of `v` to `out` (at least kFloatTextMax bytes); returns the end.
char* write_float(double v, char* out);

}  // namespace records
