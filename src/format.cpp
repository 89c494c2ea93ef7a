// SPDX-License-Identifier: GPL-3.0-or-later
//
// Values as the result files show them: single precision, "%f".

#include "format.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>

static_assert(std::numeric_limits<float>::is_iec559 &&
                  std::numeric_limits<double>::is_iec559,
              "values are rounded by IEEE-754 binary32 and binary64 rules");

namespace {

__extension__ typedef unsigned __int128 u128;

// The decimal digits of n, most significant first: for 2^64 and above,
// which are rare enough to take a digit at a time.
char *put_digits(char *p, u128 n)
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

template <std::size_t n> char *put_text(char *p, const char (&text)[n])
{
	std::memcpy(p, text, n - 1);
	return p + n - 1;
}

constexpr char pairs[] = "00010203040506070809101112131415161718192021222324"
			 "25262728293031323334353637383940414243444546474849"
			 "50515253545556575859606162636465666768697071727374"
			 "75767778798081828384858687888990919293949596979899";

// Six decimals: a point and three pairs of digits.
char *put_micros(char *p, std::uint32_t micros)
{
	*p = '.';
	std::memcpy(p + 1, pairs + 2 * (micros / 10000), 2);
	std::memcpy(p + 3, pairs + 2 * (micros / 100 % 100), 2);
	std::memcpy(p + 5, pairs + 2 * (micros % 100), 2);
	return p + 7;
}

char *put_whole(char *p, std::uint64_t whole)
{
	// The 32-bit conversion is the quicker, and most values fit.
	if (whole <= UINT32_MAX)
		return std::to_chars(p, p + 10, static_cast<std::uint32_t>(whole)).ptr;
	return std::to_chars(p, p + 20, whole).ptr;
}

// A finite float is m * 2^e with m < 2^24 and e >= -149, so it is exact in
// integers: its whole part is below 2^128, and below 2^64 its fraction
// times 10^6 is below 2^44. The six decimals are that product rounded to
// nearest, an exact tie to even, as glibc rounds.
[[gnu::always_inline]] inline char *value(char *p, float v)
{
	const auto bits = std::bit_cast<std::uint32_t>(v);
	const unsigned biased = bits >> 23 & 0xff;
	const std::uint32_t fraction = bits & 0x7fffff;
	if (bits >> 31)
		*p++ = '-';
	if (biased == 0xff)
		return fraction != 0 ? put_text(p, "nan") : put_text(p, "inf");

	std::uint64_t m = fraction;
	int e = -149; // subnormal
	if (biased != 0) {
		m |= 0x800000;
		e = static_cast<int>(biased) - 150;
	}
	if (e >= 64 - 24)
		return put_text(put_digits(p, static_cast<u128>(m) << e), ".000000");
	if (e >= 0)
		return put_text(put_whole(p, m << e), ".000000");
	if (e <= -45) // below 2^-21: no millionth to round to
		return put_text(p, "0.000000");

	const int k = -e;
	const std::uint64_t one = std::uint64_t{1} << k;
	std::uint64_t whole = m >> k;
	const std::uint64_t part = m & (one - 1);
	if (part == 0) // most values in a solution are whole
		return put_text(put_whole(p, whole), ".000000");
	const std::uint64_t scaled = part * 1000000; // < 2^44
	std::uint64_t micros = scaled >> k;
	const std::uint64_t rest = scaled & (one - 1);
	if (rest > one / 2 || (rest == one / 2 && micros % 2 == 1))
		micros++;
	if (micros == 1000000) {
		whole++;
		micros = 0;
	}
	return put_micros(put_whole(p, whole), static_cast<std::uint32_t>(micros));
}

} // namespace

char *put_value(char *p, float v)
{
	return value(p, v);
}

char *put_member_line(char *p, const char *name, float v)
{
	// Positions 4 to 11 in one copy, the separators then made blanks;
	// position 11 is the name's end at the latest.
	std::memcpy(p, name + 3, 8);
	p[3] = ' ';
	p[7] = ' ';
	p = value(p + 8, v);
	*p++ = '\n';
	return p;
}
