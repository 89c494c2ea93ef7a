// SPDX-License-Identifier: GPL-3.0-or-later
//
// Black-box tests of the model text: GLPK's reader errors, the end rule,
// and text cut short anywhere.

#include "support.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace {

TEST(Input, UnreadableModelLeavesEarlierFilesUntouched)
{
	struct Case {
		const char *what;
		Input in;
		const char *model;
		const char *reason; // GLPK's, after "no model read ...: "
	};
	const Case cases[] = {
	    {"syntax error", Input::model,
	     "minimize\nobj: x +\nsubject to\nc: x >= 1\nend\n",
	     "/dev/stdin:3: missing variable name"},
	    {"constant in the objective", Input::model,
	     "minimize\nobj: x + 3\nsubject to\nc: x >= 1\nend\n",
	     "/dev/stdin:3: missing variable name"},
	    {"empty input", Input::model, "",
	     "/dev/stdin:0: 'minimize' or 'maximize' keyword missing"},
	    {"standard input closed", Input::closed, "",
	     "/dev/stdin:0: 'minimize' or 'maximize' keyword missing"},
	    {"standard input a directory", Input::directory, "",
	     "/dev/stdin:1: read error - Is a directory"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		Sandbox box;
		box.put("dxf.txt", "AAA BBB 1.000000\n");
		box.put("obj.txt", "7.000000\n");
		Options opt;
		opt.in = c.in;
		Outcome o = box.run(c.model, opt);
		EXPECT_EQ(o.exit_code, 1);
		EXPECT_NE(o.out.find(c.reason), std::string::npos)
		    << "GLPK's diagnostic on standard output: " << o.out;
		EXPECT_EQ(o.err, std::string("dxdy: no model read from standard input: ") +
				     c.reason + "\n");
		expect_files(box, "AAA BBB 1.000000\n", std::nullopt,
			     "7.000000\n");
	}
}

const std::string cut_short = "dxdy: the model ends without its end "
			      "keyword (cut short?); no result written\n";
const std::string no_line_feed = "dxdy: the model text does not end with a line "
				 "feed (cut short?); no result written\n";

TEST(Input, ModelCutShortAnywhereIsRefused)
{
	// Only the whole text is a model, up to its final line feed. Cut
	// anywhere else, GLPK may still read a smaller model (it warns when
	// "end" is missing, and takes "e" or "en" for it), which must not be
	// solved. Every other test feeds dxdy from a file; here the text also
	// comes through a pipe a few bytes at a time, so that what dxdy keeps
	// of it is put together from many reads.
	for (std::size_t len = 0; len <= transport.size(); len++) {
		SCOPED_TRACE(::testing::Message() << "the first " << len << " bytes");
		Sandbox box;
		Options opt;
		opt.chunk = std::size_t{1} + len % 7;
		Outcome o = box.run(transport.substr(0, len), opt);
		if (len == transport.size()) {
			EXPECT_EQ(o.exit_code, 0) << o.out << o.err;
			expect_files(box, transport_dxf, transport_dyf, transport_obj);
			continue;
		}
		EXPECT_EQ(o.exit_code, 1) << o.out;
		if (o.err != cut_short && o.err != no_line_feed) {
			EXPECT_EQ(o.err.rfind("dxdy: no model read from standard input: "
					      "/dev/stdin:", 0),
				  0u)
			    << o.err;
			EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
		}
		expect_files(box, std::nullopt, std::nullopt, std::nullopt);
	}
}

TEST(Input, EndKeywordStandsAloneOnItsLastLine)
{
	// What may follow "end", and what does not make an "end". dxdy
	// keeps only the last KiB of the text, so some tails are longer than
	// that, with or without a line feed where the KiB begins. The final
	// line feed is required: without it, a text cut right after "end" of
	// a line "end_cap: ..." would be a whole model to any rule.
	const std::string head = "minimize\nobj: dx_AAA_BBB\nsubject to\n"
				 "c: dx_AAA_BBB >= 2\n";
	const std::string comments_100 = [] {
		std::string s;
		for (int i = 0; i < 100; i++)
			s += "\\ comment\n"; // 11 bytes
		return s;
	}();
	const std::string two_blanks_400 = [] {
		std::string s;
		for (int i = 0; i < 400; i++)
			s += "  \n";
		return s;
	}();
	struct Case {
		std::string what;
		std::string tail;
		int status;
		const std::string *err; // dxdy's word when status is 1
	};
	const Case cases[] = {
	    {"end", "end\n", 0, nullptr},
	    {"upper case, CR LF", "END\r\n", 0, nullptr},
	    {"comment and blank lines after", "End \\ done\n\n\\ a comment\n\n", 0, nullptr},
	    {"tab and form feed after", "end\t\f\n", 0, nullptr},
	    {"vertical tab after", "end\v\n", 0, nullptr},
	    {"1,100 empty lines after", "end\n" + std::string(1100, '\n'), 0, nullptr},
	    {"400 lines of two blanks after", "end\n" + two_blanks_400, 0, nullptr},
	    {"100 comment lines of 11 bytes after", "end\n" + comments_100, 0, nullptr},
	    {"a comment of 1,023 bytes after", "end\n\\" + std::string(1021, 'c') + "\n", 0, nullptr},
	    {"a comment of 3,000 bytes after", "end\n\\" + std::string(2998, 'c') + "\n", 0, nullptr},
	    {"no final line feed", "end", 1, &no_line_feed},
	    {"e", "e", 1, &no_line_feed},
	    {"en", "en", 1, &no_line_feed},
	    {"e and a line feed", "e\n", 1, &cut_short},
	    {"EN and a comment", "EN \\ cut\n", 1, &cut_short},
	    {"end only in a comment", "\\ end\n", 1, &cut_short},
	    {"nothing", "", 1, &cut_short},
	    {"cut inside a line longer than 1 KiB",
	     "c2: dx_AAA_BBB" + std::string(3000, ' ') + "<= 9", 1, &no_line_feed},
	    {"end, then a line longer than 1 KiB cut short",
	     "end\n\\" + std::string(3000, 'c'), 1, &no_line_feed},
	    // Where the kept KiB holds only blank or comment lines, GLPK's
	    // own warning that "end" is missing decides.
	    {"no end, then 1,100 empty lines", std::string(1100, '\n'), 1, &cut_short},
	    {"no end, then a comment of 3,000 bytes",
	     '\\' + std::string(2999, 'c') + "\n", 1, &cut_short},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		Sandbox box;
		Outcome o = box.run(head + c.tail);
		EXPECT_EQ(o.exit_code, c.status) << o.out << o.err;
		if (c.err != nullptr) {
			EXPECT_EQ(o.err, *c.err);
		}
		EXPECT_EQ(box.get("obj.txt"), c.status == 0 ? Content("2.000000\n")
							    : std::nullopt);
	}
}

TEST(Input, TextCutAfterALineThatBeginsWithEndIsRefused)
{
	// GLPK takes a line "end" for the keyword wherever the text stops,
	// so a cut right after the first three letters of a row named
	// end_cap (or ENDSTOCK, endsup_3) would solve a smaller model.
	const std::string model = "minimize\n"
				  "obj: 10 dx_AAA_XXX + 4 dx_BBB_YYY + dy_CCC_ZZZ\n"
				  "subject to\n"
				  "dem: dx_AAA_XXX + dx_BBB_YYY >= 100\n"
				  "end_cap: dx_BBB_YYY <= 50\n"
				  "ENDSTOCK: dy_CCC_ZZZ >= 2\n"
				  "endsup_3: dx_AAA_XXX + dy_CCC_ZZZ >= 1\n"
				  "end\n";
	{
		Sandbox box;
		Outcome o = box.run(model);
		EXPECT_EQ(o.exit_code, 0) << o.out << o.err;
		EXPECT_EQ(box.get("obj.txt"), "702.000000\n");
	}
	// Cut after each such "end", and at each line start.
	std::vector<std::size_t> cuts;
	for (const char *row : {"end_cap", "ENDSTOCK", "endsup_3"})
		cuts.push_back(model.find(row) + 3);
	for (std::size_t at = model.find('\n'); at + 1 < model.size();
	     at = model.find('\n', at + 1))
		cuts.push_back(at + 1);
	for (std::size_t len : cuts) {
		SCOPED_TRACE(model.substr(0, len));
		Sandbox box;
		Outcome o = box.run(model.substr(0, len));
		EXPECT_EQ(o.exit_code, 1) << o.out << o.err;
		expect_files(box, std::nullopt, std::nullopt, std::nullopt);
	}
}

TEST(Input, LongGlpkDiagnosticIsKeptToItsFirst255Bytes)
{
	const std::string row(250, 'r');
	Sandbox box;
	Outcome o = box.run("minimize\nobj: x\nsubject to\n" + row + ": x >= 1\n" + row +
			    ": x >= 2\nend\n");
	EXPECT_EQ(o.exit_code, 1);
	const std::string said = "/dev/stdin:5: constraint '" + row + "' multiply defined";
	EXPECT_NE(o.out.find(said), std::string::npos) << o.out;
	EXPECT_EQ(o.err, "dxdy: no model read from standard input: " + said.substr(0, 255) + "\n");
}

} // namespace
