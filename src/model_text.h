// SPDX-License-Identifier: GPL-3.0-or-later
//
// The model text on its way from standard input to GLPK's reader, and the
// rule that tells a whole model from one cut short.
//
// It owns what is kept of the text (its last bytes) and the rule. GLPK's
// own word on the text (its "keyword 'end' missing" warning) is heard by
// the solver module, which puts the two together.
#pragma once

#include <cstddef>
#include <string_view>

// The last bytes of the model text, kept as they pass.
struct Tail {
	char text[1024];
	std::size_t len = 0;
	bool from_start = true; // text holds the model from its first byte

	std::string_view window() const { return {text, len}; }
};

// Adds the n bytes just read to the tail.
void keep(Tail &tail, const char *bytes, std::size_t n);

enum class Ending {
	whole,          // a line feed ends the text, and "end" its last line
	no_line_feed,   // the last byte is not a line feed
	no_end_keyword, // the last line that is not blank or comment is not "end"
	unknown,        // the window holds only blank and comment lines
};

// How the text whose last bytes are window ends (the whole text when
// from_start). "end" must stand alone on its line, in any case, with
// blanks and a "\" comment around it; blank and comment lines may follow.
// The final line feed is required: without it, a text cut just after the
// first three letters of a line "end_cap: ..." would pass for whole.
Ending ending(std::string_view window, bool from_start);

// Makes stdio's stdin read standard input through tail, for GLPK's reader,
// which reads "/dev/stdin" through stdin. False, with errno, on failure.
bool read_stdin_through(Tail &tail);
