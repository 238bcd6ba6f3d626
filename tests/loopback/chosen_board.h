// dkr7test as its start-up leaves it with a board chosen, without the
// start-up's boxes: what the loopback test's tests and its benchmarks
// start from.  No test framework here, so that benchmarks include it too.
//
//     auto app = chooseBoard(config, display, error);  // null: `error` says why
//     ...                                             // Device is board 0
//     unchooseBoard(app);
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/myapp.h"
#include "board/defines.h"
#include "platform/pc/machine.h"
#include "platform/sim/sim_machine.h"

// The program state and the platform reset, the simulated machine `config`
// installed, `display` the screen and the application built; board 0 of the
// machine is the chosen device, with interrupts off and a failure stopping
// the test.  Null, with `error` said, when the machine cannot be installed.
inline std::unique_ptr<TMyApp> chooseBoard(const sim::MachineConfig& config, TDisplay& display,
                                           std::string& error) {
    resetProgramState();
    pc::resetPlatform();
    if (!sim::installMachine(config, error)) return nullptr;
    TScreen::setDisplay(&display);
    TMyApp::Unattended none;
    none.choose = false;  // the board is set up here
    auto app = std::make_unique<TMyApp>(none);
    Device.Base = BAddress = config.boards.at(0).base;
    Device.Int = kIRQ = std::uint8_t(config.boards[0].irq);
    Device.ErrorMode = 0;
    Device.IrqMode = 1;
    DeviceIdentified = true;
    return app;
}

// Takes down what chooseBoard set up, whatever of it is still there: the
// application first (its destructor releases a hookup), then the keyboard
// and the display; the platform and the program state are left reset.
inline void unchooseBoard(std::unique_ptr<TMyApp>& app) {
    if (app) {
        app->shutDown();
        app.reset();
    }
    pc::setKeyboard(nullptr);
    TScreen::setDisplay(nullptr);
    pc::resetPlatform();
    resetProgramState();
}
