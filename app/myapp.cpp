// The application shell of dkr7test: construction, the menu bar, the status
// line with one set of key bindings per help context, and the dispatcher
// that also paces the periodic register refresh.
#include "app/myapp.h"

#include <climits>

#include "board/commands.h"
#include "board/defines.h"
#include "platform/text/cp866.h"
#include "regwin/regwin.h"
#include "regwin/regwinp.h"

TMyApp::TMyApp()
    : TProgInit(&TMyApp::initStatusLine, &TMyApp::initMenuBar, &TProgram::initDeskTop) {
    GetBase();
    NewRegWindow();
}

TMyApp::TMyApp(Unattended& choice)
    : TProgInit(&TMyApp::initStatusLine, &TMyApp::initMenuBar, &TProgram::initDeskTop) {
    if (choice.choose) SelectBoard(choice);
}

TMyApp::~TMyApp() {
    RestoreOldInterrupt();
}

TMenuBar* TMyApp::initMenuBar(TRect r) {
    r.b.y = r.a.y + 1;
    return new TMenuBar(
        r, *new TSubMenu(" ~Т~есты "_cp, kbAltT) +
               *new TMenuItem("Тест "_cp, cmTest, kbF4, hcNoContext, "F4") + newLine() +
               *new TMenuItem("Выход"_cp, cmQuit, kbAltX, hcNoContext, "Alt-X") +
               *new TSubMenu(" ~Н~астройки "_cp, kbAltN) +
               *new TMenuItem("Настройка прерываний"_cp, cmIrqSettings, kbAltI, hcNoContext, "") +
               *new TMenuItem("Настройки тестов"_cp, cmTestSettings, 0x000B, hcNoContext, "") +
               *new TSubMenu(" ~П~омощь "_cp, kbAltH) +
               *new TMenuItem("Горячие клавиши"_cp, cmHotKeys, kbF1, hcNoContext, "F1") +
               *new TMenuItem("Просмотр help.txt"_cp, cmViewHelp, kbF2, hcNoContext, "F2") +
               *new TSubMenu(" ~О~ программе "_cp, kbAltW) +
               *new TMenuItem("Версия программы"_cp, cmVersion, 0x000B, hcNoContext, "") +
               *new TMenuItem("Об авторах"_cp, cmAuthors, 0x000B, hcNoContext, ""));
}

namespace {

// The status line, and its hint while the board search waits for a serial
// EEPROM that does not answer (no item is offered then).
class AppStatusLine : public TStatusLine {
  public:
    using TStatusLine::TStatusLine;
    const char* hint(ushort context) override {
        return context == hcBoardSearch ? SearchHint() : "";
    }
};

}  // namespace

TStatusLine* TMyApp::initStatusLine(TRect r) {
    r.a.y = r.b.y - 1;
    return new AppStatusLine(
        r, *new TStatusDef(0, 0xFF00) + *new TStatusItem("~F10~ Menu", kbF10, cmMenu) +
               *new TStatusItem("~Alt-X~ Exit", kbAltX, cmQuit) +
               // hcRegActive
               *new TStatusDef(0, 0xFF01) + *new TStatusItem("~F10~ Menu", kbF10, cmMenu) +
               *new TStatusItem("~Alt-X~ Exit", kbAltX, cmQuit) +
               *new TStatusItem("~F3~ read RINT", kbF3, cmReadRint) +
               *new TStatusItem("~F5~ reset", kbF5, cmReset) + *new TStatusItem("", kbUp, cmKeyUp) +
               *new TStatusItem("", kbDown, cmKeyDown) + *new TStatusItem("", kbRight, cmKeyRight) +
               *new TStatusItem("", kbLeft, cmKeyLeft) + *new TStatusItem("", kbEnter, cmOK) +
               *new TStatusItem("", kbPgUp, cmKeyPgUp) + *new TStatusItem("", kbPgDn, cmKeyPgDn) +
               *new TStatusItem("", kbAltN, cmRefresh) +
               // hcChoice
               *new TStatusDef(0, 0xFF02) +
               *new TStatusItem("~Enter~ Продолжить  "_cp, kbEnter, cmOK) +
               *new TStatusItem("~Esc~  Отмена  "_cp, kbEsc, cmCancel) +
               // hcMessage
               *new TStatusDef(0, 0xFF03) +
               *new TStatusItem("~Enter~ Продолжить   "_cp, kbEnter, cmOK) +
               // hcRegPassive
               *new TStatusDef(0, 0xFF05) + *new TStatusItem("~F10~ Menu", kbF10, cmMenu) +
               *new TStatusItem("~Alt-X~ Exit", kbAltX, cmQuit) +
               *new TStatusItem("~F5~ reset", kbF5, cmReset) + *new TStatusItem("", kbUp, cmKeyUp) +
               *new TStatusItem("", kbDown, cmKeyDown) + *new TStatusItem("", kbRight, cmKeyRight) +
               *new TStatusItem("", kbLeft, cmKeyLeft) + *new TStatusItem("", kbEnter, cmOK) +
               *new TStatusItem("", kbPgUp, cmKeyPgUp) + *new TStatusItem("", kbPgDn, cmKeyPgDn) +
               *new TStatusItem("", kbAltN, cmRefresh) +
               // context 0xFF06
               *new TStatusDef(0, 0xFF06) + *new TStatusItem("~Alt-X~ Exit", kbAltX, cmQuit));
}

namespace {

// While no register is edited, every this many passes of the event loop
// re-read the register windows from the board.
constexpr int kRefreshPasses = 50;

}  // namespace

// Until the next register refresh an idle pass only counts; during an edit
// there is none to come.
int TMyApp::quietPasses() {
    if (EditFlag != 0) return INT_MAX;
    return co < kRefreshPasses ? kRefreshPasses - co : 1;
}

void TMyApp::handleEvent(TEvent& event) {
    // While a register is being typed in, the mouse does nothing anywhere.
    if (event.what == evMouseDown && EditFlag) {
        clearEvent(event);
        return;
    }
    // Keyboard-only use, as the framework's programs bind it: Alt-F3 closes
    // the focused window, F6 goes to the next one.  The status line of this
    // program binds neither key; during a register edit both commands are
    // off and the keys do nothing.
    if (event.what == evKeyDown && EditFlag == 0) {
        const ushort key = event.keyDown.keyCode;
        const ushort command = key == kbAltF3 ? cmClose : key == kbF6 ? cmNext : 0;
        if (command && commandEnabled(command)) {
            event.what = evCommand;
            event.message.command = command;
            event.message.infoPtr = nullptr;
        }
    }
    TApplication::handleEvent(event);
    if (event.what == evCommand) {
        switch (event.message.command) {
            case cmViewHelp:
                if (HelpFlag == 0) HelpWindow(TRect(3, 1, 75, 20));
                break;
            case cmReset:
                ResetDK();
                break;
            case cmIrqSettings:
                SelectIRQ();
                break;
            case cmHotKeys:
                if (HotKeysFlag == 0) HotKeys(TRect(10, 3, 60, 20));
                break;
            case cmTest:
                TestTBK();
                break;
            case cmTestSettings:
                TestCfg();
                break;
            case cmVersion:
                Version();
                break;
            case cmAuthors:
                Autor();
                break;
            default:
                break;
        }
        clearEvent(event);
    }
    if (EditFlag == 0) {
        if (++co >= kRefreshPasses) {
            // Each window reads the board and draws again the lines whose
            // value changed; an idle board costs no drawing at all.
            if (RW_first) RW_first->Refresh();
            if (RW_last) RW_last->Refresh();
            co = 0;
        }
    }
}
