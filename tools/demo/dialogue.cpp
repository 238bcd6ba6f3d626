#include <cstdio>
#include <string>

#include "platform/pc/console.h"
#include "platform/text/cp866.h"
#include "tools/demo/demo.h"

namespace demo {

namespace {

// The exit statuses (what a script needs to tell apart).
constexpr int kFailed = 1;   // the test failed, or it never got its replies
constexpr int kNoBoard = 3;  // no board answered at the address

void say(const char* text) {
    pc::print("%s", text);
}

// One prompt: asks until a reply is accepted.  False at end of input.
bool ask(const char* prompt, const char* again, bool hex, bool (*accept)(long long),
         long long& ii) {
    int ii1 = 0;
    say(prompt);
    for (;;) {
        if (ii1) say(again);
        long long v = 0;
        pc::ReadResult r = hex ? pc::readHex(v) : pc::readDecimal(v);
        if (r == pc::ReadResult::End) return false;
        ii1 = 1;
        if (r == pc::ReadResult::Ok && accept(v)) {
            ii = v;
            return true;
        }
    }
}

// A base is a 16-bit port number on a 0x10 boundary; a larger number is
// refused rather than cut down to another port.
bool goodBase(long long v) {
    return v >= 0 && v <= 0xFFFF && (v & 0xF) == 0;
}
bool goodIrq(long long v) {
    return v == 0 || (v >= 3 && v <= 15);
}

}  // namespace

int demoMain() {
    long long ii = 0;
    say("\n\n\n\n");
    say("   ВВОДИМ ПАРАМЕТРЫ АДАПТЕРА.\n"_cp);
    say("_________________________________________________________________ \n");
    say("Допустимые значения базового адреса: XXX0(+10h)\n"_cp);
    say("Допустимые значения IRQ: 3..15 или 0, если IRQ отключено.\n"_cp);

    if (!ask("Базовый адрес(HEX) : "_cp, "Ошибка. \nБазовый адрес(HEX) : "_cp, true, goodBase,
             ii)) {
        say("\n");
        return kFailed;
    }
    sa = std::uint16_t(ii);
    if (!ask("IRQ: "_cp, "Ошибка. \nIRQ: "_cp, false, goodIrq, ii)) {
        say("\n");
        return kFailed;
    }
    irq = std::uint8_t(ii);

    // Another program on the board: refused before anything of it is touched.
    std::string board, holder;
    if (!pc::takeBoard(sa, board, holder)) {
        std::fprintf(stderr, "dkr7demo: the board at %s (base 0x%X) is in use by %s; not run\n",
                     board.c_str(), unsigned(sa), holder.c_str());
        return 3;
    }
    // On real hardware a board whose configuration names no line of the PC
    // comes in on the line typed.
    if (irq != 0) irq = std::uint8_t(pc::boardIrq(sa, irq));

    rid();
    rin();
    err = 0;
    pre = 0;
    say("Выполняется демонстрационный тест Адаптера DKR7_PCI.\n"_cp);
    say("ВНИМАНИЕ! К разъему Х1 платы должна быть подключена Заглушка, выход ESC.\n"_cp);

    rint = rid();
    if (rint != 0x40D0) {
        say("   Ошибка чтения Идентифик. функц. rid(), Адаптер не обнаружен, выход ESC.\n"_cp);
        pc::getch();
        return kNoBoard;
    }
    pc::print("1. Обнаружен Адаптер DKR7_PCI с кодом Идентификатора RID=%xh.\n"_cp, unsigned(rint));

    dk_irq();
    say("2. Выполнилась инсталяция Прерывания IRQ в функции dk_irq().\n"_cp);

    rint = rin();
    if (rint != 0 || pre != 0) {
        pc::print(
            " RIN=%xh Получено не санкцион. Прер. Адаптера после инсталяции платы,выход ESC.\n"_cp,
            unsigned(rint));
        dk_end();
        pc::getch();
        return kFailed;
    }

    say("3. Непрерывно выполняется тест проверки функц. teste().\n"_cp);
    say("4. По Прер. IRQ в функции dk_int проверяется регистр RINT.\n"_cp);
    say(" Выход из teste() по нажатию любой Клавиши.\n"_cp);

    teste();

    if (err != 0) {
        pc::print("   Ошибка в выполнении функции teste()  err=%d.\n"_cp, int(err));
        dk_end();
        rid();
        pc::getch();
        return kFailed;
    }
    say("5. Выполнился тест-пример программы пользователя, функция teste().\n"_cp);
    dk_end();
    say("   Выход из программы по нажатию любой Клавиши.\n"_cp);
    pc::getch();
    return 0;
}

}  // namespace demo
