// The application class of dkr7test.  Its methods are spread over the units
// that own their subject: the shell and start-up here in app/, the loopback
// test in test/, the text windows' openers with the dialogs.
#pragma once

#include <cstdint>
#include <string>

#include "platform/tv/tv.h"

class TMyApp : public TApplication {
  public:
    TMyApp();
    // Start-up without the operator (the unattended test): the board is
    // chosen and identified as GetBase does, but nothing is shown.
    struct Unattended {
        enum Outcome { Identified, NoBios, NoBoard, SeveralBoards, BadBase, NoAnswer, InUse };
        bool choose = true;      // false: none is chosen, the caller sets Device (tests)
        std::uint16_t base = 0;  // the board to take; 0: the only one there is
        Outcome outcome = Identified;
        int boards = 0;             // how many were found (their bases are in nPort)
        std::string board, holder;  // InUse: the board, and the program that holds it
    };
    explicit TMyApp(Unattended& choice);
    ~TMyApp() override;

    static TStatusLine* initStatusLine(TRect r);
    static TMenuBar* initMenuBar(TRect r);
    void handleEvent(TEvent& event) override;
    int quietPasses() override;

    void HelpWindow(TRect bounds);
    void ErrorMessage(const char* ErrorString);
    void ErrorMessageExit(const char* ErrorString);
    void NewRegWindow();
    void GetBase();
    void SelectBoard(Unattended& choice);
    signed char Identification(std::uint16_t x);
    void FoundMessage();
    void NotFoundMessage();
    signed char ValidBase(std::uint16_t x);
    void HotKeys(TRect r);
    void TestCfg();
    void Version();
    void Autor();
    void ResetDK();
    void SelectIRQ();
    // What the interrupt settings do on cmOK with the choice `value`.
    void ApplyIrqMode(std::uint16_t value);
    void RestoreOldInterrupt();
    void TestTBK();
    void _TestTBK();
    signed char RunTBK();
};

// The status line's hint during the board search: what a serial EEPROM
// read waits for, once one waits ("" before).
const char* SearchHint();
// A read of the serial EEPROM has begun to wait for a key (the search's
// notice, `line` naming the board and the read): the status line says so.
void ShowEepromWait(const std::string& line);

// The start-up failure that ended the program ("no PCI BIOS", "no DKR7-PCI
// board found"), for standard error after the screen is given back; "" when
// start-up went on.  Taking it clears it.
std::string takeStartupFailure();

// Why a board another program holds is not used: "the board at
// 0000:03:01.0 (base 0xE000) is in use by dkr7test (pid 1234)".
std::string InUseReason(const std::string& board, unsigned base, const std::string& holder);
// The failure of a board chosen whose identification register reads all
// ones: "nothing answers at base 0x300 (...)".
std::string nothingAnswers();
