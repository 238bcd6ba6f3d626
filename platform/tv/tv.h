// The text-mode UI framework: everything a program needs in one include.
//
// A program installs its display, constructs its application, runs it and
// shuts it down:
//     TScreen::setDisplay(&display);
//     TMyApp app;
//     app.run();
//     app.shutDown();
// Code that draws while no event loop runs calls TScreen::flush().
#pragma once

#include "platform/tv/app.h"
#include "platform/tv/dialogs.h"
#include "platform/tv/display.h"
#include "platform/tv/menus.h"
#include "platform/tv/tevent.h"
#include "platform/tv/tobjects.h"
#include "platform/tv/views.h"
