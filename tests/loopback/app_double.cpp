// A stand-in for the application shell, so that the test and dialog methods
// run on an application without the start-up board selection.  The methods
// under test come from their own units unchanged.
#include "app/myapp.h"

TMyApp::TMyApp()
    : TProgInit(&TProgram::initStatusLine, &TProgram::initMenuBar, &TProgram::initDeskTop) {}

TMyApp::~TMyApp() {
    RestoreOldInterrupt();
}

TStatusLine* TMyApp::initStatusLine(TRect r) {
    return TProgram::initStatusLine(r);
}
TMenuBar* TMyApp::initMenuBar(TRect r) {
    return TProgram::initMenuBar(r);
}
void TMyApp::handleEvent(TEvent& event) {
    TApplication::handleEvent(event);
}
