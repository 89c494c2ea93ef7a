// SPDX-License-Identifier: GPL-3.0-or-later
//
// Standard streams and signals.

#include "process.h"

#include "results.h"

#include <err.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

void open_std_streams()
{
	for (int fd = 0; fd <= 2; fd++) {
		if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
			continue;
		const int got = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
		if (got == -1)
			err(1, "/dev/null");
		if (got != fd)
			errx(1, "cannot reopen standard stream %d", fd);
	}
}

namespace {

// Removes what the run has made beside the result names, then dies of the
// signal as it would have.
void end_by_signal(int sig)
{
	discard_results();
	signal(sig, SIG_DFL);
	raise(sig);
}

} // namespace

void handle_signals()
{
	signal(SIGPIPE, SIG_IGN);
	signal(SIGXFSZ, SIG_IGN);
	// A signal that the caller chose to ignore (nohup, a background
	// job's SIGINT) stays ignored.
	for (const int sig : {SIGHUP, SIGINT, SIGTERM, SIGXCPU}) {
		struct sigaction old;
		if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
			continue;
		struct sigaction act = {};
		act.sa_handler = end_by_signal;
		sigemptyset(&act.sa_mask);
		sigaction(sig, &act, nullptr);
	}
}
