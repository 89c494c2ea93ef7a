// SPDX-License-Identifier: GPL-3.0-or-later
//
// dxdy-gen: write one of the benchmark models to standard output.
//
//	dxdy-gen wide|transport|tiny|small|infeasible [seed]
//
// The same kind and seed give the same text on every machine: the random
// numbers come from std::mt19937_64, whose sequence the C++ standard fixes,
// and are turned into values here rather than by the library's
// distributions, whose results vary between implementations.
//
//   wide       1,000,000 family columns, alternately dx and dy, each fixed
//              by a bound to a random value between 1e-4 and 1e10 in
//              magnitude; one constraint row. Reading and writing dominate.
//   transport  150 origins by 150 destinations, a dx flow for each pair,
//              with random costs, supplies and demands: a real simplex
//              solve.
//   tiny       3 by 4 of the same: the cost of starting up.
//   small      the same, of 3 to 8 origins by 3 to 8 destinations, the
//              size drawn from the seed: models for the batch table.
//   infeasible a small one whose demand is 10% above its supply.

#include <err.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

std::mt19937_64 rng;

// Uniform in [0, 1), from the top 53 bits of one draw.
double unit()
{
	return static_cast<double>(rng() >> 11) * 0x1p-53;
}

// Uniform integer in [lo, hi]; the slight bias of the modulo is harmless
// for a benchmark.
long between(long lo, long hi)
{
	return lo + static_cast<long>(rng() % static_cast<std::uint64_t>(hi - lo + 1));
}

// The three-character key of i: 000 to 999.
struct Key {
	char s[4];
};

Key key(long i)
{
	return {{static_cast<char>('0' + i / 100 % 10),
		 static_cast<char>('0' + i / 10 % 10),
		 static_cast<char>('0' + i % 10), '\0'}};
}

void wide()
{
	constexpr long columns = 1000000;
	std::printf("minimize\nobj: z\nsubject to\nc: z >= 0\nbounds\n");
	for (long j = 0; j < columns; j++) {
		// A decimal exponent from -4 to 9, so that the numbers are of
		// every length from 0.000123 to 12345678901.2.
		static const double scale[] = {1e-4, 1e-3, 1e-2, 1e-1, 1e0,
					       1e1,  1e2,  1e3,  1e4,  1e5,
					       1e6,  1e7,  1e8,  1e9};
		double v = (1 + 9 * unit()) * scale[between(0, 13)];
		if (unit() < 0.5)
			v = -v;
		std::printf("d%c_%s_%s = %.9g\n", j % 2 ? 'y' : 'x',
			    key(j / 1000).s, key(j).s, v);
	}
	std::printf("end\n");
}

// Demand is a share of supply, in per cent: 90 gives a feasible model.
void transport(long n, long m, long demand_share = 90)
{
	std::vector<long> supply(n), demand(m);
	long total = 0;
	for (long &s : supply) {
		s = between(50, 150);
		total += s;
	}
	// Demand spread at random over the destinations.
	long left = total * demand_share / 100;
	for (long j = 0; j < m; j++) {
		demand[j] = j + 1 < m ? std::min(left, between(0, 2 * total / m))
				      : left;
		left -= demand[j];
	}

	// The flow from i to j as the k-th term of a sum, eight to a line.
	const auto flow = [](long i, long j, long k) {
		std::printf("dx_%s_%s%s", key(i).s, key(j).s,
			    k % 8 == 7 ? "\n" : "");
	};
	std::printf("minimize\ncost:");
	for (long i = 0; i < n; i++)
		for (long j = 0; j < m; j++) {
			std::printf(" + %ld ", between(1, 99));
			flow(i, j, j);
		}
	std::printf("\nsubject to\n");
	for (long i = 0; i < n; i++) {
		std::printf("sup_%s:", key(i).s);
		for (long j = 0; j < m; j++) {
			std::printf(" + ");
			flow(i, j, j);
		}
		std::printf(" <= %ld\n", supply[i]);
	}
	for (long j = 0; j < m; j++) {
		std::printf("dem_%s:", key(j).s);
		for (long i = 0; i < n; i++) {
			std::printf(" + ");
			flow(i, j, i);
		}
		std::printf(" >= %ld\n", demand[j]);
	}
	std::printf("end\n");
}

} // namespace

int main(int argc, char *argv[])
{
	if (argc < 2 || argc > 3)
		errx(2, "usage: dxdy-gen wide|transport|tiny|small|infeasible [seed]");
	rng.seed(argc == 3 ? std::strtoull(argv[2], nullptr, 10) : 1);

	if (std::strcmp(argv[1], "wide") == 0)
		wide();
	else if (std::strcmp(argv[1], "transport") == 0)
		transport(150, 150);
	else if (std::strcmp(argv[1], "tiny") == 0)
		transport(3, 4);
	else if (std::strcmp(argv[1], "small") == 0 ||
		 std::strcmp(argv[1], "infeasible") == 0) {
		long n = between(3, 8), m = between(3, 8);
		transport(n, m, argv[1][0] == 's' ? 90 : 110);
	} else
		errx(2, "%s: unknown model (wide, transport, tiny, small or infeasible)", argv[1]);

	if (std::fflush(stdout) != 0 || std::ferror(stdout))
		err(1, "standard output");
	return 0;
}
