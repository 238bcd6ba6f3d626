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
#include "board/discr.h"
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

// What the full-screen program hooks into the platform while its screen is
// up: set by the constructor, cleared by the destructor, on every way out.
class ScreenHooks {
  public:
    explicit ScreenHooks(TDisplay& display) : keyboard_(display) {
        pcibios::setNoticeHandler(showNotice);
        pcibios::setRemarkHandler(holdNotice);
        // An early end (a signal, the terminal hung up) takes the hookup down too.
        boot::setRelease([] {
            releaseHookup(Device.Base);
            writeHeldNotices();
        });
        pc::setKeyboard(&keyboard_);
        TScreen::setDisplay(&display);
        // The loopback test draws a line each pass and then waits: the screen
        // goes out inside the first wait, not between the waits.
        pc::setWaitWork([] { TScreen::flush(); });
        TScreen::flushInWaits = true;
        // The port trace is written out before each idle wait too.
        TProgram::beforeIdleWait = pc::beforeWait;
        // A line on standard error would land in the middle of the screen:
        // the status line says what an EEPROM read waits for.
        setEepromWaitNotice(ShowEepromWait);
    }
    ~ScreenHooks() {
        setEepromWaitNotice(nullptr);
        boot::setRelease(nullptr);
        TProgram::beforeIdleWait = nullptr;
        TScreen::flushInWaits = false;
        pc::setWaitWork(nullptr);
        TScreen::setDisplay(nullptr);
        pc::setKeyboard(nullptr);
    }
    ScreenHooks(const ScreenHooks&) = delete;
    ScreenHooks& operator=(const ScreenHooks&) = delete;

  private:
    DisplayKeyboard keyboard_;
};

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
    // The windows' layout fits in 24 rows (the bottom desktop row is empty),
    // the default of terminals and ssh clients; a 25th row only adds one.
    TScreen::setMinimumSize(80, 24);
    TScreen::sizeNotice = SizeNotice;
    {
        ScreenHooks hooks(*display);
        TMyApp* app = new TMyApp;
        if (record::isOpen()) record::recordEveryRun();
        app->run();
        deleteFile();
        delete app;  // releases the board's interrupt first, then the screen's views
    }
    display->restore();
    display.reset();
    writeHeldNotices();
    // A start-up that found no board to test is no success (status 3), as
    // for the unattended test.
    int end = 0;
    if (const std::string failure = takeStartupFailure(); !failure.empty()) {
        std::fprintf(stderr, "dkr7test: %s\n", failure.c_str());
        end = 3;
    }
    if (!record::lastFailure().empty()) {
        std::fprintf(stderr, "dkr7test: %s\n", record::lastFailure().c_str());
        end = 2;
    }
    return boot::end(end);
}
