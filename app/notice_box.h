// What the platform has to tell the technician while dkr7test owns the
// screen (a missing right, a board that does not decode its ports, an
// interrupt that cannot be observed): a message box at once, and the same
// line again on standard error after the terminal is given back.
#pragma once

#include <string>

// Shows `line` in a modal box when the desktop is up (and no such box is
// already open); false when it could not be shown now.
bool NoticeBox(const std::string& line);

// The line a terminal smaller than the screen shows in its place: cols x
// rows, needCols x needRows needed (TScreen::sizeNotice), in CP866.
std::string SizeNotice(int cols, int rows, int needCols, int needRows);
