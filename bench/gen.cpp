// SPDX-License-Identifier: GPL-3.0-or-later
//
// dxdy-gen: write one of the benchmark models to standard output.
//
//	dxdy-gen wide|transport|tiny|small|infeasible|bigm|hub-capped|hub-uncapped|
//		 plain|tiny-costs|cost-delta|tiny-rows|huge-bounds|bigm-large|bigm-N [seed]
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
//
// And models in other units than the solver's, as written by generators
// that price per gram, count in tonnes, or write infinity as a number:
//   tiny-costs 2 to 6 suppliers by 1 to 5 destinations, unit costs from
//              1e-9 to 1e-6 (four digits), supplies and demands from 1e5
//              to 1e9; a quarter of them a single destination, as a
//              buyer choosing between suppliers.
//   cost-delta 2 to 5 suppliers to 1 to 3 hubs, at costs 1 + delta
//              (delta a multiple of 1e-8 up to 1.5e-7, the cheapest at
//              1), the dearer named first; demands from 1e3 to 1e6, and in
//              half of them each supplier capped below the demand.
//   tiny-rows  rows in tiny units: each row's coefficients and right-hand
//              side times a unit from 1e-9 to 1e-5 (the coefficients from
//              1e-9 to 1e-5); half of them transport with costs 1 to 99,
//              half a random feasible LP as in plain, whose rows all
//              leave its point some room (no equalities).
//   huge-bounds a random feasible LP as in plain, on dx and dy columns,
//              each missing bound written as a number from 1e6 to 1e16
//              (as -1e16 <= y <= 1e16), so that it has an optimum.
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

// How a random LP is written: plain (x0, x1, ...), or as model generators
// in other units write it: dx and dy columns, and rows in tiny units, or
// missing bounds written as huge numbers.
struct Style {
	bool family = false;  // dx_COL_000, dy_COL_001, ...
	bool tiny_rows = false;
	bool huge_bounds = false;
};

// Column j's name in style s.
std::string column(const Style &s, long j)
{
	char buf[32];
	if (s.family)
		std::snprintf(buf, sizeof buf, "d%c_COL_%s", j % 2 ? 'y' : 'x', key(j).s);
	else
		std::snprintf(buf, sizeof buf, "x%ld", j);
	return buf;
}

// One row of a random LP: a term or more, and a sense with a right-hand
// side that the point at meets.
struct Column {
	int kind; // 0: x >= 0; 1: free; 2: lo <= x <= hi; 3: x >= lo; 4: x <= hi
	long lo, hi, at;
};

void random_row(const Style &s, long i, const std::vector<Column> &cols)
{
	const long n = static_cast<long>(cols.size());
	// Each column in a row with a chance of 4 in n, one at least.
	std::printf("r%ld:", i);
	// A row in tiny units: each coefficient times 1e-6 to 1e-9.
	const double u = s.tiny_rows ? std::pow(10.0, -static_cast<double>(between(6, 9))) : 1;
	const long first = between(0, n - 1);
	long at = 0;
	for (long j = 0; j < n; j++) {
		if (j != first && unit() * static_cast<double>(n) >= 4)
			continue;
		long a = between(-9, 9);
		a = a != 0 ? a : 1;
		at += a * cols[static_cast<std::size_t>(j)].at;
		if (s.tiny_rows)
			std::printf(" %+.3g %s", static_cast<double>(a) * u, column(s, j).c_str());
		else
			std::printf(" %+ld %s", a, column(s, j).c_str());
	}
	long rhs = at;
	const char *sense = "=";
	// In tiny units the coefficients are not exact in binary, and rows
	// that only the point meets may have no solution together; there,
	// every row leaves the point room of 1 to 21 units.
	const long room = s.tiny_rows ? 1 : 0;
	switch (between(0, 2)) {
	case 0:
		rhs = at + room + between(0, 20), sense = "<=";
		break;
	case 1:
		rhs = at - room - between(0, 20), sense = ">=";
		break;
	default:
		if (s.tiny_rows)
			rhs = at - room, sense = ">=";
		break;
	}
	if (s.tiny_rows)
		std::printf(" %s %.10g\n", sense, static_cast<double>(rhs) * u);
	else
		std::printf(" %s %ld\n", sense, rhs);
}

// The bounds of column j; with huge bounds, every missing one is written
// as big.
void random_bounds(const Style &s, long j, const Column &c, double big)
{
	const std::string x = column(s, j);
	const bool huge = s.huge_bounds;
	switch (c.kind) {
	case 0: // the default, 0 to infinity
		if (huge)
			std::printf("0 <= %s <= %.17g\n", x.c_str(), big);
		break;
	case 1:
		if (huge)
			std::printf("%.17g <= %s <= %.17g\n", -big, x.c_str(), big);
		else
			std::printf("%s free\n", x.c_str());
		break;
	case 2:
		std::printf("%ld <= %s <= %ld\n", c.lo, x.c_str(), c.hi);
		break;
	case 3:
		if (huge)
			std::printf("%ld <= %s <= %.17g\n", c.lo, x.c_str(), big);
		else
			std::printf("%s >= %ld\n", x.c_str(), c.lo);
		break;
	default:
		if (huge)
			std::printf("%.17g <= %s <= %ld\n", -big, x.c_str(), c.hi);
		else
			std::printf("-inf <= %s <= %ld\n", x.c_str(), c.hi);
		break;
	}
}

// A random LP: 3 to 30 columns, 3 to 30 rows of about 4 terms each, and
// a point that meets every row and bound, so that it is feasible, though
// it may be unbounded.
void random_lp(const Style &s = {})
{
	const long n = between(3, 30), m = between(3, 30);
	std::vector<Column> cols(static_cast<std::size_t>(n));
	for (Column &c : cols) {
		c.kind = static_cast<int>(between(0, 4));
		c.lo = c.kind == 0 ? 0 : between(-10, 10);
		c.hi = c.lo + between(0, 50);
		c.at = c.kind == 4 ? c.hi - between(0, 10) : between(c.lo, c.hi);
	}
	std::printf("%s\nobj:", unit() < 0.5 ? "minimize" : "maximize");
	for (long j = 0; j < n; j++)
		std::printf(" %+ld %s", between(-9, 9), column(s, j).c_str());
	std::printf("\nsubject to\n");
	for (long i = 0; i < m; i++)
		random_row(s, i, cols);
	std::printf("bounds\n");
	// Infinity as a number from 1e6 to 1e16.
	const double big = s.huge_bounds ? std::pow(10.0, static_cast<double>(between(6, 16))) : 0;
	for (long j = 0; j < n; j++)
		random_bounds(s, j, cols[static_cast<std::size_t>(j)], big);
	std::printf("end\n");
}

// A number of four digits, 1000 to 9999, times 10 to the power e.
double four_digits(long e)
{
	return static_cast<double>(between(1000, 9999)) * std::pow(10.0, static_cast<double>(e - 3));
}

// Demands that add up to share per cent of supply, each rounded to the
// power of ten e, so that every one is written in four digits or fewer.
std::vector<double> demands(long k, double supply, long share, long e)
{
	const double step = std::pow(10.0, static_cast<double>(e - 3));
	std::vector<double> d(static_cast<std::size_t>(k));
	double left = std::floor(supply * static_cast<double>(share) / 100 / step);
	for (long j = 0; j < k; j++) {
		const double part = j + 1 < k ? std::floor(left * unit() * 2 / static_cast<double>(k - j)) : left;
		d[static_cast<std::size_t>(j)] = std::min(part, left) * step;
		left -= std::min(part, left);
	}
	return d;
}

// Transport priced per gram: dx_S00_D00 is the flow from supplier 0 to
// destination 0, at a unit cost from 1e-9 to 1e-6, with supplies and
// demands from 1e5 to 1e9; with one destination, a buyer choosing between
// suppliers.
void tiny_costs()
{
	const long n = between(2, 6), k = between(0, 3) == 0 ? 1 : between(1, 5);
	const long volume = between(5, 8), price = between(-9, -8);
	std::vector<double> supply(static_cast<std::size_t>(n));
	double total = 0;
	for (double &v : supply)
		total += v = four_digits(volume);
	const std::vector<double> demand = demands(k, total, between(30, 95), volume);
	std::printf("minimize\nobj:");
	for (long i = 0; i < n; i++)
		for (long j = 0; j < k; j++)
			std::printf(" + %.4g dx_S%02ld_D%02ld%s",
				    four_digits(price + between(0, 1)), i, j,
				    j % 4 == 3 ? "\n" : "");
	std::printf("\nsubject to\n");
	for (long i = 0; i < n; i++) {
		std::printf("sup%ld:", i);
		for (long j = 0; j < k; j++)
			std::printf(" + dx_S%02ld_D%02ld", i, j);
		std::printf(" <= %.17g\n", supply[static_cast<std::size_t>(i)]);
	}
	for (long j = 0; j < k; j++) {
		std::printf("dem%ld:", j);
		for (long i = 0; i < n; i++)
			std::printf(" + dx_S%02ld_D%02ld", i, j);
		std::printf(" >= %.17g\n", demand[static_cast<std::size_t>(j)]);
	}
	std::printf("end\n");
}

// Suppliers to hubs at costs 1 + delta that differ by 1e-8 to 1.5e-7, the
// dearer named first: dx_AAA_H00 is the flow from supplier AAA to hub 0.
// In half of them each supplier is capped below the demand.
void cost_delta()
{
	const long k = between(2, 5), hubs = between(1, 3);
	const bool capped = between(0, 1) == 1;
	std::vector<double> cost(static_cast<std::size_t>(k * hubs), 1.0);
	for (std::size_t i = 0; i < cost.size(); i++)
		if (i % static_cast<std::size_t>(k) != 0)
			cost[i] += static_cast<double>(between(1, 15)) * 1e-8;
	// Dearer first, within each hub.
	for (long h = 0; h < hubs; h++)
		std::sort(cost.begin() + h * k, cost.begin() + (h + 1) * k,
			  [](double a, double b) { return a > b; });
	std::vector<long> demand(static_cast<std::size_t>(hubs));
	long total = 0;
	for (long &d : demand)
		total += d = between(100, 1000) * static_cast<long>(std::pow(10.0, static_cast<double>(between(1, 3))));
	std::printf("minimize\nobj:");
	for (long h = 0; h < hubs; h++)
		for (long i = 0; i < k; i++)
			std::printf(" + %.10g dx_%c%c%c_H%02ld\n", cost[static_cast<std::size_t>(h * k + i)],
				    static_cast<char>('A' + i), static_cast<char>('A' + i),
				    static_cast<char>('A' + i), h);
	std::printf("subject to\n");
	for (long h = 0; h < hubs; h++) {
		std::printf("dem%ld:", h);
		for (long i = 0; i < k; i++)
			std::printf(" + dx_%c%c%c_H%02ld", static_cast<char>('A' + i),
				    static_cast<char>('A' + i), static_cast<char>('A' + i), h);
		std::printf(" >= %ld\n", demand[static_cast<std::size_t>(h)]);
	}
	if (capped)
		// Each supplier can meet its share and a little more, not all.
		for (long i = 0; i < k; i++) {
			std::printf("cap%ld:", i);
			for (long h = 0; h < hubs; h++)
				std::printf(" + dx_%c%c%c_H%02ld", static_cast<char>('A' + i),
					    static_cast<char>('A' + i), static_cast<char>('A' + i), h);
			std::printf(" <= %ld\n", total / k + between(1, total / k));
		}
	std::printf("end\n");
}

// Transport counted in tiny units: each supply and demand row's
// coefficients and right-hand side times a unit from 1e-9 to 1e-5, the
// costs 1 to 99.
void tiny_row_transport()
{
	const long n = between(2, 6), k = between(1, 5);
	std::vector<long> supply(static_cast<std::size_t>(n));
	long total = 0;
	for (long &v : supply)
		total += v = between(10, 100);
	std::printf("minimize\nobj:");
	for (long i = 0; i < n; i++)
		for (long j = 0; j < k; j++)
			std::printf(" + %ld dx_S%02ld_D%02ld%s", between(1, 99), i, j, j % 4 == 3 ? "\n" : "");
	std::printf("\nsubject to\n");
	const auto row = [](const char *name, long r, long others, bool supplier, const char *sense,
			    double rhs) {
		const double u = static_cast<double>(between(1, 9)) * std::pow(10.0, -static_cast<double>(between(6, 9)));
		std::printf("%s%ld:", name, r);
		for (long o = 0; o < others; o++)
			std::printf(" + %.3g dx_S%02ld_D%02ld", u, supplier ? r : o, supplier ? o : r);
		std::printf(" %s %.10g\n", sense, rhs * u);
	};
	for (long i = 0; i < n; i++)
		row("sup", i, k, true, "<=", static_cast<double>(supply[static_cast<std::size_t>(i)]));
	long left = total * between(30, 95) / 100;
	for (long j = 0; j < k; j++) {
		const long d = j + 1 < k ? std::min(left, between(0, 2 * total / k)) : left;
		left -= d;
		row("dem", j, n, false, ">=", static_cast<double>(d));
	}
	std::printf("end\n");
}

} // namespace

int main(int argc, char *argv[])
{
	if (argc < 2 || argc > 3)
		errx(2, "usage: dxdy-gen wide|transport|tiny|small|infeasible|bigm|hub-capped|"
			"hub-uncapped|plain|tiny-costs|cost-delta|tiny-rows|huge-bounds|bigm-large|"
			"bigm-N [seed]");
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
	else if (std::strcmp(argv[1], "tiny-costs") == 0)
		tiny_costs();
	else if (std::strcmp(argv[1], "cost-delta") == 0)
		cost_delta();
	else if (std::strcmp(argv[1], "tiny-rows") == 0) {
		if (rng() % 2 != 0)
			tiny_row_transport();
		else
			random_lp({.family = true, .tiny_rows = true});
	} else if (std::strcmp(argv[1], "huge-bounds") == 0)
		random_lp({.family = true, .huge_bounds = true});
	else if (std::strcmp(argv[1], "bigm-large") == 0)
		bigm(150, 150, 1e12);
	else if (const long n = std::strncmp(argv[1], "bigm-", 5) == 0
					? std::strtol(argv[1] + 5, nullptr, 10) : 0;
		 n > 0 && n <= 999)
		bigm(n, n, 1e12);
	else
		errx(2, "%s: unknown model (wide, transport, tiny, small, infeasible, "
			"bigm, hub-capped, hub-uncapped, plain, tiny-costs, cost-delta, tiny-rows, "
			"huge-bounds, bigm-large or bigm-N)", argv[1]);

	if (std::fflush(stdout) != 0 || std::ferror(stdout))
		err(1, "standard output");
	return 0;
}
