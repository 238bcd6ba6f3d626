#include "platform/boot/hw_options.h"

#include <sys/stat.h>

#include <cstring>

namespace boot {

int takeHwOption(const char* a, HwOptions& o, std::string& error) {
    if (std::strncmp(a, "--irq-source=", 13) == 0) {
        if (o.irqSourceGiven) return error = "--irq-source given more than once", -1;
        if (!hw::parseIrqSource(a + 13, o.irqSource)) {
            error = std::string("--irq-source must be auto, lint1, lint2 or none, not '") +
                    (a + 13) + "'";
            return -1;
        }
        o.irqSourceGiven = true;
        return 1;
    }
    if (std::strncmp(a, "--hw=", 5) == 0) {
        std::string dir = a + 5;
        if (dir.empty()) return error = "--hw= needs a directory", -1;
        struct stat st {};
        if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return error = "--hw=" + dir + ": no such directory", -1;
        o.sysfsRoot = dir;
        return 1;
    }
    return 0;
}

const char* hwOptionsHelp() {
    return "  --hw=DIR     the real-hardware code against the sysfs-like tree DIR\n"
           "               (in place of /sys/bus/pci; for tests, see dkr7-sysfs)\n"
           "  --irq-source=auto|lint1|lint2|none\n"
           "               where the real board's interrupt is watched: the bridge's\n"
           "               local input the board's EEPROM enabled (auto, the default),\n"
           "               LINTi1, LINTi2, or nowhere (its interrupt checks then fail)\n";
}

}  // namespace boot
