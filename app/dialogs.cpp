// The settings dialogs, the board reset, the hot-key list and the version
// and author boxes.  Dialogs carry no buttons: the status line turns Enter
// into cmOK and Esc into cmCancel.
#include <cstring>

#include "app/contact.h"
#include "app/myapp.h"
#include "board/commands.h"
#include "board/defines.h"
#include "board/dkr7_pci.h"
#include "platform/text/cp866.h"
#include "textwin/help.h"
#include "textwin/hotkeys.h"

namespace {

void clearShadows() {
    RDOK = RDOT = RDIK = RDIT = RMOD = RM = RINT = 0;
}

// HotKeys adds each entry, the empty ones too, so the window gets twelve lines; a new key takes
// the place of an empty string.
const char* const kHotKeyLines[12] = {
    " F1 - просмотр 'горячих клавиш'"_cp,
    " F2 - просмотр файла help.txt"_cp,
    " F3 - чтение регистра RINT"_cp,
    " F4 - Запуск теста "_cp,
    " F5 - Сброс "_cp,
    " F10 - вызов меню"_cp,
    " Alt-X - выход"_cp,
    "",
    "",
    "",
    "",
    "",
};

}  // namespace

void TMyApp::TestCfg() {
    TDialog* d = new TDialog(TRect(10, 5, 64, 11), "Настройка Тестов"_cp);
    d->insert(new TRadioButtons(
        TRect(2, 2, 52, 4),
        new TSItem("Останавливать тест при появлении ошибки"_cp,
                   new TSItem("Не останавливать тест,вывести счетчик ошибок"_cp, nullptr))));
    const std::uint16_t old = Device.ErrorMode;
    d->helpCtx = hcChoice;
    // The dialog works on this copy, so Device.ErrorMode takes a new value only on cmOK. The value
    // is the index of the chosen button: 0 stops the test at an error, 1 goes on and shows the
    // error count.
    std::uint16_t value = Device.ErrorMode;
    d->setData(&value);
    if (deskTop->execView(d) == cmOK) {
        d->getData(&value);
        Device.ErrorMode = value;
    } else {
        Device.ErrorMode = old;
    }
    TObject::destroy(d);
}

void TMyApp::SelectIRQ() {
    TDialog* d = new TDialog(TRect(18, 5, 52, 11), "Настройка прерываний"_cp);
    // Only 1 to 15 pass. The dialog exists already at this point, so this way out has to destroy
    // it as well.
    if (kIRQ == 0 || kIRQ > 15) {  // the board has no usable interrupt
        TObject::destroy(d);
        return;
    }
    d->insert(new TRadioButtons(
        TRect(2, 2, 30, 4),
        new TSItem("Работа с прерываниями"_cp, new TSItem("Отключить прерывания"_cp, nullptr))));
    const std::uint16_t oldMode = Device.IrqMode;
    d->helpCtx = hcChoice;
    std::uint16_t value = Device.IrqMode;
    d->setData(&value);
    if (deskTop->execView(d) != cmOK) {
        Device.IrqMode = oldMode;
        TObject::destroy(d);
        return;
    }
    d->getData(&value);
    // ApplyIrqMode takes Device.IrqMode as the mode in force. With the new value stored here
    // first, a change from 1 to 0 would look like 0 to 0 and dk_irq would be skipped.
    Device.IrqMode = oldMode;
    ApplyIrqMode(value);
    TObject::destroy(d);
}

// Mode 0 works with interrupts, any other value without. From 1 to 0 the handler is hooked with
// dk_irq, from 0 to 1 it is taken back with dk_end; 0 to 0 changes nothing, and 1 to 1 only zeroes
// RM.
void TMyApp::ApplyIrqMode(std::uint16_t value) {
    const std::uint16_t oldMode = Device.IrqMode;
    Device.IrqMode = value;
    if (value == 0) {
        // Hook only on a real change: a second hookup would save our own
        // handler as the one to put back.
        if (oldMode != 0) {
            clearShadows();
            rid(Device.Base);
            dk_irq(Device.Int);
            RM = 0;
        }
    } else {
        RM = 0;
        if (oldMode == 0) {
            clearShadows();
            rid(Device.Base);
            dk_end(Device.Base, Device.Int);
        }
    }
}

void TMyApp::ResetDK() {
    Device.ID = rid(Device.Base);
    clearShadows();
}

// The window is inserted, not executed: it stays open after the return and belongs to the desktop,
// so it is not destroyed here as the modal boxes are.
void TMyApp::HotKeys(TRect r) {
    count = 0;
    HotKeysWindow* w = new HotKeysWindow(r, "Горячие клавиши"_cp);
    for (const char* line : kHotKeyLines)
        w->AddString(line, 0);
    deskTop->insert(w);
}

void TMyApp::Version() {
    TDialog* d = new TDialog(TRect(25, 5, 53, 14), "Версия программы"_cp);
    d->insert(new TStaticText(TRect(3, 2, 25, 3), "Версия 1.0"_cp));
    d->insert(new TStaticText(TRect(3, 3, 25, 4), "от 31 октября 2002г."_cp));
    d->helpCtx = hcMessage;
    deskTop->execView(d);
    TObject::destroy(d);
}

void TMyApp::Autor() {
    TDialog* d = new TDialog(TRect(24, 5, 53, 15), "Об авторах"_cp);
    d->insert(new TStaticText(TRect(2, 2, 25, 3), "Автор программы:"_cp));
    // Columns 2 to 28 leave 26 characters, the limit set for kAuthorLine; the address line below
    // has 25 - 2 = 23.
    d->insert(new TStaticText(TRect(2, 3, 28, 4), kAuthorLine));
    d->insert(new TStaticText(TRect(2, 5, 26, 6), "Замечания и предложения"_cp));
    d->insert(new TStaticText(TRect(2, 6, 25, 7), "принимаются по адресу:"_cp));
    d->insert(new TStaticText(TRect(2, 7, 25, 8), kContactAddress));
    d->helpCtx = hcMessage;
    deskTop->execView(d);
    TObject::destroy(d);
}

void TMyApp::HelpWindow(TRect bounds) {
    TDemoWindow* w = new TDemoWindow(bounds, "Help.txt");
    deskTop->insert(w);
    HelpFlag = 1;
}
