// The simulated PC: a pc::Machine with the DKR7-PCI boards of a
// MachineConfig on its port bus, the BIOS start masks of pc::pic (master:
// IRQ 0, 1, 2 and 6 open; slave closed), the BIOS default routine in every vector,
// the chosen clock, and optionally the audit and the port trace.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/pc/machine.h"
#include "platform/sim/dkr7_board.h"
#include "platform/sim/machine_file.h"
#include "platform/sim/trace_file.h"

namespace sim {

class SimMachine : public pc::Machine {
  public:
    // Null and `error` set when the machine cannot be built (trace file not
    // writable, ports that cannot be claimed).
    static std::unique_ptr<SimMachine> build(const MachineConfig& config, std::string& error);
    ~SimMachine() override;

    const MachineConfig& config() const { return config_; }
    // One board per [board] section, in file order; a board with base 0 is
    // on the PCI bus but has no ports.
    std::size_t boardCount() const { return boards_.size(); }
    Dkr7Board& board(std::size_t i) { return *boards_[i]; }

    // The audit line (when asked for) and the trace file closed.  Once.
    void atExit() override;
    void beforeWait() override { trace_.flush(); }
    std::string lostOutput() const override;

  private:
    explicit SimMachine(const MachineConfig& config);
    MachineConfig config_;
    std::vector<std::unique_ptr<Dkr7Board>> boards_;
    TraceFile trace_;
    bool ended_ = false;
};

// Builds the machine and installs it as the one pc:: talks to.
bool installMachine(const MachineConfig& config, std::string& error);
// The installed simulated machine, or null when the machine is another kind.
SimMachine* current();

}  // namespace sim
