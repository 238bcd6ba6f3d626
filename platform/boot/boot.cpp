#include "platform/boot/boot.h"

#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/boot/hw_options.h"
#include "platform/boot/pci_setup.h"
#include "platform/hw/hw_machine.h"
#include "platform/pc/console.h"
#include "platform/pc/machine.h"
#include "platform/pci/libpci_bios.h"
#include "platform/sim/machine_file.h"
#include "platform/sim/sim_machine.h"
#include "platform/term/term_guard.h"

namespace boot {

namespace {

void usage(const ProgramInfo& info) {
    std::printf(
        "Usage: %s [--sim | --sim=FILE | --hw | --hw=DIR] [--irq-source=SOURCE]\n"
        "%s\n"
        "\n"
        "  --sim        the built-in simulated PC with one DKR7-PCI board\n"
        "               (base 0x300, IRQ 5, loopback plug fitted)\n"
        "  --sim=FILE   the simulated PC described by FILE\n"
        "  --hw         this machine's real hardware (the default)\n"
        "%s"
        "  --help       this text\n"
        "  --version    the program's version\n",
        info.name, info.summary, hwOptionsHelp());
}

int refuse(const ProgramInfo& info, const std::string& what) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", info.name, what.c_str(), info.name);
    return 2;
}

// The simulated PC of `config`, and its PCI BIOS.
int startSim(const sim::MachineConfig& config) {
    std::string error;
    if (!sim::installMachine(config, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    installPciBios(&config);
    return -1;
}

int startHardware(const HwOptions& o) {
    hw::installMachine(o.sysfsRoot.empty() ? hw::kSysfsRoot : o.sysfsRoot, o.irqSource);
    installPciBios(nullptr, o.sysfsRoot);
    return -1;
}

// Parses the command line and builds the machine: -1 to go on, or the exit
// status.
int choose(int argc, char** argv, const ProgramInfo& info) {
    const char* machineArg = nullptr;
    HwOptions hwOptions;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        std::string why;
        int taken = takeHwOption(a, hwOptions, why);
        if (taken < 0) return refuse(info, why);
        if (taken > 0 && std::strncmp(a, "--hw=", 5) != 0) continue;
        if (std::strcmp(a, "--help") == 0) {
            usage(info);
            return 0;
        }
        if (std::strcmp(a, "--version") == 0) {
            std::printf("%s 1.0\n", info.name);
            return 0;
        }
        bool isMachine = std::strcmp(a, "--sim") == 0 || std::strcmp(a, "--hw") == 0 ||
                         std::strncmp(a, "--sim=", 6) == 0 || taken > 0;
        if (!isMachine) return refuse(info, std::string("unknown option '") + a + "'");
        if (machineArg) return refuse(info, "more than one machine chosen");
        machineArg = a;
    }
    if (machineArg && std::strcmp(machineArg, "--sim") == 0) return startSim(sim::defaultMachine());
    if (machineArg && std::strncmp(machineArg, "--sim=", 6) == 0) {
        std::string path = machineArg + 6;
        if (path.empty()) return refuse(info, "--sim= needs a file name");
        sim::MachineConfig config;
        std::string error;
        if (!sim::parseMachineFile(path, config, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 2;
        }
        return startSim(config);
    }
    if (!hwOptions.sysfsRoot.empty() && !pcibios::dumpFileFromEnvironment().empty())
        return refuse(info, std::string("--hw=DIR and ") + pcibios::kDumpVariable +
                                " both name the bus to read; unset " + pcibios::kDumpVariable);
    return startHardware(hwOptions);
}

Release gRelease = nullptr;
const char* gName = "program";

// An ending signal or a hung-up terminal: the program's own release, then
// the audit line, as at a normal end.
void endEarly(int sig) {
    termguard::giveBack();
    if (sig == SIGPIPE)
        std::fprintf(stderr, "%s: standard output: %s\n", gName, std::strerror(EPIPE));
    if (Release r = gRelease) {
        gRelease = nullptr;
        r();
    }
    finish();
}

}  // namespace

void setRelease(Release release) {
    gRelease = release;
}

int start(int argc, char** argv, const ProgramInfo& info) {
    gName = info.name;
    int status = choose(argc, argv, info);
    // An exit() anywhere still gets the audit line and the trace closed.
    static bool hooked = false;
    if (status < 0 && !hooked) {
        hooked = true;
        std::atexit([] { finish(); });
        termguard::setEnding(endEarly);
    }
    return status;
}

// Output lost on the way is said, so the caller is not told all went well.
int end(int status) {
    // A signal noted after the program's last wait still ends it as the
    // signal does, not with a status that says all went well.
    termguard::endIfAsked();
    errno = 0;
    int why = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) why = errno ? errno : EIO;
    if (why == 0) why = pc::outputError();
    pc::Machine* m = pc::installedMachine();
    if (m) m->atExit();  // the audit line; the trace's last write
    if (why != 0) std::fprintf(stderr, "%s: standard output: %s\n", gName, std::strerror(why));
    const std::string machine = m ? m->lostOutput() : std::string();
    if (!machine.empty()) std::fprintf(stderr, "%s: %s\n", gName, machine.c_str());
    return (why != 0 || !machine.empty()) && status == 0 ? 1 : status;
}

void finish() {
    std::fflush(stdout);
    if (pc::Machine* m = pc::installedMachine()) m->atExit();
}

}  // namespace boot
