/*
 * Models what a PC program meets at its I/O ports: two cascaded 8259A controllers, 256 interrupt
 * vectors, devices that claim port ranges, and a clock. A port access goes to the claiming device
 * and ends in poll(), which acknowledges waiting interrupts and calls their routines as plain
 * functions before the access returns. The master sees the slave only through its cascade input,
 * so cascade() has to follow changes to the slave. One machine is installed for the process, and
 * detail::gMachine must point to it.
 */
#include "platform/pc/machine.h"

#include "platform/pc/detail.h"
#include "platform/pc/pic.h"
#include "platform/pc/wake_margin.h"
#include "platform/term/term_guard.h"

#include <sys/prctl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <utility>

namespace pc {

// ---- one 8259A --------------------------------------------------------------

int Pic8259::pending() const {
    const unsigned req = irr & unsigned(~imr) & 0xFF;
    // The highest level (lowest bit) asking or in service: an in-service
    // level blocks itself and everything below it.
    const unsigned any = req | isr;
    // __builtin_ctz is undefined for 0, so the empty case leaves first.
    if (any == 0) return -1;
    // With irr 0x28, an open mask and isr 0x10, the lowest bit is 3 and not in service, so 3
    // interrupts level 4. With isr 0x02 the lowest bit is 1, in service, and the answer is -1.
    const int i = __builtin_ctz(any);
    return (isr >> i) & 1 ? -1 : i;
}

// Edge-triggered: only a change from low to high makes a request, so a line that stays high asks
// once. Lowering the line leaves a request already latched in irr.
void Pic8259::setLine(int n, bool high) {
    std::uint8_t bit = std::uint8_t(1u << n);
    if (high) {
        if (!(lines & bit)) irr |= bit;
        lines |= bit;
    } else {
        lines &= std::uint8_t(~bit);
    }
}

// Bit 4 is tested before bit 3 because an ICW1 may have bit 3 set as well. initStep names the
// initialisation word the data port expects next; 0 means that a data write is the mask.
void Pic8259::writeCommand(std::uint8_t v) {
    if (v & 0x10) {  // ICW1: start of initialisation
        initStep = 2;
        single = v & 0x02;
        needIcw4 = v & 0x01;
        // `lines` is kept: an input that stayed high through the initialisation makes no new edge.
        irr = isr = imr = 0;
        readIsr = false;
        pollNext = false;
        return;
    }
    if (v & 0x08) {  // OCW3
        // Bit 1 says whether bit 0 counts: 0x0B selects isr for later reads, 0x0A irr, and 0x08
        // leaves the choice as it was.
        if (v & 0x02) readIsr = v & 0x01;
        if (v & 0x04) pollNext = true;
        return;
    }
    switch (v >> 5) {  // OCW2
        case 1:        // non-specific EOI
        case 5:        // rotate on non-specific EOI (rotation not modelled)
            // Ends only the highest level in service, the innermost of nested interrupts: isr 0x12
            // becomes 0x10.
            for (int i = 0; i < 8; ++i)
                if (isr & (1u << i)) {
                    isr &= std::uint8_t(~(1u << i));
                    break;
                }
            break;
        case 3:  // specific EOI
        case 7:  // rotate on specific EOI
            // The low three bits name the level: 0x65 clears bit 5.
            isr &= std::uint8_t(~(1u << (v & 7)));
            break;
        default:
            break;
    }
}

// ICW1 0x11 leads through steps 2, 3, 4 and 0; 0x13, a single controller, skips step 3. The values
// of ICW3 and ICW4 are not used, but their writes must be counted, or they would land in the mask.
void Pic8259::writeData(std::uint8_t v) {
    switch (initStep) {
        case 2:
            // The level number is added to the base, so the low three bits are dropped.
            base = v & 0xF8;
            initStep = single ? (needIcw4 ? 4 : 0) : 3;
            break;
        case 3:
            initStep = needIcw4 ? 4 : 0;
            break;
        case 4:
            initStep = 0;
            break;
        default:
            imr = v;
    }
}

// After a poll command, one read acknowledges the interrupt as the processor would: level 3 gives
// 0x83 and moves from irr to isr. With nothing pending the read gives 0.
std::uint8_t Pic8259::readCommand() {
    if (pollNext) {
        pollNext = false;
        int p = pending();
        if (p < 0) return 0;
        isr |= std::uint8_t(1u << p);
        irr &= std::uint8_t(~(1u << p));
        return std::uint8_t(0x80 | p);
    }
    return readIsr ? isr : irr;
}

// ---- the controllers on the bus ----------------------------------------------

class Machine::PicDevice : public PortDevice {
  public:
    explicit PicDevice(Machine& m) : m_(m) {}
    std::uint16_t in(unsigned port, bool wide) override {
        // Comparing with one port is enough because the device is claimed only for the two
        // controllers' ranges.
        Pic8259& c = port >= pic::kSlaveCommand ? m_.slave_ : m_.master_;
        std::uint8_t v = (port & 1) ? c.readData() : c.readCommand();
        // Even a read can change what is pending, as a poll read puts a level in service.
        m_.cascade();
        // The chip is eight bits wide: the upper byte of a word floats.
        return wide ? std::uint16_t(0xFF00 | v) : v;
    }
    void out(unsigned port, std::uint16_t value, bool) override {
        Pic8259& c = port >= pic::kSlaveCommand ? m_.slave_ : m_.master_;
        if (port & 1)
            c.writeData(std::uint8_t(value));
        else
            c.writeCommand(std::uint8_t(value));
        m_.cascade();
    }

  private:
    Machine& m_;
};

// ---- default routines ----------------------------------------------------------

namespace {

// A slave interrupt is in service in both controllers and needs an EOI at each. Vectors outside
// the two ranges do nothing. The vector is a template argument because a routine is called without
// arguments.
template <int V>
void biosDefault() {
    // What a BIOS does for a hardware interrupt nobody hooked: end it.
    if constexpr (V >= pic::kSlaveBase && V < pic::kSlaveBase + 8) {
        outportb(pic::kSlaveCommand, pic::kEoi);
        outportb(pic::kMasterCommand, pic::kEoi);
    } else if constexpr (V >= pic::kMasterBase && V < pic::kMasterBase + 8) {
        outportb(pic::kMasterCommand, pic::kEoi);
    }
}

template <std::size_t... I>
constexpr std::array<InterruptRoutine, 256> makeDefaults(std::index_sequence<I...>) {
    return {&biosDefault<int(I)>...};
}

constexpr auto kDefaults = makeDefaults(std::make_index_sequence<256>());

}  // namespace

InterruptRoutine Machine::defaultRoutine(int vector) {
    return vector >= 0 && vector < 256 ? kDefaults[std::size_t(vector)] : nullptr;
}

// ---- the machine ------------------------------------------------------------------

Machine::Machine(std::unique_ptr<Clock> clock)
    : picDevice_(std::make_unique<PicDevice>(*this)), clock_(std::move(clock)) {
    if (!clock_) clock_ = makeRealClock();
    // Remembered so that a port access charges time only to a clock that moves by being told.
    clockSpends_ = clock_->instant();
    master_.base = pic::kMasterBase;
    slave_.base = pic::kSlaveBase;
    // These two bypass claim() and must be pushed in rising port order, which the binary searches
    // rely on.
    claims_.push_back({pic::kMasterCommand, pic::kPortsPerController, picDevice_.get()});
    claims_.push_back({pic::kSlaveCommand, pic::kPortsPerController, picDevice_.get()});
    vectors_ = kDefaults;
    markStart();
}

Machine::~Machine() = default;

// The claims are kept in port order, so that a machine of thousands of
// boards is built and searched in logarithmic steps.
bool Machine::claim(unsigned first, unsigned count, PortDevice& device) {
    if (count == 0 || first + count > 0x10000) return false;
    // Claims do not overlap, so only the neighbours on either side can collide. With 0x300 to
    // 0x30F taken, a claim at 0x308 fails against the one before it, while 0x310 is free.
    auto after = std::upper_bound(claims_.begin(), claims_.end(), first,
                                  [](unsigned port, const Claim& c) { return port < c.first; });
    if (after != claims_.end() && after->first < first + count) return false;
    if (after != claims_.begin() && first < std::prev(after)->first + std::prev(after)->count)
        return false;
    claims_.insert(after, {first, count, &device});
    // last_ points into the vector, whose elements an insertion may move. The device is held by
    // bare pointer and must be released before it is destroyed.
    last_ = nullptr;
    return true;
}

void Machine::release(PortDevice& device) {
    // Drops every range the device holds, not just one.
    std::erase_if(claims_, [&](const Claim& c) { return c.device == &device; });
    last_ = nullptr;
}

// Null for an unclaimed port. The check on the last claim needs one comparison for both ends,
// because the subtraction is unsigned: 0x2F8 less 0x300 wraps to 0xFFFFFFF8, beyond any count.
PortDevice* Machine::find(unsigned port) const {
    // Accesses come in runs to one device: the one found last first.
    if (last_ && port - last_->first < last_->count) return last_->device;
    auto after = std::upper_bound(claims_.begin(), claims_.end(), port,
                                  [](unsigned p, const Claim& c) { return p < c.first; });
    if (after == claims_.begin()) return nullptr;
    const Claim& c = *std::prev(after);
    if (port - c.first >= c.count) return nullptr;
    last_ = &c;
    return c.device;
}

void Machine::traceAccess(bool out, unsigned port, unsigned value, bool wide) {
    trace_(PortAccess{std::uint16_t(port), std::uint16_t(value), out, wide});
}

// An empty function stays empty instead of being wrapped, so that the test for trace_ in the port
// calls can skip the work.
void Machine::setTrace(TraceFn trace) {
    if (!trace)
        trace_ = nullptr;
    else
        trace_ = [trace = std::move(trace)](const PortAccess& a) { trace(a.text()); };
}

// `to` needs room for kMaxText characters, and no terminating zero is added. A byte read gives "in
// 0x0300 0x5A", a word written "out 0x0300 0x1234".
std::size_t PortAccess::format(char* to) const {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::size_t n = 0;
    auto put = [&](const char* s) {
        while (*s)
            to[n++] = *s++;
    };
    auto hex = [&](unsigned v, int digits) {
        put("0x");
        for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
            to[n++] = kHex[(v >> shift) & 0xF];
    };
    put(out ? "out " : "in ");
    hex(port, 4);
    to[n++] = ' ';
    hex(value, wide ? 4 : 2);
    return n;
}

std::string PortAccess::text() const {
    char buf[kMaxText];
    return std::string(buf, format(buf));
}

// One access on the bus: the device that claimed the port, else all ones;
// the trace; then the instruction boundary.
std::uint16_t Machine::portIn(unsigned port, bool wide) {
    port &= 0xFFFF;
    PortDevice* d = find(port);
    std::uint16_t v = d ? d->in(port, wide) : 0xFFFF;
    // An unclaimed port thus reads 0xFF as a byte and 0xFFFF as a word.
    if (!wide) v &= 0xFF;
    if (trace_) traceAccess(false, port, v, wide);
    // Time moves on before poll(), so routines run there see the clock after the access.
    if (clockSpends_) clock_->spend(kPortCycleNs);
    poll();
    return v;
}

void Machine::portOut(unsigned port, std::uint16_t value, bool wide) {
    port &= 0xFFFF;
    // Traced before the device acts; portIn() has to wait for the device to know the value.
    if (trace_) traceAccess(true, port, value, wide);
    if (PortDevice* d = find(port)) d->out(port, value, wide);
    if (clockSpends_) clock_->spend(kPortCycleNs);
    poll();
}

std::uint8_t Machine::inb(unsigned port) {
    return std::uint8_t(portIn(port, false));
}

void Machine::outb(unsigned port, std::uint8_t value) {
    portOut(port, value, false);
}

std::uint16_t Machine::inw(unsigned port) {
    return portIn(port, true);
}

void Machine::outw(unsigned port, std::uint16_t value) {
    portOut(port, value, true);
}

// Numbers above 15 after wiredIrq() are ignored. IRQ 10 becomes input 2 of the slave. No routine
// runs from here: the request waits for the next poll().
void Machine::setIrqLine(unsigned irq, bool high) {
    irq = pic::wiredIrq(irq);
    if (irq > 15) return;
    (pic::onSlave(irq) ? slave_ : master_).setLine(int(irq & 7), high);
    cascade();
}

void Machine::raiseIrq(unsigned irq) {
    setIrqLine(irq, true);
}

void Machine::lowerIrq(unsigned irq) {
    setIrqLine(irq, false);
}

// Sets the masks directly, not through the ports, so nothing is traced. Opening a slave mask can
// uncover a request, hence the cascade(); delivery still waits for a poll().
void Machine::setMasks(std::uint8_t masterMask, std::uint8_t slaveMask) {
    master_.imr = masterMask;
    slave_.imr = slaveMask;
    cascade();
}

// While a slave level is in service, pending() hides the levels below it and the line is low. The
// EOI that uncovers a waiting one raises the line again, and that edge is the master's new
// request.
void Machine::cascade() {
    master_.setLine(int(pic::kCascadeInput), slave_.pending() >= 0);
}

// Moves the winning request from irr to isr and returns its vector, or -1 if there is none. With a
// slave base of 0x70, IRQ 10 sets the cascade bit in the master's isr and bit 2 in the slave's,
// and gives 0x72.
int Machine::acknowledge() {
    cascade();
    int n = master_.pending();
    if (n < 0) return -1;
    master_.isr |= std::uint8_t(1u << n);
    master_.irr &= std::uint8_t(~(1u << n));
    if (n != int(pic::kCascadeInput)) return master_.base + n;
    int m = slave_.pending();
    int vector;
    if (m < 0) {
        // No slave level goes into service here, but the master's cascade bit is already set and
        // still needs its EOI.
        vector = slave_.base + 7;  // the request went away: spurious IRQ 15
    } else {
        slave_.isr |= std::uint8_t(1u << m);
        slave_.irr &= std::uint8_t(~(1u << m));
        vector = slave_.base + m;
    }
    // The acknowledged request no longer holds the cascade line up; without this a later slave
    // request would make no edge.
    cascade();
    return vector;
}

// A routine runs with if_ off, so port accesses inside it come back here and sample, but deliver
// nothing unless the routine calls enable(). The loop goes on until no request is left that may
// interrupt.
void Machine::poll(Boundary at) {
    sample(at);
    // Most boundaries find nothing requested (the slave's requests reach
    // the master's cascade input as soon as they change).
    if (!(master_.irr & ~master_.imr)) return;
    while (if_) {
        int v = acknowledge();
        if (v < 0) return;
        if_ = false;
        // With a null vector nothing is called and the level stays in service.
        if (InterruptRoutine r = vectors_[std::size_t(v) & 0xFF]) r();
        if_ = true;  // IRET
    }
}

// Requests held back while interrupts were off are delivered before this returns.
void Machine::enable() {
    if_ = true;
    poll();
}

InterruptRoutine Machine::getvect(int vector) const {
    return vector >= 0 && vector < 256 ? vectors_[std::size_t(vector)] : nullptr;
}

void Machine::setvect(int vector, InterruptRoutine routine) {
    if (vector >= 0 && vector < 256) vectors_[std::size_t(vector)] = routine;
}

void Machine::delay(unsigned ms, void (*during)()) {
    poll();
    // The end is fixed before beforeWait() and `during` run, so their time is part of the wait: if
    // they take 3 ms of a delay of 10, about 7 are left. Routines run by the poll above are not
    // counted.
    std::int64_t start = clock_->nowNs();
    std::int64_t end = start + std::int64_t(ms) * 1'000'000;
    // What must go out before a wait goes out inside the wait's own time.
    if (ms > 0) beforeWait();
    if (during) during();
    waitUntil(end);
    // What came during the wait is what the program looks at next.
    poll(Boundary::Observe);
}

long Machine::time() {
    poll(Boundary::Observe);
    return clock_->timeOfDay();
}

// A null clock keeps the present one. clockSpends_ has to be refreshed with the clock, or port
// accesses would charge time by the old one's rule.
void Machine::setClock(std::unique_ptr<Clock> clock) {
    if (clock) clock_ = std::move(clock);
    clockSpends_ = clock_->instant();
}

// The constructor takes this picture for audit(); a later call makes the state of that moment the
// new reference.
void Machine::markStart() {
    startVectors_ = vectors_;
    startMaster_ = master_.imr;
    startSlave_ = slave_.imr;
}

// An empty string means that vectors and masks are as at markStart() and nothing is in service. A
// bit left in isr is a level that got no EOI. Requests still waiting in irr are not reported.
std::string Machine::audit() const {
    std::string out;
    auto add = [&](const std::string& s) {
        if (!out.empty()) out += "; ";
        out += s;
    };
    char buf[96];
    for (int v = 0; v < 256; ++v)
        if (vectors_[std::size_t(v)] != startVectors_[std::size_t(v)]) {
            std::snprintf(buf, sizeof buf, "vector 0x%02X changed", v);
            add(buf);
        }
    if (master_.imr != startMaster_) {
        std::snprintf(buf, sizeof buf, "master mask 0x%02X, was 0x%02X", master_.imr, startMaster_);
        add(buf);
    }
    if (slave_.imr != startSlave_) {
        std::snprintf(buf, sizeof buf, "slave mask 0x%02X, was 0x%02X", slave_.imr, startSlave_);
        add(buf);
    }
    if (master_.isr || slave_.isr) {
        std::snprintf(buf, sizeof buf, "in service: master 0x%02X, slave 0x%02X", master_.isr,
                      slave_.isr);
        add(buf);
    }
    return out;
}

// ---- clocks ---------------------------------------------------------------------

namespace {

std::int64_t monotonicNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Linux keeps timer slack per thread, so the constructor's setting helps only the thread that
// makes the clock and threads it starts later.
class RealClock : public Clock {
  public:
    RealClock() {
        // The least timer slack the kernel allows: wake-ups land within
        // microseconds of the asked time.
        prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    }
    std::int64_t nowNs() override { return monotonicNs(); }
    // Sleeps to the deadline less the kernel's usual lateness and spins the
    // rest, so that the wait ends on its deadline, not after it.
    void waitUntil(std::int64_t deadline) override {
        // With a margin of 60 us the sleep aims 60 us ahead of the deadline. If it ends 50 us
        // late, learn() is told 50,000 ns and the last 10 us are spun. A wait shorter than the
        // margin is spun entirely.
        const std::int64_t wake = deadline - margin_.ns();
        if (wake > monotonicNs()) {
            // An absolute time, so a sleep taken up again after a signal still ends at the same
            // moment.
            timespec ts{time_t(wake / 1'000'000'000), long(wake % 1'000'000'000)};
            // An ending signal cuts the wait short: the program ends after it.
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR)
                if (termguard::endAsked()) return;
            margin_.learn(monotonicNs() - wake);
        }
        while (monotonicNs() < deadline)
            spinPause();
    }
    long timeOfDay() override { return long(::time(nullptr)); }

  private:
    static void spinPause() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    WakeMargin margin_;
};

// Time stands still except when waitUntil() or spend() moves it, so waits cost no real time. It
// starts at the wall clock's current second, which keeps timeOfDay() plausible.
class VirtualClock : public Clock {
  public:
    VirtualClock() : now_(std::int64_t(::time(nullptr)) * 1'000'000'000) {}
    std::int64_t nowNs() override { return now_; }
    void waitUntil(std::int64_t deadline) override {
        // A deadline already past must not turn the clock back.
        if (deadline > now_) now_ = deadline;
    }
    long timeOfDay() override { return long(now_ / 1'000'000'000); }
    bool instant() const override { return true; }
    void spend(std::int64_t ns) override { now_ += ns; }

  private:
    std::int64_t now_;
};

// The owner of the process's machine, made on first use so that it does not depend on the
// initialisation order of other files' globals.
std::unique_ptr<Machine>& installed() {
    static std::unique_ptr<Machine> m;
    return m;
}

}  // namespace

std::unique_ptr<Clock> makeRealClock() {
    return std::make_unique<RealClock>();
}
std::unique_ptr<Clock> makeVirtualClock() {
    return std::make_unique<VirtualClock>();
}

namespace detail {
// A copy of the owner's pointer; whatever changes installed() has to set this too.
Machine* gMachine = nullptr;

Machine& makeMachine() {
    auto& m = installed();
    if (!m) m = std::make_unique<Machine>();
    gMachine = m.get();
    return *m;
}

void resetMachine() {
    installed().reset();
    gMachine = nullptr;
}
}  // namespace detail

// Null while there is none; makeMachine(), by contrast, creates one.
Machine* installedMachine() {
    return installed().get();
}

// Takes ownership and destroys the machine installed before, so pointers to that one, or to its
// clock, end here. Passing null leaves none installed.
void installMachine(std::unique_ptr<Machine> m) {
    installed() = std::move(m);
    detail::gMachine = installed().get();
}

}  // namespace pc
