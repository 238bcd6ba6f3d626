/*
 * Answers version queries with DKR7_VERSION itself, as a read-only C string.
 */
#include "platform/boot/boot.h"

namespace boot {

const char* version() {
    return DKR7_VERSION;
}

}  // namespace boot
