// The machine behind the pc:: services: a port bus, the 8259 interrupt
// controller pair, the 256-entry vector table, the processor's interrupt
// flag and a clock.  One machine is installed at start-up (simulated or real
// hardware); pc.h dispatches to it.
//
// Devices.  Anything that answers port accesses derives from PortDevice and
// claims one or more port ranges with Machine::claim().  A simulated board
// claims its 8-port window and models the board; a real-hardware board
// claims the same window and forwards each access to the real ports.  The
// interrupt controllers and the vector table are always this software model:
// a device (simulated or a real interrupt source) drives its IRQ line with
// raiseIrq()/lowerIrq(), and the program's handlers run through the vectors.
//
// Interrupts are taken synchronously, on the one thread, at the "instruction
// boundaries": right after a port access, enable(), delay(), time() and the
// keyboard polls.  With the interrupt flag set and a request the controller
// pair passes on, the machine acknowledges it, clears the flag, calls the
// vector's routine and restores the flag afterwards (the IRET).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/pc/pc.h"

namespace pc {

class Machine;

// Something on the port bus.  `port` is the absolute port number; `wide` is
// true for a 16-bit access.  Only the ports a device claimed reach it.
class PortDevice {
  public:
    virtual ~PortDevice() = default;
    virtual std::uint16_t in(unsigned port, bool wide) = 0;
    virtual void out(unsigned port, std::uint16_t value, bool wide) = 0;
};

// One port access as the trace keeps it.  Its line, "out 0x0302 0xFFFE" or
// "in 0x0021 0xB8" (the value in two digits for a byte access), is made
// only when the trace is written out.
struct PortAccess {
    std::uint16_t port = 0;
    std::uint16_t value = 0;
    bool out = false;
    bool wide = false;

    static constexpr std::size_t kMaxText = 17;
    static constexpr std::size_t kMinText = 14;  // "in 0x0021 0xB8"
    // The length of the line format() makes: "out " or "in ", the port, a
    // space, the value.
    constexpr std::size_t length() const { return (out ? 4 : 3) + 6 + 1 + (wide ? 6 : 4); }
    // The line without its end, into `to` (kMaxText bytes at least); its
    // length.  Safe in a signal handler.
    std::size_t format(char* to) const;
    std::string text() const;
};

// Time source.  waitUntil() is the only place the machine waits.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual std::int64_t nowNs() = 0;  // monotonic nanoseconds
    virtual void waitUntil(std::int64_t deadlineNs) = 0;
    virtual long timeOfDay() = 0;  // whole seconds
    // Whether waiting passes the time at once (a virtual clock).
    virtual bool instant() const { return false; }
    // The machine spent `ns` on work of its own (a bus cycle): a virtual
    // clock moves on by it, a real one has passed it already.
    virtual void spend(std::int64_t /*ns*/) {}
};

// What one port access takes on the ISA or PCI bus of a real PC, as the
// virtual clock counts it: a loop of accesses alone (a test whose every
// pass fails before its first wait) still sees time go by.
constexpr std::int64_t kPortCycleNs = 1'000;

// Real time: waits with an absolute deadline, sleeping to just before it and
// spinning the last stretch (as long as the kernel's wake-ups have lately
// come late: see wake_margin.h), so a 1 ms wait lasts 1 ms and very little
// more.
std::unique_ptr<Clock> makeRealClock();
// Virtual time: waiting advances the clock at once, and each port access
// by kPortCycleNs.  Starts at the real time of day, on a whole second.
std::unique_ptr<Clock> makeVirtualClock();

// One 8259A.  Edge-triggered, fully nested, fixed priority (0 highest).
// Rotation and special mask mode are not modelled (those commands are
// accepted and ignored); non-specific and specific EOI, OCW3 read select and
// poll, and the ICW1..ICW4 sequence are.
struct Pic8259 {
    std::uint8_t irr = 0;
    std::uint8_t isr = 0;
    std::uint8_t imr = 0xFF;
    std::uint8_t lines = 0;  // current input levels (edge detection)
    std::uint8_t base = 0;   // vector of IR0
    bool readIsr = false;    // OCW3: command-port read returns ISR
    bool pollNext = false;   // OCW3 poll issued
    int initStep = 0;        // 0 = ready; 2, 3, 4 = expecting ICWn
    bool single = false;     // ICW1 SNGL
    bool needIcw4 = false;   // ICW1 IC4

    // Highest-priority unmasked request above every in-service level, or -1.
    int pending() const;
    // Input line n to level `high`; a rising edge latches the request.
    void setLine(int n, bool high);
    void writeCommand(std::uint8_t v);
    void writeData(std::uint8_t v);
    std::uint8_t readCommand();
    std::uint8_t readData() const { return imr; }
};

class Machine {
  public:
    // A PC after its BIOS ran: controllers initialised with vector bases 0x08
    // and 0x70, slave on master IR2, both fully masked; the BIOS default
    // routine in every vector; interrupts enabled; the given clock (real when
    // null).  Call setMasks() for the start masks of the machine at hand.
    explicit Machine(std::unique_ptr<Clock> clock = nullptr);
    virtual ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Port bus.  claim() refuses (false) a range that overlaps one already
    // claimed; the controllers hold 0x20-0x21 and 0xA0-0xA1 (8 bits wide: a
    // word access reaches the addressed port, its upper byte reads 0xFF).
    // The device must
    // outlive the machine or be released first.  Unclaimed ports read all
    // ones and ignore writes.
    bool claim(unsigned first, unsigned count, PortDevice& device);
    void release(PortDevice& device);
    std::uint8_t inb(unsigned port);
    void outb(unsigned port, std::uint8_t value);
    std::uint16_t inw(unsigned port);
    void outw(unsigned port, std::uint16_t value);

    // IRQ lines into the pair: 0..7 master, 8..15 slave.  IRQ 2 is the
    // cascade; as on the AT bus a device on line 2 is wired to IRQ 9.  Other
    // numbers reach no controller.  Requests are latched on the rising edge.
    // A request is taken at the next boundary, not inside these calls: a
    // device acting within a port access is served right after it; anything
    // else raising a line calls poll() when it is done.
    void raiseIrq(unsigned irq);
    void lowerIrq(unsigned irq);
    const Pic8259& master() const { return master_; }
    const Pic8259& slave() const { return slave_; }
    // Sets both masks directly (the state the BIOS leaves).
    void setMasks(std::uint8_t masterMask, std::uint8_t slaveMask);

    // Vector table and interrupt flag.  A null routine is an IRET.
    InterruptRoutine getvect(int vector) const;
    void setvect(int vector, InterruptRoutine routine);
    void disable() { if_ = false; }
    void enable();
    bool interruptsEnabled() const { return if_; }
    // The routine the table starts with for `vector`: for IRQ vectors
    // 0x08..0x0F it sends EOI to the master, for 0x70..0x77 to the slave and
    // then the master; the rest return at once.
    static InterruptRoutine defaultRoutine(int vector);

    // Where an instruction boundary lies.  A machine whose interrupt source
    // is outside the model (real hardware) looks at it only where the
    // program can see what an interrupt did: not after every port access.
    enum class Boundary {
        Access,   // after a port access, enable(), the start of a delay
        Observe,  // a key poll, a time read, the end of a wait, an idle wait
        InWait,   // inside a wait, between its start and its end
    };
    // An instruction boundary: takes every interrupt that is due, after
    // sample() has let the machine's real interrupt sources drive their lines.
    void poll(Boundary at = Boundary::Access);

    // Clock.
    void delay(unsigned ms, void (*during)() = nullptr);
    long time();
    Clock& clock() { return *clock_; }
    void setClock(std::unique_ptr<Clock> clock);

    // Every port access, as it happens (the access itself, to be written
    // out later), or as its line (see PortAccess::text); null switches
    // tracing off.
    using AccessTraceFn = std::function<void(const PortAccess& access)>;
    using TraceFn = std::function<void(const std::string& line)>;
    void setAccessTrace(AccessTraceFn trace) { trace_ = std::move(trace); }
    void setTrace(TraceFn trace);

    // Audit: markStart() notes the vectors and masks; audit() returns "" when
    // every vector and both masks equal the noted values and no interrupt is
    // in service, else a short account of what differs.
    void markStart();
    std::string audit() const;

    // The program is about to wait (a delay, its idle wait): the machine
    // writes out what it holds (the port trace).
    virtual void beforeWait() {}
    // Output of the machine's own that was lost (a trace that could not be
    // written): a message for the program's end, or "".
    virtual std::string lostOutput() const { return {}; }

    // Called once by boot::finish() at program end (audit line, trace).
    virtual void atExit() {}

    // pc::takeBoard(): a simulated board is the program's own already.
    virtual bool takeBoard(unsigned /*base*/, std::string& /*board*/, std::string& /*holder*/) {
        return true;
    }
    // pc::boardIrq(): a simulated board raises the line its description names.
    virtual unsigned boardIrq(unsigned /*base*/, unsigned line) { return line; }

  protected:
    // At every boundary, before interrupts are taken: a machine with an
    // interrupt source outside the model looks at it here and raises or
    // lowers the line.
    virtual void sample(Boundary /*at*/) {}
    // The wait of delay() up to `deadlineNs` on the machine's clock.  A
    // machine with an interrupt source outside the model may look at it in
    // the meantime (poll(Boundary::InWait), or Observe just before the end).
    virtual void waitUntil(std::int64_t deadlineNs) { clock_->waitUntil(deadlineNs); }

  private:
    struct Claim {
        unsigned first, count;
        PortDevice* device;
    };
    PortDevice* find(unsigned port) const;
    std::uint16_t portIn(unsigned port, bool wide);
    void portOut(unsigned port, std::uint16_t value, bool wide);
    void traceAccess(bool out, unsigned port, unsigned value, bool wide);
    void setIrqLine(unsigned irq, bool high);
    void cascade();
    int acknowledge();

    class PicDevice;
    std::unique_ptr<PicDevice> picDevice_;
    Pic8259 master_, slave_;
    std::vector<Claim> claims_;  // in port order, none overlapping
    mutable const Claim* last_ = nullptr;
    std::array<InterruptRoutine, 256> vectors_{};
    std::array<InterruptRoutine, 256> startVectors_{};
    std::uint8_t startMaster_ = 0xFF, startSlave_ = 0xFF;
    bool if_ = true;
    std::unique_ptr<Clock> clock_;
    bool clockSpends_ = false;  // the clock counts the bus cycles (virtual)
    AccessTraceFn trace_;
};

namespace detail {
extern Machine* gMachine;  // the installed machine, once there is one
Machine& makeMachine();
}  // namespace detail

// The installed machine (a bare one with a real clock until one is
// installed).  Every port access asks for it: inline.
inline Machine& machine() {
    return detail::gMachine ? *detail::gMachine : detail::makeMachine();
}
// The installed machine, or null when none is (creates none).
Machine* installedMachine();
void installMachine(std::unique_ptr<Machine> m);

// Program-wide platform state back to the start: no machine, the default
// keyboard, standard input and output for the console.  For tests.
void resetPlatform();

}  // namespace pc
