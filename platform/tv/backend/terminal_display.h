// The real terminal as a TDisplay (ncursesw): cells shown as Unicode in
// colour, keys decoded to DOS key codes, mouse presses and drags, resize,
// and the terminal given back as found on every way out of the program.
#pragma once

#include <memory>
#include <string>

#include "platform/tv/display.h"

// Opens the terminal on standard input and output.  Returns null with
// `error` set (e.g. "dkr7test: standard input is not a terminal") when they
// are not a terminal or the terminal type is unknown.  Only one terminal
// display can be open at a time.
//
// From then on the terminal is restored by restore(), by the destructor, at
// exit(), and on SIGINT, SIGTERM, SIGHUP, SIGQUIT and crash signals (which
// then end the program with their usual status).
std::unique_ptr<TDisplay> openTerminalDisplay(const char* programName, std::string& error);
