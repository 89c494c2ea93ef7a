// SPDX-License-Identifier: GPL-3.0-or-later
//
// The model text on its way to GLPK's reader, and the end rule.

#include "model_text.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

void keep(Tail &t, const char *bytes, std::size_t n)
{
	// The last bytes of what was held and of what came, in order.
	const std::size_t fresh = std::min(n, sizeof t.text);
	const std::size_t kept = std::min(t.len, sizeof t.text - fresh);
	std::memmove(t.text, t.text + t.len - kept, kept);
	std::memcpy(t.text + kept, bytes + n - fresh, fresh);
	t.from_start = t.from_start && kept == t.len && fresh == n;
	t.len = kept + fresh;
}

namespace {

constexpr std::string_view blanks = " \t\r\f\v";

// The line without its comment and surrounding blanks. (No substr here:
// the program is built without exceptions, and substr may throw.)
std::string_view content(std::string_view line)
{
	if (const std::size_t comment = line.find('\\'); comment != std::string_view::npos)
		line.remove_suffix(line.size() - comment);
	const std::size_t first = line.find_first_not_of(blanks);
	if (first == std::string_view::npos)
		return {};
	line.remove_suffix(line.size() - 1 - line.find_last_not_of(blanks));
	line.remove_prefix(first);
	return line;
}

bool is_end(std::string_view s)
{
	return s.size() == 3 && (s[0] | 0x20) == 'e' && (s[1] | 0x20) == 'n' &&
	       (s[2] | 0x20) == 'd';
}

} // namespace

Ending ending(std::string_view text, bool from_start)
{
	if (text.empty() || text.back() != '\n')
		return text.empty() && from_start ? Ending::no_end_keyword
						  : Ending::no_line_feed;
	text.remove_suffix(1);
	for (;;) {
		const std::size_t nl = text.rfind('\n');
		if (nl == std::string_view::npos && !from_start)
			return Ending::unknown; // the line began before the window
		const std::size_t start = nl == std::string_view::npos ? 0 : nl + 1;
		const std::string_view line =
		    content(std::string_view(text.data() + start, text.size() - start));
		if (!line.empty())
			return is_end(line) ? Ending::whole : Ending::no_end_keyword;
		if (nl == std::string_view::npos)
			return Ending::no_end_keyword; // the whole text is blank
		text.remove_suffix(text.size() - nl);
	}
}

namespace {

ssize_t read_model(void *cookie, char *buf, std::size_t size)
{
	ssize_t n;
	do
		n = read(STDIN_FILENO, buf, size);
	while (n == -1 && errno == EINTR);
	if (n > 0)
		keep(*static_cast<Tail *>(cookie), buf, static_cast<std::size_t>(n));
	return n;
}

} // namespace

bool read_stdin_through(Tail &tail)
{
	FILE *model = fopencookie(&tail, "r", {read_model, nullptr, nullptr, nullptr});
	if (model == nullptr)
		return false;
	// glibc documents stdin as a variable that may be assigned.
	stdin = model;
	return true;
}
