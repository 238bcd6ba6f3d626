// The help file viewer: "help.txt" is read once before the application is
// built and shown in a scrollable window.
#pragma once

#include <string>

#include "platform/tv/tv.h"

// Loads "help.txt" from the current directory into `lines` / `lineCount`,
// or when there is none, the copy installed with the program
// (installedHelpDir()).  When neither can be read: "Invalid file name..." on
// standard output, the reason on standard error, and the program ends with
// status 1.
void readFile();
// Where the installed help.txt lies: the data directory relative to the
// program's own file (PREFIX/share/dkr7 for PREFIX/bin/dkr7test); "" when
// the program's file is unknown.
std::string installedHelpDir();
// Frees the loaded lines.
void deleteFile();

// The loader behind readFile, for any path: false (nothing loaded) when the
// file cannot be read.  A UTF-8 file is decoded as UTF-8 (a few invalid
// bytes become '?'), a file whose high bytes form no UTF-8 as CP866; a tab
// goes to the next multiple of 8 columns; lines hold at most 132 characters, at most 500 are kept.
// Only the first MiB is read (more than 500 such lines can take); the encoding is judged on it.
bool loadHelpFile(const std::string& path);

class TDemoWindow : public TWindow {
  public:
    TDemoWindow(const TRect& bounds, const char* aTitle);
    void makeInterior();
    void shutDown() override;
};

class TInterior : public TScroller {
  public:
    TInterior(const TRect& bounds, TScrollBar* aHScrollBar, TScrollBar* aVScrollBar);
    void draw() override;
};
