// The real terminal as a TDisplay (ncursesw): cells shown as Unicode in
// colour, keys decoded to DOS key codes, mouse presses and drags, resize,
// and the terminal given back as found on every way out of the program.
#pragma once

#include <memory>
#include <string>

#include "platform/tv/display.h"

// Opens the terminal on standard input and output.  Returns null with
// `error` set (e.g. "dkr7test: standard input is not a terminal") when they
// are not a terminal, the terminal type is unknown or cannot position the
// cursor, or a terminal display is open already.
//
// From then on the terminal is restored by restore(), by the destructor, at
// exit(), and on SIGINT, SIGTERM, SIGHUP, SIGQUIT and crash signals (which
// then go on to what was installed before, by default the end of the
// program with the signal's status).  Signals ignored at start stay
// ignored.  SIGTSTP gives the terminal back and takes it again on SIGCONT.
//
// What the framework sees:
// - keys: evKeyDown with the DOS key code and controlKeyState (kbLeftShift,
//   kbCtrlShift, kbAltShift as far as the terminal tells them);
// - mouse: evMouseDown / evMouseUp / evMouseMove (moves only while a button
//   is held) with the buttons held after the event and the cell; double
//   clicks and auto-repeat are left to the framework (doubleClick is false);
// - resize: getEvent() returns early (false), takeResize() is then true once
//   and columns()/rows() give the new size; the next flush repaints all;
// - brightBackgrounds() is false on 8-colour and monochrome terminals
//   (bright backgrounds are shown as their dark colour there).
std::unique_ptr<TDisplay> openTerminalDisplay(const char* programName, std::string& error);
