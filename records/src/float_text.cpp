#include <records/float_text.hpp>

#include <charconv>
#include <cmath>
#include <cstring>

namespace records {

namespace {

char* put(char* out, const char* text) {
  std::size_t n = std::strlen(text);
  std::memcpy(out, text, n);
  return out + n;
}

}  // namespace

char* write_float(double v, char* out) {
  if (std::isnan(v)) return put(out, "NaN");
  if (std::isinf(v)) return put(out, v < 0 ? "-inf" : "inf");
  if (v == 0) return put(out, std::signbit(v) ? "-0.0" : "0.0");

  // In the plain range to_chars' own shortest form is ours whenever it chose
  // fixed notation; only whole numbers lack the ".0".
  double magnitude = std::fabs(v);
  if (magnitude >= 1e-5 && magnitude < 1e16) {
    char* end = std::to_chars(out, out + kFloatTextMax, v).ptr;
    if (std::memchr(out, 'e', end - out) == nullptr) {
      if (std::memchr(out, '.', end - out) == nullptr) end = put(end, ".0");
      return end;
    }
  }

  // Otherwise the shortest round-trip digits come from to_chars in scientific
  // form ("d.ddde-7"); only the layout is ours.
  char sci[kFloatTextMax];
  char* sci_end = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific).ptr;
  const char* p = sci;
  if (*p == '-') {
    *out++ = '-';
    ++p;
  }
  char digits[20];
  int length = 0;
  digits[length++] = *p++;
  if (*p == '.') {
    ++p;
    while (*p != 'e') digits[length++] = *p++;
  }
  ++p;  // 'e'
  bool negative_exponent = *p == '-';
  ++p;  // sign
  int exponent = 0;
  std::from_chars(p, sci_end, exponent);
  if (negative_exponent) exponent = -exponent;

  int kk = exponent + 1;  // 10^(kk-1) <= |v| < 10^kk
  int k = kk - length;
  if (k >= 0 && kk <= 16) {
    std::memcpy(out, digits, length);
    out += length;
    std::memset(out, '0', k);
    out += k;
    return put(out, ".0");
  }
  if (kk > 0 && kk <= 16) {
    std::memcpy(out, digits, kk);
    out += kk;
    *out++ = '.';
    std::memcpy(out, digits + kk, length - kk);
    return out + (length - kk);
  }
  if (kk > -5 && kk <= 0) {
    out = put(out, "0.");
    std::memset(out, '0', -kk);
    out += -kk;
    std::memcpy(out, digits, length);
    return out + length;
  }
  *out++ = digits[0];
  if (length > 1) {
    *out++ = '.';
    std::memcpy(out, digits + 1, length - 1);
    out += length - 1;
  }
  *out++ = 'e';
  return std::to_chars(out, out + 8, kk - 1).ptr;
}

}  // namespace records
