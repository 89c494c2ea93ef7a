// SPDX-License-Identifier: GPL-3.0-or-later
//
// dxdy-format-check: every float through dxdy's value format, against
// glibc's own "%f". Too slow for the test suite (about 15 minutes on two
// cores, most of it glibc's for the largest values), which checks two
// million random ones a run; run it after a change to src/format.cpp:
//
//	dxdy-format-check [FIRST_EXPONENT [LAST_EXPONENT]]
//
// One biased exponent (0-255) at a time, both signs and all 2^23
// fractions, on two threads, with a line of progress after each. Exit
// status 1 when any float is written otherwise than "%f" writes it.

#include "format.h"

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

int main(int argc, char *argv[])
{
	const unsigned first = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 0;
	const unsigned last = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 255;
	unsigned long mismatches = 0, checked = 0;
	for (unsigned exponent = first; exponent <= last && exponent <= 255; exponent++) {
		std::atomic<unsigned long> bad{0};
		const auto check = [&](std::uint32_t start) {
			char ours[64], theirs[64];
			for (std::uint32_t i = start; i < (1u << 24); i += 2) {
				const std::uint32_t bits = (i >> 23) << 31 | exponent << 23 | (i & 0x7fffff);
				const float v = std::bit_cast<float>(bits);
				*put_value(ours, v) = '\0';
				std::snprintf(theirs, sizeof theirs, "%f", static_cast<double>(v));
				if (std::strcmp(ours, theirs) != 0 && bad++ < 5)
					std::printf("%08x: %s, but %%f writes %s\n", bits, ours, theirs);
			}
		};
		std::thread other(check, 1);
		check(0);
		other.join();
		mismatches += bad;
		checked += 1u << 24;
		std::printf("exponent %u: %lu mismatches; %lu floats checked, %lu mismatches\n",
			    exponent, bad.load(), checked, mismatches);
		std::fflush(stdout);
	}
	return mismatches == 0 ? 0 : 1;
}
