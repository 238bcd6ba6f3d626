/*
 * Checks the values of the hardware options for the command line's callbacks, and answers a
 * refusal with a message naming the option.
 */
#include "platform/boot/hw_options.h"

#include <sys/stat.h>

namespace boot {

bool takeIrqSource(const char* value, HwOptions& o, std::string& error) {
    if (hw::parseIrqSource(value, o.irqSource)) return true;
    error =
        std::string("--irq-source must be auto, lint1, lint2, uio or none, not '") + value + "'";
    return false;
}

bool takeSysfsRoot(const char* dir, HwOptions& o, std::string& error) {
    if (*dir == '\0') return error = "--hw= needs a directory", false;
    struct stat st {};
    // stat follows symbolic links, so a link to a directory passes.
    if (stat(dir, &st) != 0 || !S_ISDIR(st.st_mode))
        return error = std::string("--hw=") + dir + ": no such directory", false;
    o.sysfsRoot = dir;
    return true;
}

}  // namespace boot
