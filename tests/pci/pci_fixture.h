// The set-up the PCI tests share: the wrappers' and discovery's results
// cleared, keys from a script (the EEPROM read polls the keyboard), and no
// PCI BIOS left installed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "board/discr.h"
#include "board/pci.h"
#include "fake_keys.h"
#include "platform/pc/machine.h"
#include "platform/pci/libpci_bios.h"
#include "platform/pci/pci_bios.h"
#include "platform/sim/pci_bus.h"
#include "test_util.h"

class PciTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pc::resetPlatform();
        resetPciState();
        resetDiscoveryState();
        pc::setKeyboard(&keys);
    }
    void TearDown() override {
        pc::installMachine(nullptr);
        pcibios::setService(nullptr);
        pc::setKeyboard(nullptr);
    }
    // A simulated bus for `m` as the PCI BIOS, on a machine with a virtual
    // clock (a hanging EEPROM read sleeps between its polls).
    void installBus(sim::MachineConfig m) {
        bus = std::make_unique<sim::SimPciBus>(std::move(m));
        pcibios::setService(bus.get());
        pc::installMachine(std::make_unique<pc::Machine>(pc::makeVirtualClock()));
    }
    std::unique_ptr<sim::SimPciBus> bus;
    FakeKeys keys;
};

// The same on libpci: a temporary folder for its files, its notices kept.
class LibpciTest : public PciTest {
  protected:
    pcibios::LibpciBios& openLibpci(pcibios::LibpciOptions o) {
        bios = std::make_unique<pcibios::LibpciBios>(std::move(o));
        pcibios::setService(bios.get());
        return *bios;
    }
    testutil::TempDir dir;
    testutil::Notices notices;
    std::unique_ptr<pcibios::LibpciBios> bios;
};
