// pciscan: lists the maker's PCI boards present in the machine.
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/boot/boot.h"
#include "tools/scan/scan.h"

int main(int argc, char** argv) {
    // --json is pciscan's own option; the rest is the machine's.
    bool json = false;
    bool help = false, seen = false;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::strcmp(argv[i], "--json") == 0) {
            json = true;
            continue;
        }
        // Whichever of --help and --version comes first is answered.
        if (i > 0 && !seen && std::strcmp(argv[i], "--help") == 0) help = seen = true;
        if (i > 0 && std::strcmp(argv[i], "--version") == 0) seen = true;
        args.push_back(argv[i]);
    }
    args.push_back(nullptr);
    int status = boot::start(int(args.size() - 1), args.data(),
                             {"pciscan",
                              "Lists the OLVEX PCI boards present: I/O base, IRQ, serial "
                              "number, device identifier and type."});
    if (status >= 0) {
        if (help)
            std::printf(
                "  --json       the boards as one JSON array (UTF-8): bdf, base, irq,\n"
                "               serial, type, device, vendor, subsystem, notes; an\n"
                "               error object and status 1 without a PCI BIOS\n");
        return status;
    }
    return boot::end(json ? scan::listBoardsJson() : scan::listBoards());
}
