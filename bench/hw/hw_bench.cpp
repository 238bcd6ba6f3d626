// The real-hardware path through a board served by dkr7-sysfs (bench/hw/run.sh
// mounts it):
//   hw_test_pass_ratio_in_process  median wall time of a loopback pass with interrupts in
//                       use, over its 32 ms of mandated waits, beside its
//                       floor (bench/common/report.h)
//   hw_port_access_us   one 16-bit access through the board's port file
//
//   hw_bench MOUNTPOINT
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/myapp.h"
#include "bench/common/pass_keys.h"
#include "bench/common/report.h"
#include "board/defines.h"
#include "board/dkr7_pci.h"
#include "platform/hw/hw_machine.h"
#include "platform/pc/machine.h"
#include "platform/pci/notice.h"
#include "platform/tv/backend/memory_display.h"

namespace {

using bench::Clock;
using bench::median;
using bench::PassKeys;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: hw_bench MOUNTPOINT\n");
        return 2;
    }
    pcibios::setRemarkHandler([](const std::string&) {});
    resetProgramState();
    pc::resetPlatform();
    auto owned = std::make_unique<hw::HwMachine>(argv[1]);
    hw::HwMachine* m = owned.get();
    if (m->boardCount() != 1) {
        std::fprintf(stderr, "hw_bench: no board at %s\n", argv[1]);
        return 1;
    }
    const unsigned base = m->board(0).base;
    const auto irq = std::uint8_t(m->board(0).irqLine);
    pc::installMachine(std::move(owned));

    // One port access, the board's IRQ masked (nothing else is looked at).
    pc::inport(base + 4);
    const int n = 5000;
    std::vector<double> per;
    for (int round = 0; round < 5; ++round) {
        auto t0 = Clock::now();
        for (int i = 0; i < n; ++i)
            pc::inport(base);
        per.push_back(double((Clock::now() - t0).count()) / n / 1000.0);
    }
    const double accessUs = median(per);

    MemoryDisplay display(80, 25);
    TScreen::setDisplay(&display);
    bench::Pairs pairs;
    {
        TMyApp::Unattended none;
        none.choose = false;  // the board is set up here
        auto app = std::make_unique<TMyApp>(none);
        Device.Base = BAddress = std::uint16_t(base);
        Device.Int = kIRQ = irq;
        Device.ErrorMode = 0;
        Device.IrqMode = 0;  // interrupts in use
        DeviceIdentified = true;
        dk_irq(Device.Int);
        // In rounds taken in turn: passes of the test, and their floor (the
        // same 32 waits with nothing between them, on the same machine).
        for (int round = 0; round < 5; ++round) {
            const double floor = bench::floorPass(32, 20) / 32e6;
            PassKeys keys(21);
            pc::setKeyboard(&keys);
            app->TestTBK();
            pc::setKeyboard(nullptr);
            pairs.push_back({median(keys.passNs(2)) / 32e6, floor});
            if (errors != 0 || err != 0)
                std::fprintf(stderr, "hw_bench: the test failed (%u)\n", err);
        }
        app->shutDown();
    }
    TScreen::setDisplay(nullptr);
    pc::resetPlatform();
    bench::report("hw_test_pass_ratio_in_process", "hw_test_pass_in_process", "ratio", pairs);
    std::printf("hw_port_access_us %.2f us\n", accessUs);
    return 0;
}
