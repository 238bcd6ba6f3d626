// Start-up board selection: the boards found on the PCI bus are listed, the
// operator confirms or types the base address of the one to use, and the
// chosen board is identified.  Also the application's two error boxes.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "app/myapp.h"
#include "board/commands.h"
#include "board/defines.h"
#include "board/discr.h"
#include "board/dkr7_pci.h"
#include "board/pci.h"
#include "platform/pc/pc.h"
#include "platform/text/cp866.h"
#include "regwin/adrcell.h"
#include "regwin/hexword.h"

namespace {

// The failure that ended start-up, for standard error once the screen is
// given back (the box that said it goes with the screen).
std::string startupFailure;

void postQuit(TView* v) {
    TEvent e;
    e.what = evCommand;
    e.message.command = cmQuit;
    e.message.infoPtr = nullptr;
    v->putEvent(e);
}

// The error box of both error kinds; its width follows the text.
TDialog* errorBox(const char* s) {
    const int l = int(std::strlen(s));
    TDialog* d = new TDialog(TRect(38 - l / 2, 8, 44 + l / 2, 13), "Ошибка"_cp);
    d->insert(new TStaticText(TRect(3, 2, l + 3, 3), s));
    d->flags = wfMove;
    return d;
}

// Enumerates the boards into the table, at most six of them: a seventh is
// neither listed nor selectable.  `row(k)` runs for board k (from 1) while
// wPort, nFoundIrq and SN describe it.  Returns how many there are.
template <class Row>
int enumerateBoards(Row row) {
    int n = 0;
    while (n < kBoardTableSize && mainDISCR(std::int16_t(n + 1)) != 0) {
        row(n + 1);
        nPort[n] = std::uint16_t(wPort);
        nIRQ[n] = std::uint16_t(nFoundIrq);
        nFound[n].busDevFun = wBusDevFun;
        std::memcpy(nFound[n].serial, SN, sizeof nFound[n].serial);
        nFound[n].serialCut = fSerialCut;
        ++n;
    }
    return n;
}

// Whether a read of the search has waited for the EEPROM.
bool eepromWaited = false;

// For the length of the board search the status line offers nothing: a
// hanging EEPROM read waits for a key there (board/discr.cpp), which ends
// the read and does nothing else, so F10 or Alt-X would be a false offer.
class SearchStatus {
  public:
    explicit SearchStatus(TView& app) : app_(app), saved_(app.helpCtx) { show(hcBoardSearch); }
    ~SearchStatus() {
        eepromWaited = false;
        show(saved_);
    }
    SearchStatus(const SearchStatus&) = delete;
    SearchStatus& operator=(const SearchStatus&) = delete;

  private:
    void show(ushort context) {
        app_.helpCtx = context;
        if (TProgram::statusLine) TProgram::statusLine->update();
    }
    TView& app_;
    ushort saved_;
};

// The IRQ to hook for the board at x: the line its configuration names
// (nFoundIrq), or, on real hardware where that is none of the PC's lines,
// the one the machine wired the board to.  The lists keep showing the
// configuration's byte.
std::uint8_t irqToHook(std::uint16_t x) {
    return std::uint8_t(pc::boardIrq(x, unsigned(nFoundIrq)));
}

}  // namespace

void TMyApp::GetBase() {
    // The screen goes out before the search, which can wait long (a slow
    // or hanging EEPROM): the operator sees a program that waits.
    auto search = std::make_unique<SearchStatus>(*this);
    drawView();
    TScreen::flush();
    TDialog* list = new TDialog(TRect(1, 1, 37, 10), "Обнаружены устройства"_cp);
    TDialog* dialog = new TDialog(TRect(25, 7, 50, 14), "Инициализация"_cp);
    HexWordLine* line = new HexWordLine(TRect(13, 3, 20, 4), 4);

    if (pciPciBiosPresent() == 0) {
        startupFailure = "no PCI BIOS";
        ErrorMessageExit("Не найден PCI BIOS\n"_cp);
        TObject::destroy(line);
        TObject::destroy(dialog);
        TObject::destroy(list);
        return;
    }

    list->insert(new TStaticText(TRect(3, 1, 33, 2), "базовые адреса:  IRQ:  сер.N"_cp));
    const int n = enumerateBoards([&](int k) {
        char text[8] = {};
        line->Data = std::uint16_t(wPort);
        line->HexToStr();
        std::memcpy(text, line->StrData, 4);  // four digits, no colon
        list->insert(new TStaticText(TRect(3, k + 1, 7, k + 2), text));
        line->Data = std::uint16_t(nFoundIrq);
        line->DecToStr();
        list->insert(new TStaticText(TRect(19, k + 1, 24, k + 2), line->StrData));
        list->insert(new TStaticText(TRect(26, k + 1, 33, k + 2), SN));
    });
    search.reset();
    if (n == 0) {
        startupFailure = "no DKR7-PCI board found";
        ErrorMessageExit("Не найдена плата DKR7-PCI\n"_cp);
        TObject::destroy(line);
        TObject::destroy(dialog);
        TObject::destroy(list);
        return;
    }

    list->helpCtx = hcMessage;
    list->flags = wfMove;
    if (n == 1)
        deskTop->execView(list);  // Enter or Esc: the one board is taken either way
    else
        deskTop->insert(list);  // stays beside the base address dialog

    dialog->insert(new TStaticText(TRect(3, 2, 24, 3), "Базовый адрес платы"_cp));
    dialog->insert(new TStaticText(TRect(3, 3, 12, 4), "адаптера:"_cp));
    dialog->insert(line);
    dialog->insert(new TStaticText(TRect(19, 3, 20, 4), "h"));
    dialog->helpCtx = hcChoice;

    for (;;) {
        EditFlag = 1;
        line->showCursor();
        line->Data = nPort[0];
        line->HexToStr();
        line->setData(line->StrData);
        dialog->flags = wfMove;
        const ushort result = n >= 2 ? deskTop->execView(dialog) : ushort(cmOK);
        if (result != cmOK) {
            EditFlag = 0;
            postQuit(this);
            break;
        }
        line->takeText();
        line->StrToHex();
        Device.Base = line->Data;
        BAddress = line->Data;
        EditFlag = 0;
        if (ValidBase(Device.Base) == 0) {
            if (n >= 2) continue;
            postQuit(this);  // the only board's own base refused: nothing to ask
            break;
        }
        // Another program on the board: nothing of it touched, the program ends.
        std::string board, holder;
        if (!pc::takeBoard(Device.Base, board, holder)) {
            startupFailure = InUseReason(board, Device.Base, holder);
            char text[96];
            std::snprintf(text, sizeof text, "Плата %04Xh занята: %s", unsigned(Device.Base),
                          holder.c_str());
            ErrorMessageExit(cp866::fromUtf8(text).c_str());
            break;
        }
        Device.Int = kIRQ = irqToHook(Device.Base);
        if (Identification(Device.Base)) {
            TObject::destroy(list);
            list = nullptr;
            FoundMessage();
        } else {
            // Nothing answers there, so nothing may be hooked for it: with no
            // IRQ the interrupt settings are not offered, and they can never
            // "release" a hookup that was not made (IrqMode still reads 0).
            // The test and the settings then treat interrupts as off, so
            // what they report is the true failure, not a missing interrupt.
            Device.Int = 0;
            kIRQ = 0;
            Device.IrqMode = 1;
            startupFailure = nothingAnswers();
            NotFoundMessage();
        }
        break;
    }
    // A list still on the desktop stays there; one that was shown alone goes.
    if (list && !list->owner) TObject::destroy(list);
    TObject::destroy(dialog);
}

std::string InUseReason(const std::string& board, unsigned base, const std::string& holder) {
    char at[16];
    std::snprintf(at, sizeof at, "0x%X", base);
    return "the board at " + board + " (base " + at + ") is in use by " + holder;
}

std::string nothingAnswers() {
    char buf[96];
    std::snprintf(buf, sizeof buf,
                  "nothing answers at base 0x%X (the identification register reads 0x%X)",
                  unsigned(Device.Base), unsigned(Device.ID));
    return buf;
}

const char* SearchHint() {
    return eepromWaited ? "A serial EEPROM does not answer: any key goes on without it" : "";
}

void ShowEepromWait(const std::string&) {
    eepromWaited = true;
    if (!TProgram::statusLine) return;
    TProgram::statusLine->drawView();
    TScreen::flush();  // the wait that follows shows nothing itself
}

std::string takeStartupFailure() {
    std::string s;
    s.swap(startupFailure);
    return s;
}

void TMyApp::SelectBoard(Unattended& choice) {
    using U = Unattended;
    if (pciPciBiosPresent() == 0) {
        choice.outcome = U::NoBios;
        return;
    }
    choice.boards = enumerateBoards([](int) {});
    if (choice.boards == 0) {
        choice.outcome = U::NoBoard;
        return;
    }
    std::uint16_t x = choice.base;
    if (x == 0) {
        if (choice.boards > 1) {
            choice.outcome = U::SeveralBoards;
            return;
        }
        x = nPort[0];
    }
    Device.Base = BAddress = x;
    // As ValidBase, without its box.
    const int i = x == 0xFFFF ? -1 : boardEntry(x);
    if (i < 0) {
        choice.outcome = U::BadBase;
        return;
    }
    if (!pc::takeBoard(x, choice.board, choice.holder)) {
        choice.outcome = U::InUse;
        return;
    }
    nFoundIrq = nIRQ[i];
    Device.Int = kIRQ = irqToHook(x);
    if (!Identification(x)) {
        Device.Int = kIRQ = 0;  // nothing answers: nothing may be hooked for it
        choice.outcome = U::NoAnswer;
        return;
    }
    choice.outcome = U::Identified;
}

signed char TMyApp::ValidBase(std::uint16_t x) {
    if (x == 0xFFFF) {
        ErrorMessage("Базовый адрес не может быть больше FFFEh !"_cp);
        return 0;
    }
    if (x == 0) {
        ErrorMessage("Базовый адрес не может быть 0!"_cp);
        return 0;
    }
    if (const int i = boardEntry(x); i >= 0) {
        nFoundIrq = nIRQ[i];
        return 1;
    }
    ErrorMessage("Базовый адрес указан неверно!"_cp);
    return 0;
}

// Nothing answers at a base whose identification register reads all ones
// (ports nobody claims read 0xFFFF): that counts as no board.
signed char TMyApp::Identification(std::uint16_t x) {
    Device.ID = rid(x);
    if (Device.ID == 0xFFFF) return 0;
    Device.IDpci = char((Device.ID >> 12) & 0xF);
    Device.Mod = char((Device.ID >> 8) & 0xF);
    Device.IDdk = char((Device.ID >> 4) & 0xF);
    Device.Ver = char(Device.ID & 0xF);
    std::strcpy(Device.Name, "DKR7-PCI");
    Device.ErrorMode = 0;
    Device.IrqMode = 1;
    DeviceIdentified = true;
    return 1;
}

void TMyApp::FoundMessage() {
    static const char digits[] = "0123456789ABCDEF";
    TDialog* d = new TDialog(TRect(15, 5, 48, 15), "Обнаружено устройство:"_cp);
    char pciLine[32], modLine[32], idLine[32], verLine[32];
    std::strcpy(pciLine, "ID шины PCI: X"_cp);
    std::strcpy(modLine, "код модуля : X"_cp);
    std::strcpy(idLine, "ID модуля  : X"_cp);
    std::strcpy(verLine, "версия     : X"_cp);
    pciLine[13] = char('0' + Device.IDpci);
    modLine[13] = char('0' + Device.Mod);
    idLine[13] = digits[Device.IDdk & 0xF];
    verLine[13] = char('0' + Device.Ver);
    d->insert(new TStaticText(TRect(5, 2, 27, 3), Device.Name));
    d->insert(new TStaticText(TRect(5, 3, 27, 4), "Параметры:"_cp));
    d->insert(new TStaticText(TRect(5, 4, 27, 5), pciLine));
    d->insert(new TStaticText(TRect(5, 5, 27, 6), modLine));
    d->insert(new TStaticText(TRect(5, 6, 27, 7), idLine));
    d->insert(new TStaticText(TRect(5, 7, 27, 8), verLine));
    d->helpCtx = hcMessage;
    deskTop->execView(d);
    TObject::destroy(d);
}

void TMyApp::NotFoundMessage() {
    TDialog* d = new TDialog(TRect(10, 5, 45, 10), "ERROR");
    d->insert(new TStaticText(TRect(5, 2, 30, 3), "Устройство не обнаружено!"_cp));
    AdrCell* cell = new AdrCell(TRect(13, 3, 20, 4));
    cell->hideCursor();
    d->insert(cell);
    cell->ShowAdr(Device.ID);
    d->helpCtx = hcMessage;
    deskTop->execView(d);
    TObject::destroy(d);
}

void TMyApp::ErrorMessage(const char* ErrorString) {
    TDialog* d = errorBox(ErrorString);
    d->helpCtx = hcMessage;
    deskTop->execView(d);
    TObject::destroy(d);
}

void TMyApp::ErrorMessageExit(const char* ErrorString) {
    deskTop->insert(errorBox(ErrorString));
    TScreen::flush();
    pc::delay(3000);  // no events are handled meanwhile
    postQuit(this);
}
