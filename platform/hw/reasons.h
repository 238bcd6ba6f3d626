// Why a sysfs file of a device could not be used, in words a technician can
// act on (root, kernel lockdown, a read-only sysfs, a missing file).
#pragma once

#include <string>

namespace hw {

bool lockedDown();
// strerror(err) with the likely cause; `what` names what needs the right
// ("board port access", "the bridge's registers").
std::string why(int err, const std::string& what);
// The same for a write refused on a device file that opened for writing:
// there the kernel answers EPERM only under lockdown, whatever this
// machine's own lockdown file says (a --hw=DIR tree has its own kernel).
std::string whyWriteRefused(int err, const std::string& what);

}  // namespace hw
