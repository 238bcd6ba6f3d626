// pciscan: lists the maker's PCI boards present in the machine.
#include "platform/boot/boot.h"
#include "tools/scan/scan.h"

int main(int argc, char** argv) {
    int status = boot::start(argc, argv,
                             {"pciscan",
                              "Lists the OLVEX PCI boards present: I/O base, IRQ, serial "
                              "number, device identifier and type."});
    if (status >= 0) return status;
    return boot::end(scan::listBoards());
}
