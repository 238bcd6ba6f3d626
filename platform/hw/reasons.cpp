/*
 * Turns an errno into the system's message plus, for some errors, a likely cause in parentheses.
 */
#include "platform/hw/reasons.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace hw {

// Under kernel lockdown even root may not reach ports from user space.
bool lockedDown() {
    std::ifstream in("/sys/kernel/security/lockdown");
    std::string s;
    std::getline(in, s);
    // The kernel brackets the active mode, as in "none [integrity] confidentiality"; an unreadable
    // file leaves s empty, which gives false.
    return s.find("[integrity]") != std::string::npos ||
           s.find("[confidentiality]") != std::string::npos;
}

std::string why(int err, const std::string& what) {
    std::string text = std::strerror(err);
    switch (err) {
        case EACCES:
        case EPERM:
            // Only root gets the lockdown lookup; other users are told they need root first.
            if (geteuid() == 0 && lockedDown()) return text + " (the kernel is in lockdown mode)";
            if (geteuid() == 0) return text;
            return text + " (" + what + " needs root)";
        case EROFS:
            return text + " (sysfs is read-only here: a container?)";
        case ENOENT:
            return text + " (the kernel offers no such file)";
        default:
            return text;
    }
}

std::string whyWriteRefused(int err, const std::string& what) {
    // EPERM on a write is put down to lockdown without asking lockedDown(); EACCES still goes
    // through why().
    if (err == EPERM)
        return std::string(std::strerror(err)) +
               " (the kernel refuses writes to the board's files: it is in lockdown mode)";
    return why(err, what);
}

}  // namespace hw
