// SPDX-License-Identifier: GPL-3.0-or-later
//
// dxdy-gen: write one of the benchmark models to standard output.
//
//	dxdy-gen wide|transport|tiny|small|infeasible|bigm|hub-capped|hub-uncapped|
//		 plain|bigm-large|bigm-N [seed]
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
//
// For the optimality check (bench/check.sh), models of the kind that
// model generators write:
//   bigm       3 to 8 sources by 3 to 8 destinations, costs 1 to 50, and
//              unmet demand bought at a penalty M from 1e4 to 1e12 (a
//              power of ten), the common "big M"; supply may fall short.
//   plain      small models without a large cost range: half of them the
//              same transport with M from 1e2 to 1e3, half a random
//              feasible LP with rows of every sense, bounds of every
//              kind, and coefficients from -9 to 9 (some unbounded).
//   hub-capped 2 to 5 suppliers to one hub, at costs 1 + delta (delta from
//              1e-6 to 0.9, a digit and a power of ten, the cheapest at
//              1), the dearer named first; unmet demand at a penalty M
//              from 1e4 to 1e9; each route capped at or above the demand.
//   hub-uncapped the same with no caps.
//   bigm-large 150 by 150 with M = 1e12: a long solve in exact arithmetic.
//   bigm-N     N by N with M = 1e12 (bench/finish.sh).

#include <err.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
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

// A transport model whose unmet demand costs m per unit: dx_S01_D02 is
// the flow from source 1 to destination 2, dy_UNM_D02 what it lacks. With
// more than 100 of either the keys are plain numbers, dx_001_002.
void bigm(long n, long k, double m)
{
	const bool wide = n > 100 || k > 100;
	const auto name = [wide](char letter, long i) {
		Key id = key(i);
		if (!wide)
			id.s[0] = letter;
		return id;
	};
	const auto flow = [&](long i, long j, long t) {
		std::printf("dx_%s_%s%s", name('S', i).s, name('D', j).s,
			    t % 8 == 7 ? "\n" : "");
	};
	std::vector<long> supply(n), demand(k);
	for (long &s : supply)
		s = between(10, 100);
	for (long &d : demand)
		d = between(10, 100);
	std::printf("minimize\ncost:");
	for (long i = 0; i < n; i++)
		for (long j = 0; j < k; j++) {
			std::printf(" + %ld ", between(1, 50));
			flow(i, j, j);
		}
	for (long j = 0; j < k; j++)
		std::printf("\n + %.17g dy_UNM_%s", m, name('D', j).s);
	std::printf("\nsubject to\n");
	for (long i = 0; i < n; i++) {
		std::printf("sup_%s:", name('S', i).s);
		for (long j = 0; j < k; j++) {
			std::printf(" + ");
			flow(i, j, j);
		}
		std::printf(" <= %ld\n", supply[i]);
	}
	for (long j = 0; j < k; j++) {
		std::printf("dem_%s:", name('D', j).s);
		for (long i = 0; i < n; i++) {
			std::printf(" + ");
			flow(i, j, i);
		}
		std::printf(" + dy_UNM_%s >= %ld\n", name('D', j).s, demand[j]);
	}
	std::printf("end\n");
}

// Suppliers to one hub, the dearer first: dx_AAA_HUB, dx_BBB_HUB, ...
void hub(bool capped)
{
	const long k = between(2, 5), demand = between(10, 1000);
	const double m = std::pow(10.0, static_cast<double>(between(4, 9)));
	std::vector<double> cost(static_cast<std::size_t>(k), 1.0);
	for (std::size_t i = 1; i < cost.size(); i++)
		cost[i] += static_cast<double>(between(1, 9)) *
			   std::pow(10.0, -static_cast<double>(between(1, 6)));
	std::sort(cost.begin(), cost.end(), [](double a, double b) { return a > b; });
	const auto name = [](long i) {
		const char c = static_cast<char>('A' + i);
		return std::string(3, c);
	};
	std::printf("minimize\nobj:");
	for (long i = 0; i < k; i++)
		std::printf(" + %.10g dx_%s_HUB", cost[static_cast<std::size_t>(i)], name(i).c_str());
	std::printf(" + %.17g dy_UNM_HUB\nsubject to\ndem:", m);
	for (long i = 0; i < k; i++)
		std::printf(" + dx_%s_HUB", name(i).c_str());
	std::printf(" + dy_UNM_HUB >= %ld\n", demand);
	if (capped) {
		std::printf("bounds\n");
		// A quarter of the caps exactly the demand.
		for (long i = 0; i < k; i++)
			std::printf("dx_%s_HUB <= %ld\n", name(i).c_str(),
				    demand + (between(0, 3) == 0 ? 0 : between(1, demand)));
	}
	std::printf("end\n");
}

// A random LP: 3 to 30 columns, 3 to 30 rows of about 4 terms each, and
// a point that meets every row and bound, so that it is feasible, though
// it may be unbounded.
void random_lp()
{
	const long n = between(3, 30), m = between(3, 30);
	struct Column {
		int kind; // 0: x >= 0; 1: free; 2: lo <= x <= hi; 3: x >= lo; 4: x <= hi
		long lo, hi, at;
	};
	std::vector<Column> cols(static_cast<std::size_t>(n));
	for (Column &c : cols) {
		c.kind = static_cast<int>(between(0, 4));
		c.lo = c.kind == 0 ? 0 : between(-10, 10);
		c.hi = c.lo + between(0, 50);
		c.at = c.kind == 4 ? c.hi - between(0, 10) : between(c.lo, c.hi);
	}
	std::printf("%s\nobj:", unit() < 0.5 ? "minimize" : "maximize");
	for (long j = 0; j < n; j++)
		std::printf(" %+ld x%ld", between(-9, 9), j);
	std::printf("\nsubject to\n");
	for (long i = 0; i < m; i++) {
		// Each column in a row with a chance of 4 in n, one at least.
		std::printf("r%ld:", i);
		const long first = between(0, n - 1);
		long at = 0;
		for (long j = 0; j < n; j++) {
			if (j != first && unit() * static_cast<double>(n) >= 4)
				continue;
			long a = between(-9, 9);
			a = a != 0 ? a : 1;
			at += a * cols[static_cast<std::size_t>(j)].at;
			std::printf(" %+ld x%ld", a, j);
		}
		switch (between(0, 2)) {
		case 0:
			std::printf(" <= %ld\n", at + between(0, 20));
			break;
		case 1:
			std::printf(" >= %ld\n", at - between(0, 20));
			break;
		default:
			std::printf(" = %ld\n", at);
			break;
		}
	}
	std::printf("bounds\n");
	for (long j = 0; j < n; j++) {
		const Column &c = cols[static_cast<std::size_t>(j)];
		switch (c.kind) {
		case 0: // the default, 0 to infinity
			break;
		case 1:
			std::printf("x%ld free\n", j);
			break;
		case 2:
			std::printf("%ld <= x%ld <= %ld\n", c.lo, j, c.hi);
			break;
		case 3:
			std::printf("x%ld >= %ld\n", j, c.lo);
			break;
		default:
			std::printf("-inf <= x%ld <= %ld\n", j, c.hi);
			break;
		}
	}
	std::printf("end\n");
}

} // namespace

int main(int argc, char *argv[])
{
	if (argc < 2 || argc > 3)
		errx(2, "usage: dxdy-gen wide|transport|tiny|small|infeasible|bigm|hub-capped|"
			"hub-uncapped|plain|bigm-large|bigm-N [seed]");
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
	} else if (std::strcmp(argv[1], "bigm") == 0) {
		const long n = between(3, 8), k = between(3, 8);
		bigm(n, k, std::pow(10.0, static_cast<double>(between(4, 12))));
	} else if (std::strcmp(argv[1], "plain") == 0) {
		if (rng() % 2 != 0) {
			const long n = between(3, 8), k = between(3, 8);
			bigm(n, k, std::pow(10.0, static_cast<double>(between(2, 3))));
		} else
			random_lp();
	} else if (std::strcmp(argv[1], "hub-capped") == 0 ||
		   std::strcmp(argv[1], "hub-uncapped") == 0)
		hub(argv[1][4] == 'c');
	else if (std::strcmp(argv[1], "bigm-large") == 0)
		bigm(150, 150, 1e12);
	else if (const long n = std::strncmp(argv[1], "bigm-", 5) == 0
					? std::strtol(argv[1] + 5, nullptr, 10) : 0;
		 n > 0 && n <= 999)
		bigm(n, n, 1e12);
	else
		errx(2, "%s: unknown model (wide, transport, tiny, small, infeasible, "
			"bigm, hub-capped, hub-uncapped, plain, bigm-large or bigm-N)", argv[1]);

	if (std::fflush(stdout) != 0 || std::ferror(stdout))
		err(1, "standard output");
	return 0;
}
