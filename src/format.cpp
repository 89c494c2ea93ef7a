// SPDX-License-Identifier: GPL-3.0-or-later
//
// Values as the result files show them: single precision, "%f".

#include "format.h"

#include <bit>
#include <cstdint>
#include <limits>

static_assert(std::numeric_limits<float>::is_iec559 &&
                  std::numeric_limits<double>::is_iec559,
              "values are rounded by IEEE-754 binary32 and binary64 rules");

namespace {

// Halfway between FLT_MAX and 2^128, i.e. 2^128 - 2^103. Rounding to
// nearest sends a double of this magnitude or more to infinity, and
// anything smaller to a finite float.
constexpr double float_overflow = 0x1.ffffffp127;

__extension__ typedef unsigned __int128 u128;

// The decimal digits of n, most significant first.
template <typename U> char *put_digits(char *p, U n)
{
	char digits[40];
	char *d = digits + sizeof digits;
	do {
		*--d = static_cast<char>('0' + static_cast<unsigned>(n % 10));
		n /= 10;
	} while (n != 0);
	while (d != digits + sizeof digits)
		*p++ = *d++;
	return p;
}

char *put_text(char *p, const char *s)
{
	while (*s != '\0')
		*p++ = *s++;
	return p;
}

} // namespace

float to_single(double v)
{
	if (v >= float_overflow)
		return std::numeric_limits<float>::infinity();
	if (v <= -float_overflow)
		return -std::numeric_limits<float>::infinity();
	return static_cast<float>(v);
}

// A finite float is m * 2^e with m < 2^24 and e >= -149, so it is exact in
// integers: its whole part is below 2^128, and below 2^64 its fraction
// times 10^6 is below 2^44. The six decimals are that product rounded to
// nearest, an exact tie to even, as glibc rounds.
char *put_value(char *p, float v)
{
	const auto bits = std::bit_cast<std::uint32_t>(v);
	const unsigned biased = bits >> 23 & 0xff;
	const std::uint32_t fraction = bits & 0x7fffff;
	if (bits >> 31)
		*p++ = '-';
	if (biased == 0xff)
		return put_text(p, fraction != 0 ? "nan" : "inf");

	std::uint64_t m = fraction;
	int e = -149; // subnormal
	if (biased != 0) {
		m |= 0x800000;
		e = static_cast<int>(biased) - 150;
	}
	std::uint64_t micros = 0; // the fraction in millionths
	if (e >= 64 - 24) {
		p = put_digits(p, static_cast<u128>(m) << e);
	} else if (e >= 0) {
		p = put_digits(p, m << e);
	} else if (e > -45) {
		const int k = -e;
		const std::uint64_t one = std::uint64_t{1} << k;
		std::uint64_t whole = m >> k;
		const std::uint64_t scaled = (m & (one - 1)) * 1000000; // < 2^44
		micros = scaled >> k;
		const std::uint64_t rest = scaled & (one - 1);
		if (rest > one / 2 || (rest == one / 2 && micros % 2 == 1))
			micros++;
		if (micros == 1000000) {
			whole++;
			micros = 0;
		}
		p = put_digits(p, whole);
	} else {
		// Below 2^-21: no millionth to round to.
		*p++ = '0';
	}
	*p++ = '.';
	for (int i = 5; i >= 0; i--) {
		p[i] = static_cast<char>('0' + micros % 10);
		micros /= 10;
	}
	return p + 6;
}

char *put_member_line(char *p, const char *name, float v)
{
	*p++ = name[3];
	*p++ = name[4];
	*p++ = name[5];
	*p++ = ' ';
	*p++ = name[7];
	*p++ = name[8];
	*p++ = name[9];
	*p++ = ' ';
	p = put_value(p, v);
	*p++ = '\n';
	return p;
}
