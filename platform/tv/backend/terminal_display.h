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
// From then on the terminal guard (platform/term) gives the terminal back
// on restore(), the destructor, exit(), the ending and crash signals (which
// then go on to what was installed before, by default the end of the
// program with the signal's status) and a stop; continuing takes it again
// and the next flush repaints.  Ctrl-Z stops the program as a stop from the
// keyboard would (unless stops were ignored from the start).
//
// The display is the one reader of the terminal's input: every read is
// decoded at once, so keys that come in one read are delivered one after
// another without waiting for more; only the start of an escape sequence
// waits, for the escape delay (25 ms).
//
// What the framework sees:
// - keys: evKeyDown with the DOS key code and controlKeyState (kbLeftShift,
//   kbCtrlShift, kbAltShift as far as the terminal tells them);
// - mouse: evMouseDown / evMouseUp / evMouseMove (moves only while a button
//   is held) with the buttons held after the event and the cell; double
//   clicks and auto-repeat are left to the framework (doubleClick is false);
// - keyPending(): a key among the waiting input (mouse events stay queued);
// - resize: getEvent() returns early (false), takeResize() is then true once
//   and columns()/rows() give the new size; the next flush repaints all;
// - brightBackgrounds() is false on 8-colour and monochrome terminals
//   (bright backgrounds are shown as their dark colour there).
std::unique_ptr<TDisplay> openTerminalDisplay(const char* programName, std::string& error);
