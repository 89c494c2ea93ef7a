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

// Every signal whose default action ends the process and that we may hold:
// not SIGKILL and SIGSTOP, which cannot be held or caught, nor the faults
// of our own instructions (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGSYS,
// SIGABRT), which the kernel delivers whatever the mask says and which
// leave nothing to trust; SIGPIPE and SIGXFSZ are ignored anyway. The
// real-time signals end the process too.
constexpr int ending[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGTRAP,   SIGUSR1, SIGUSR2, SIGALRM,
			  SIGTERM, SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR};

sigset_t ending_set()
{
	sigset_t set;
	sigemptyset(&set);
	for (const int sig : ending)
		sigaddset(&set, sig);
	for (int sig = SIGRTMIN; sig <= SIGRTMAX; sig++)
		sigaddset(&set, sig);
	return set;
}

int holds = 0;
sigset_t before; // the mask to go back to

void (*remover)() = nullptr;

extern "C" void end_by(int sig)
{
	remover();
	raise(sig); // its own action is the default again by now
}

} // namespace

void hold_signals()
{
	if (holds++ > 0)
		return;
	const sigset_t set = ending_set();
	if (sigprocmask(SIG_BLOCK, &set, &before) != 0)
		holds = 0;
}

void release_signals()
{
	if (holds > 0 && --holds == 0)
		sigprocmask(SIG_SETMASK, &before, nullptr);
}

void remove_on_ending_signals(void (*remove)())
{
	if (remover != nullptr)
		return;
	remover = remove;
	struct sigaction act {};
	act.sa_handler = end_by;
	// One clean-up at a time; the signal itself gets through once
	// its handler is gone.
	act.sa_mask = ending_set();
	act.sa_flags = SA_RESETHAND | SA_NODEFER;
	for (int sig = 1; sig < NSIG; sig++) {
		// What was ignored when the run began stays ignored.
		struct sigaction was {};
		if (sigismember(&act.sa_mask, sig) == 1 && sigaction(sig, nullptr, &was) == 0 &&
		    was.sa_handler != SIG_IGN)
			sigaction(sig, &act, nullptr);
	}
}
