// Entry of dkr7test: the machine from the command line, the help file, the
// terminal, then the application until Alt-X.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/batch.h"
#include "app/keyboard.h"
#include "app/myapp.h"
#include "app/notice_box.h"
#include "app/options.h"
#include "app/record.h"
#include "board/defines.h"
#include "board/dkr7_pci.h"
#include "platform/boot/boot.h"
#include "platform/pci/notice.h"
#include "platform/tv/backend/terminal_display.h"
#include "textwin/help.h"

namespace {

// Notices of the platform (a refused read, a failed write, a missing right)
// would land in the middle of the screen while it is ours: they are shown in
// a message box the moment they arise, held, and written once the terminal
// is given back.  Remarks are only held.
std::vector<std::string>& heldNotices() {
    static std::vector<std::string> held;
    return held;
}

void holdNotice(const std::string& line) {
    heldNotices().push_back(line);
}

void showNotice(const std::string& line) {
    holdNotice(line);
    NoticeBox(line);
}

void writeHeldNotices() {
    pcibios::setNoticeHandler(nullptr);
    pcibios::setRemarkHandler(nullptr);
    for (const std::string& line : heldNotices())
        pcibios::notice(line);
    heldNotices().clear();
}

}  // namespace

int main(int argc, char** argv) {
    AppOptions options;
    const int status = startDkr7test(argc, argv, options);
    if (status >= 0) return status;
    if (options.batch) return runBatch(options);

    readFile();  // ends the program when help.txt cannot be read

    std::string error;
    std::unique_ptr<TDisplay> display = openTerminalDisplay("dkr7test", error);
    if (!display) {
        std::fprintf(stderr, "%s\n", error.c_str());
        deleteFile();
        boot::finish();
        return 1;
    }
    pcibios::setNoticeHandler(showNotice);
    pcibios::setRemarkHandler(holdNotice);
    // The windows' layout fits in 24 rows (the bottom desktop row is empty),
    // the default of terminals and ssh clients; a 25th row only adds one.
    TScreen::setMinimumSize(80, 24);
    TScreen::sizeNotice = SizeNotice;
    // An early end (a signal, the terminal hung up) takes the hookup down too.
    boot::setRelease([] {
        releaseHookup(Device.Base);
        writeHeldNotices();
    });
    DisplayKeyboard keyboard(*display);
    pc::setKeyboard(&keyboard);
    TScreen::setDisplay(display.get());
    // The loopback test draws a line each pass and then waits: the screen
    // goes out inside the first wait, not between the waits.
    pc::setWaitWork([] { TScreen::flush(); });
    TScreen::flushInWaits = true;
    // The port trace is written out before each idle wait too.
    TProgram::beforeIdleWait = pc::beforeWait;

    TMyApp* app = new TMyApp;
    if (record::isOpen()) record::recordEveryRun();
    app->run();
    deleteFile();
    delete app;  // releases the board's interrupt first, then the screen's views

    boot::setRelease(nullptr);
    TProgram::beforeIdleWait = nullptr;
    TScreen::flushInWaits = false;
    pc::setWaitWork(nullptr);
    TScreen::setDisplay(nullptr);
    pc::setKeyboard(nullptr);
    display->restore();
    display.reset();
    writeHeldNotices();
    if (const std::string failure = takeStartupFailure(); !failure.empty())
        std::fprintf(stderr, "dkr7test: %s\n", failure.c_str());
    if (!record::lastFailure().empty()) {
        std::fprintf(stderr, "dkr7test: %s\n", record::lastFailure().c_str());
        return boot::end(2);
    }
    return boot::end(0);
}
