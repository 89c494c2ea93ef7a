// SPDX-License-Identifier: GPL-3.0-or-later
//
// Black-box tests of the command line and the standard streams: --help,
// --version, refused arguments, terminals, closed and broken streams.

#include "support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(CommandLine, HelpAndVersionAnswerWithoutReadingAModel)
{
	struct Case {
		const char *arg;
		const char *starts; // the start of standard output
		const char *holds;  // something further on
	};
	const Case cases[] = {
	    {"--help", "Usage: dxdy < model.lp\n", "man dxdy"},
	    {"--version", "dxdy " DXDY_VERSION "\nGLPK 5.", "GPL"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.arg);
		Sandbox box;
		box.put("obj.txt", "7.000000\n");
		Options opt;
		opt.args = {c.arg};
		Outcome o = box.run(transport, opt);
		EXPECT_EQ(o.exit_code, 0);
		EXPECT_EQ(o.err, "");
		EXPECT_EQ(o.out.rfind(c.starts, 0), 0u) << o.out;
		EXPECT_NE(o.out.find(c.holds), std::string::npos) << o.out;
		expect_files(box, std::nullopt, std::nullopt, "7.000000\n");

		// Output that cannot be written is an error, not an answer.
		opt.out = Stream::full;
		o = box.run(transport, opt);
		EXPECT_EQ(o.exit_code, 1);
		EXPECT_EQ(o.err, "dxdy: standard output: No space left on device\n");

		// Closed, it is opened on /dev/null, which takes it all.
		opt.out = Stream::closed;
		o = box.run(transport, opt);
		EXPECT_EQ(o.exit_code, 0);
		EXPECT_EQ(o.err, "");
	}
}

TEST(CommandLine, AnyOtherArgumentIsRefusedBeforeAnythingIsRead)
{
	const std::vector<std::string> cases[] = {
	    {"model.lp"}, {"-"}, {"--"}, {"-h"}, {"--verbose"}, {""},
	    {"model.lp", "--help"},
	};
	for (const std::vector<std::string> &args : cases) {
		SCOPED_TRACE(args[0]);
		Sandbox box;
		box.put("obj.txt", "7.000000\n");
		Options opt;
		opt.args = args;
		Outcome o = box.run(transport, opt);
		EXPECT_EQ(o.exit_code, 1);
		EXPECT_EQ(o.out, "");
		EXPECT_EQ(o.err, "dxdy: unexpected argument '" + args[0] +
				     "'; the model is read from standard input\n"
				     "usage: dxdy < model.lp\n");
		expect_files(box, std::nullopt, std::nullopt, "7.000000\n");
	}
}

TEST(Streams, ReaderOfStandardOutputGoneDoesNotStopTheRun)
{
	Sandbox box;
	Options opt;
	opt.out = Stream::broken_pipe;
	Outcome o = box.run(transport, opt);
	EXPECT_EQ(o.signal, 0);
	EXPECT_EQ(o.exit_code, 0);
	expect_files(box, transport_dxf, transport_dyf, transport_obj);
}

TEST(Streams, PersonAtATerminalIsToldHowToEndTheModel)
{
	// The hint goes to standard error only; from a file or a pipe
	// there is none (the other tests expect an empty standard error).
	Sandbox box;
	Options opt;
	opt.in = Input::terminal;
	Outcome o = box.run(transport, opt);
	EXPECT_EQ(o.exit_code, 0) << o.out;
	EXPECT_EQ(o.err, "dxdy: reading a CPLEX LP model from standard input; "
			 "end it with Ctrl-D twice\n");
	EXPECT_EQ(o.out.find("Ctrl-D"), std::string::npos) << o.out;
	expect_files(box, transport_dxf, transport_dyf, transport_obj);
}

TEST(Streams, ClosedStandardStreamNeverLeaksIntoAResultFile)
{
	// The short names make a warning due on standard error while GLPK
	// logs to standard output; in the second model, only after so many
	// lines that a result file is already open.
	std::vector<Fixed> many;
	std::string many_dxf;
	for (std::size_t i = 0; i < 2000; i++) {
		many.push_back({"dx_" + key(i) + "_" + key(i / 1000), "1"});
		many_dxf += key(i) + " " + key(i / 1000) + " 1.000000\n";
	}
	many.push_back({"dx_01_02", "2"});
	struct Case {
		std::string model, dxf, err;
	};
	const Case cases[] = {
	    {short_names, short_names_dxf, short_names_err},
	    {fixed_model(many), many_dxf,
	     "dxdy: dx_01_02: name shorter than 10 characters; not written\n"},
	};
	for (const Case &c : cases)
		for (Stream out : {Stream::captured, Stream::closed})
			for (Stream err : {Stream::captured, Stream::closed}) {
				SCOPED_TRACE(::testing::Message()
					     << c.dxf.size() << " bytes of dxf.txt, stdout closed "
					     << (out == Stream::closed) << ", stderr closed "
					     << (err == Stream::closed));
				Sandbox box;
				Options opt;
				opt.out = out;
				opt.err = err;
				Outcome o = box.run(c.model, opt);
				EXPECT_EQ(o.exit_code, 0);
				expect_files(box, c.dxf, "", "0.000000\n");
				if (err == Stream::captured) {
					EXPECT_EQ(o.err, c.err);
				}
			}
}

} // namespace
