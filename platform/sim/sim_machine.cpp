/*
 * Builds a simulated PC from its description and shuts it down again. build() creates each board,
 * wires its interrupt and claims its ports, then opens the trace if one is named, and last sets
 * the interrupt masks and marks the start. A failed claim or trace file returns null with the
 * reason in error. atExit() prints the audit if wanted and closes the trace, and the crash hook
 * finds that trace through one file-wide pointer.
 */
#include "platform/sim/sim_machine.h"

#include "platform/term/term_guard.h"

#include <cerrno>
#include <cstring>

#include "platform/pc/pic.h"
#include "platform/pci/dkr7.h"

namespace sim {

namespace {
const TraceFile* volatile gCrashTrace = nullptr;
}  // namespace

SimMachine::SimMachine(const MachineConfig& config)
    : pc::Machine(config.clock == ClockKind::Virtual ? pc::makeVirtualClock()
                                                     : pc::makeRealClock()),
      config_(config) {}

std::unique_ptr<SimMachine> SimMachine::build(const MachineConfig& config, std::string& error) {
    std::unique_ptr<SimMachine> m(new SimMachine(config));
    for (const BoardConfig& b : config.boards) {
        // Each board has its own allocation, so the reference given to claim() stays good while
        // boards_ grows.
        m->boards_.push_back(std::make_unique<Dkr7Board>(b));
        // INTA# of the board's bridge reaches the controller input of the
        // interrupt line the BIOS gave it (none for 0 or above 15).
        SimMachine* machine = m.get();
        // Copied, because b refers into the caller's config, which may be gone when the callback
        // runs.
        unsigned irq = b.irq;
        m->boards_.back()->bridge().onInta = [machine, irq](bool high) {
            if (irq == 0 || irq > 15) return;
            if (high)
                machine->raiseIrq(irq);
            else
                machine->lowerIrq(irq);
        };
        if (b.base != 0 && !m->claim(b.base, dkr7::kPortCount, *m->boards_.back())) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "board ports at 0x%04X cannot be claimed", b.base);
            error = buf;
            return nullptr;
        }
    }
    if (!config.trace.empty()) {
        std::string why;
        if (!m->trace_.open(config.trace, config.traceLimit, why)) {
            // Said where the file names it, as the description's other faults.
            std::string where;
            if (!config.source.empty())
                where = config.source + ":" + std::to_string(config.traceLine) + ": ";
            error = where + config.trace + ": cannot open the trace file: " + why;
            return nullptr;
        }
        TraceFile* t = &m->trace_;
        m->setAccessTrace([t](const pc::PortAccess& a) { t->add(a); });
        // A crash is when the trace is needed most: what is held goes out.
        gCrashTrace = t;
        termguard::setCrashWork([] {
            // The pointer is read once, so the null check and the call use the same value.
            if (const TraceFile* held = gCrashTrace) held->writeHeld();
        });
    }
    m->setMasks(pc::pic::kBiosMasterMask, pc::pic::kBiosSlaveMask);
    m->markStart();
    return m;
}

SimMachine::~SimMachine() {
    // A machine built later may have put its own trace here, so only this machine's is withdrawn.
    if (gCrashTrace == &trace_) gCrashTrace = nullptr;
    setTrace(nullptr);
}

std::string SimMachine::lostOutput() const {
    if (trace_.error() == 0) return {};
    return config_.trace +
           ": the port trace could not be written: " + std::strerror(trace_.error());
}

void SimMachine::atExit() {
    if (ended_) return;
    ended_ = true;
    if (config_.audit) {
        std::string diff = audit();
        std::fprintf(stderr, "sim-audit: %s\n", diff.empty() ? "ok" : diff.c_str());
    }
    setTrace(nullptr);
    // Withdrawn before the close, so that a crash from here on does not write through a trace
    // already closed.
    if (gCrashTrace == &trace_) gCrashTrace = nullptr;
    trace_.close();
}

bool installMachine(const MachineConfig& config, std::string& error) {
    auto m = SimMachine::build(config, error);
    if (!m) return false;
    pc::installMachine(std::move(m));
    return true;
}

SimMachine* current() {
    // The cast gives null for a machine of another kind and for a null pointer alike.
    return dynamic_cast<SimMachine*>(pc::installedMachine());
}

}  // namespace sim
