// SPDX-License-Identifier: GPL-3.0-or-later
//
// Standard streams and signals.

#include "process.h"

#include <err.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

void open_std_streams()
{
	// One call asks after all three: a closed one is POLLNVAL.
	pollfd fds[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
	const bool asked = poll(fds, 3, 0) != -1;
	for (int fd = 0; fd <= 2; fd++) {
		if (asked ? !(fds[fd].revents & POLLNVAL)
			  : fcntl(fd, F_GETFD) != -1 || errno != EBADF)
			continue;
		const int got = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
		if (got == -1)
			err(1, "/dev/null");
		if (got != fd)
			errx(1, "cannot reopen standard stream %d", fd);
	}
}

void handle_signals()
{
	signal(SIGPIPE, SIG_IGN);
	signal(SIGXFSZ, SIG_IGN);
}

namespace {

bool held = false;
sigset_t before; // the mask to go back to

} // namespace

void hold_signals()
{
	if (held)
		return;
	sigset_t set;
	sigemptyset(&set);
	for (const int sig : {SIGHUP, SIGINT, SIGTERM, SIGXCPU})
		sigaddset(&set, sig);
	held = sigprocmask(SIG_BLOCK, &set, &before) == 0;
}

void release_signals()
{
	if (held)
		sigprocmask(SIG_SETMASK, &before, nullptr);
	held = false;
}
