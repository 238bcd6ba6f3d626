// Why a sysfs file of a device could not be used, in words a technician can
// act on (root, kernel lockdown, a read-only sysfs, a missing file).
#pragma once

#include <string>

namespace hw {

bool lockedDown();
// strerror(err) with the likely cause; `what` names what needs the right
// ("board port access", "the bridge's registers").
std::string why(int err, const std::string& what);

}  // namespace hw
