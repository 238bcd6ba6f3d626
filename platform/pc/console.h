// The console: formatted output of the system's CP866 texts and the
// formatted number input of dkr7demo.  Input comes from the same buffer as
// the default keyboard (pc.h), so a byte read ahead here is still a key
// waiting for kbhit()/getch().
#pragma once

namespace pc {

// printf on CP866 text; converted for the terminal (cp866::toOutput) and
// written out at once.  Returns the number of CP866 bytes formatted.
int print(const char* format, ...) __attribute__((format(printf, 1, 2)));

enum class ReadResult {
    Ok,          // a number, and nothing else on its line
    NotANumber,  // the reply was not one number; the rest of its line is gone
    End,         // end of input, nothing read
};

// Reads one reply (a line; blank lines are passed over; one of more than a
// few kB is a wrong reply, its rest skipped) holding one number:
// hexadecimal digits with an optional 0x, or decimal digits, either with an
// optional sign.  Values beyond the 32-bit range come back as 0x100000000
// (or its negative), so callers can refuse them without overflow.
ReadResult readHex(long long& value);
ReadResult readDecimal(long long& value);

// The reason (an errno value) the first console write that failed gave, or
// 0 while all output went out.
int outputError();

// Where the console writes (standard output by default).  For tests.
void setOutputFd(int fd);
// Where the console and the default keyboard read (standard input by
// default); forgets what was buffered.  For tests.
void setInputFd(int fd);

}  // namespace pc
