#include "platform/pci/pci_bios.h"

namespace pcibios {

namespace {
Service* active = nullptr;
}

void setService(Service* s) {
    active = s;
}
Service* service() {
    return active;
}

}  // namespace pcibios
