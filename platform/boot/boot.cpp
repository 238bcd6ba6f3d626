#include "platform/boot/boot.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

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

MachineChoice gChosen;
// Standard output was closed when the program started: it was given
// /dev/null, so no file opened later can take its place, and the output
// meant for it counts as lost.
bool gStdoutClosed = false;
// The reason the first flush of standard output failed, or 0.
int gFlushError = 0;

// A descriptor 0, 1 or 2 that is closed gets /dev/null.
void fillStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        const int n = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (n >= 0 && n != fd) {
            dup2(n, fd);
            ::close(n);
        }
        if (fd == 1) gStdoutClosed = true;
    }
}

// The machine options first, then the program's own.
void usage(const ProgramInfo& info, const std::vector<Option>& options, std::size_t own) {
    std::printf(
        "Usage: %s [--sim | --sim=FILE | --hw | --hw=DIR] [--irq-source=SOURCE]%s\n"
        "%s\n"
        "\n",
        info.name, info.synopsis, info.summary);
    for (std::size_t i = own; i < options.size(); ++i)
        std::fputs(options[i].help, stdout);
    std::fputs(
        "  --help, -h   this text\n"
        "  --version    the program's version\n",
        stdout);
    for (std::size_t i = 0; i < own; ++i)
        std::fputs(options[i].help, stdout);
    std::fputs(info.epilogue, stdout);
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
int choose(int argc, char** argv, const ProgramInfo& info, const std::vector<Option>& own,
           const std::function<std::string()>& check) {
    bool sim = false;
    std::string simFile;
    HwOptions hwOptions;
    std::vector<Option> options = own;
    options.push_back({"sim", Option::Optional,
                       "  --sim        the built-in simulated PC with one DKR7-PCI board\n"
                       "               (base 0x300, IRQ 5, loopback plug fitted)\n"
                       "  --sim=FILE   the simulated PC described by FILE\n",
                       [&](const char* v, std::string& error) {
                           sim = true;
                           if (v && *v == '\0') return error = "--sim= needs a file name", false;
                           if (v) simFile = v;
                           return true;
                       },
                       "machine"});
    options.push_back({"hw", Option::Optional,
                       "  --hw         this machine's real hardware (the default)\n"
                       "  --hw=DIR     the real-hardware code against the sysfs-like tree DIR\n"
                       "               (in place of /sys/bus/pci; for tests, see dkr7-sysfs)\n",
                       [&](const char* v, std::string& error) {
                           return !v || takeSysfsRoot(v, hwOptions, error);
                       },
                       "machine"});
    options.push_back(
        {"irq-source", Option::Required,
         "  --irq-source=auto|lint1|lint2|uio|none\n"
         "               where the real board's interrupt is taken: at the bridge's\n"
         "               local input the board's EEPROM enabled, or through uio_cif\n"
         "               when the board is bound to it (auto, the default); at LINTi1\n"
         "               or LINTi2; through uio_cif (uio); or nowhere (its interrupt\n"
         "               checks then fail)\n",
         [&](const char* v, std::string& error) { return takeIrqSource(v, hwOptions, error); }});
    switch (parseOptions(argc, argv, info.name, options)) {
        case Parsed::Help:
            usage(info, options, own.size());
            return 0;
        case Parsed::Version:
            std::printf("%s %s\n", info.name, version());
            return 0;
        case Parsed::Refused:
            return 2;
        case Parsed::Go:
            break;
    }
    if (check)
        if (std::string why = check(); !why.empty()) return refuseUsage(info.name, why);
    if (sim && simFile.empty()) {
        gChosen = {"sim", ""};
        return startSim(sim::defaultMachine());
    }
    if (sim) {
        sim::MachineConfig config;
        std::string error;
        if (!sim::parseMachineFile(simFile, config, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 2;
        }
        char* full = realpath(simFile.c_str(), nullptr);
        gChosen = {"sim", full ? full : simFile};
        std::free(full);
        return startSim(config);
    }
    if (!hwOptions.sysfsRoot.empty() && !pcibios::dumpFileFromEnvironment().empty())
        return refuseUsage(info.name, std::string("--hw=DIR and ") + pcibios::kDumpVariable +
                                          " both name the bus to read; unset " +
                                          pcibios::kDumpVariable);
    gChosen = {"hw", hwOptions.sysfsRoot.empty() ? hw::kSysfsRoot : hwOptions.sysfsRoot};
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

const MachineChoice& chosenMachine() {
    return gChosen;
}

int start(int argc, char** argv, const ProgramInfo& info, const std::vector<Option>& options,
          const std::function<std::string()>& check) {
    gName = info.name;
    fillStandardDescriptors();
    int status = choose(argc, argv, info, options, check);
    // An exit() anywhere still gets the audit line and the trace closed.
    static bool hooked = false;
    if (status < 0 && !hooked) {
        hooked = true;
        std::atexit([] { finish(); });
        termguard::setEnding(endEarly);
    }
    return status;
}

void flushOutput() {
    errno = 0;
    if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && gFlushError == 0)
        gFlushError = errno ? errno : EIO;
}

// Output lost on the way is said, so the caller is not told all went well.
int end(int status, int lostStatus) {
    // A signal noted after the program's last wait still ends it as the
    // signal does, not with a status that says all went well.
    termguard::endIfAsked();
    flushOutput();
    int why = gFlushError;
    if (why == 0) why = pc::outputError();
    if (why == 0 && gStdoutClosed) why = EBADF;
    pc::Machine* m = pc::installedMachine();
    if (m) m->atExit();  // the audit line; the trace's last write
    if (why != 0) std::fprintf(stderr, "%s: standard output: %s\n", gName, std::strerror(why));
    const std::string machine = m ? m->lostOutput() : std::string();
    if (!machine.empty()) std::fprintf(stderr, "%s: %s\n", gName, machine.c_str());
    return (why != 0 || !machine.empty()) && status == 0 ? lostStatus : status;
}

void finish() {
    std::fflush(stdout);
    if (pc::Machine* m = pc::installedMachine()) m->atExit();
}

}  // namespace boot
