// The one guard of the user's terminal, shared by the console keyboard and
// the full-screen display: the modes the user had are saved when a program
// first takes the terminal and given back on every way out: a normal end,
// exit(), the ending signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE),
// crash signals (SIGSEGV, SIGBUS, SIGFPE, SIGABRT, SIGILL) and a stop
// (SIGTSTP), after which continuing takes the terminal again.  Signals the
// program was started with ignored (nohup) stay ignored.
//
// Everything the signal handlers do is async-signal-safe (tcsetattr and
// write of bytes prepared beforehand).
#pragma once

#include <termios.h>

#include <cstddef>

namespace termguard {

// Saves the modes of the terminal on inFd (and outFd when it is another
// terminal) as the user's, unless they are saved already, and installs the
// handlers.  False when inFd is no terminal.
bool attach(int inFd, int outFd = -1);

// The program's own modes: applied now, given back on the ways out and
// applied again after a stop.
void takeModes(const termios& program);
// As takeModes, with the modes the terminal has now (set by a library).
void takeCurrentModes();

// Bytes written to the output when the terminal is given back, and when it
// is taken again after a stop (a full-screen program's mode switches).
// Copied; longer texts are cut.  Empty (the default) writes nothing.
void setBytes(const char* giveBack, std::size_t giveBackLen, const char* takeAgain,
              std::size_t takeAgainLen);

// Gives the user's modes (and the give-back bytes) back; the program's
// modes are taken again only by takeModes.
void giveBack();
// Gives the terminal back and forgets it; a later attach saves anew.
void detach();

// Whether the program's modes are in force now.
bool taken();
// True once after a stop and continue that took the terminal again: what
// was on the screen is gone.
bool takeResumed();

// Stops the program as the stop key does in a terminal's usual mode (the
// key reaches a raw-mode program as a character).  Returns after the
// program was continued, with the terminal taken again; false at once when
// stops were ignored from the start.
bool suspend();
// Whether suspend can stop the program.
bool canSuspend();

// Ending signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE) once the
// program has named its way out: the signal is only noted, and the program
// ends at its next wait (endIfAsked), where what it set up (an interrupt
// hookup, say) is whole and can be taken down.  A second ending signal
// (other than a further SIGPIPE) before that ends the program at once.
//
// `ending` runs first on the way out (with the ending signals blocked);
// then the terminal is given back and the program ends as the signal ends
// it (status 128+signal where the signal was ignored from the start).
using Ending = void (*)(int sig);
void setEnding(Ending ending);
// The ending signal noted, or 0 (also while a mode defers its ending).
int endAsked();
// Ends the program when an ending signal was noted (not while a mode
// defers its ending).
void endIfAsked();

// A mode that ends at a point of its own, for as long as the object lives
// (the unattended test: after the pass at hand, once its record is
// written).  Meanwhile an ending signal is only noted, the waits do not end
// the program and take their full time, and the mode looks at
// deferredEnd() and ends the program with endNow(deferredEnd()) once its own
// ending is done.  A second ending signal still ends the program at once.
class DeferredEnding {
  public:
    DeferredEnding();
    ~DeferredEnding();
    DeferredEnding(const DeferredEnding&) = delete;
    DeferredEnding& operator=(const DeferredEnding&) = delete;
};
// The ending signal noted while a mode defers its ending, or 0.
int deferredEnd();
// Ends the program now as `sig` would (a hung-up terminal ends it as SIGHUP
// does, also when SIGHUP is ignored).
[[noreturn]] void endNow(int sig);
// Runs when the program crashes (SIGSEGV, SIGBUS, SIGFPE, SIGABRT, SIGILL),
// before the terminal is given back: async-signal-safe work only (writing
// out a buffer that is already there).
void setCrashWork(void (*work)());

// Readable once an ending signal was noted: waits that poll descriptors
// add it, so that no signal can slip in between a look and the sleep.
// -1 before setEnding.
int wakeFd();

}  // namespace termguard
