// dkr7demo: the console interrupt demo of the DKR7-PCI board.
#include "platform/boot/boot.h"
#include "tools/demo/demo.h"

int main(int argc, char** argv) {
    int status =
        boot::start(argc, argv,
                    {"dkr7demo",
                     "Console interrupt demo of the OLVEX DKR7-PCI board: hooks its IRQ and "
                     "runs a register test until a key is pressed.",
                     "",
                     "\n"
                     "  Exit status: 0 the test cycles ran without an error code, 1 the last\n"
                     "  cycle ended with one (or an interrupt came unasked, or the input ended\n"
                     "  at a prompt), 2 bad usage or machine file, 3 no board answered at the\n"
                     "  address.\n"});
    // Only a negative status lets the demo run; zero or above is already the exit status.
    if (status >= 0) return status;
    // Registered before dk_irq can run, which is harmless because releaseHookup does nothing until
    // hooked is set.
    boot::setRelease(demo::releaseHookup);
    status = demo::demoMain();
    // Each path through demoMain that called dk_irq has also called dk_end by now, so nothing is
    // left to release.
    boot::setRelease(nullptr);
    return boot::end(status);
}
