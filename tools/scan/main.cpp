// pciscan: lists the maker's PCI boards present in the machine.
#include "platform/boot/boot.h"
#include "tools/scan/scan.h"

int main(int argc, char** argv) {
    bool json = false;
    // The handler captures json by reference, so the flag it sets while boot::start handles the
    // arguments is seen by the choice of listing at the end.
    const std::vector<boot::Option> options = {
        {"json", boot::Option::None,
         "  --json       the listing as one JSON object (UTF-8): format, program,\n"
         "               version, boards (bdf, base, irq, serial, type, subsystem\n"
         "               device, vendor, subsystem, notes) and error\n",
         [&](const char*, std::string&) { return json = true; }},
    };
    const int status =
        boot::start(argc, argv,
                    {"pciscan",
                     "Lists the OLVEX PCI boards present: I/O base, IRQ, serial number, device "
                     "identifier and type.",
                     " [--json]",
                     "\n"
                     "  Exit status: 0 the boards were listed (none found included), 1 no PCI\n"
                     "  BIOS (or the PCI bus cannot be reached), 2 bad usage or machine file.\n"},
                    options);
    // Zero or above ends the program here with that status, before the PCI bus is searched; a
    // negative one means carry on.
    if (status >= 0) return status;
    // The listing's result becomes the status: listBoards gives 1 without a PCI BIOS, but 0 when
    // it finds no boards.
    return boot::end(json ? scan::listBoardsJson() : scan::listBoards());
}
