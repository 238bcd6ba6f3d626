#include "platform/sim/sim_machine.h"

#include <cerrno>
#include <cstring>

namespace sim {

SimMachine::SimMachine(const MachineConfig& config)
    : pc::Machine(config.clock == ClockKind::Virtual ? pc::makeVirtualClock()
                                                     : pc::makeRealClock()),
      config_(config) {}

std::unique_ptr<SimMachine> SimMachine::build(const MachineConfig& config, std::string& error) {
    std::unique_ptr<SimMachine> m(new SimMachine(config));
    for (const BoardConfig& b : config.boards) {
        m->boards_.push_back(std::make_unique<Dkr7Board>(b, *m));
        if (b.base != 0 && !m->claim(b.base, 8, *m->boards_.back())) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "board ports at 0x%04X cannot be claimed", b.base);
            error = buf;
            return nullptr;
        }
    }
    if (!config.trace.empty()) {
        m->trace_ = std::fopen(config.trace.c_str(), "a");
        if (!m->trace_) {
            // Said where the file names it, as the description's other faults.
            std::string where;
            if (!config.source.empty())
                where = config.source + ":" + std::to_string(config.traceLine) + ": ";
            error = where + config.trace + ": cannot open the trace file: " + std::strerror(errno);
            return nullptr;
        }
        std::FILE* f = m->trace_;
        m->setTrace([f](const std::string& line) {
            std::fputs(line.c_str(), f);
            std::fputc('\n', f);
        });
    }
    m->setMasks(kStartMasterMask, kStartSlaveMask);
    m->markStart();
    return m;
}

SimMachine::~SimMachine() {
    setTrace(nullptr);
    if (trace_) std::fclose(trace_);
}

void SimMachine::atExit() {
    if (ended_) return;
    ended_ = true;
    if (config_.audit) {
        std::string diff = audit();
        std::fprintf(stderr, "sim-audit: %s\n", diff.empty() ? "ok" : diff.c_str());
    }
    setTrace(nullptr);
    if (trace_) std::fclose(trace_);
    trace_ = nullptr;
}

bool installMachine(const MachineConfig& config, std::string& error) {
    auto m = SimMachine::build(config, error);
    if (!m) return false;
    pc::installMachine(std::move(m));
    return true;
}

SimMachine* current() {
    return dynamic_cast<SimMachine*>(pc::installedMachine());
}

}  // namespace sim
