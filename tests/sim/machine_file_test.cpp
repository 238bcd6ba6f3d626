// The machine description parser: defaults, what it accepts, and every
// refusal with its FILE:LINE message.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <string>

#include "platform/sim/machine_file.h"

namespace {

// Feeds machine descriptions to the parser as text or as files on disk, and compares the
// MachineConfig or the exact error string that comes back. The first test parses three texts one
// after another into the same config, so it also shows what a parse does to a config already
// filled. Refusals of the text are rows of one table, each parsed into a fresh config. Refusals
// that depend on the file itself, such as its kind or size, need real paths, which the
// MachineFiles fixture makes in a temporary directory.
TEST(MachineFile, DefaultsAndAFullDescription) {
    sim::MachineConfig m;
    std::string error;
    ASSERT_TRUE(sim::parseMachineText("", "m", m, error)) << error;
    EXPECT_TRUE(m.pcibios);
    EXPECT_EQ(m.clock, sim::ClockKind::Real);
    EXPECT_FALSE(m.audit);
    EXPECT_EQ(m.trace, "");
    EXPECT_EQ(m.traceLimit, sim::kDefaultTraceLimit);
    EXPECT_TRUE(m.boards.empty());

    ASSERT_TRUE(sim::parseMachineText("# a machine\n\n[board]\n", "m", m, error)) << error;
    ASSERT_EQ(m.boards.size(), 1u);
    // The reference points into m.boards, so it serves only until the next parse into m refills
    // the vector.
    const sim::BoardConfig& b = m.boards[0];
    EXPECT_EQ(b.vendor, 0x10B5);
    EXPECT_EQ(b.device, 0x9030);
    // The subsystem's device number is the high half and its vendor number the low half: 0x0101
    // and 0x4A2D.
    EXPECT_EQ(b.subsystem, 0x01014A2Du);
    EXPECT_EQ(b.base, 0x300);
    EXPECT_EQ(b.irq, 5u);
    EXPECT_EQ(b.serial, "00001");
    EXPECT_EQ(b.type, "DKR7-PCI");
    EXPECT_EQ(b.rid, 0x40D0);
    EXPECT_TRUE(b.plug);
    EXPECT_EQ(b.stuckK, 0);
    EXPECT_EQ(b.stuckT, 0);
    EXPECT_FALSE(b.vpdHang || b.noFlags || b.stickyFlags || b.noIrq || b.spuriousIrq);
    // A board remembers the line of its [board] header, counted from 1 with comments and blank
    // lines included: here the header is the third line.
    EXPECT_EQ(b.line, 3);

    // One text mixes the forms the parser must take: a CRLF ending, a comment after a value,
    // decimal and hexadecimal numbers, spaces around list commas, and a last line with no newline.
    const char* text =
        "pcibios = off\r\n"
        "clock = virtual   # fast\n"
        "audit = on\n"
        "trace = /tmp/x=y.log\n"
        "trace_limit = 64M\n"
        "lockdown = on\n"
        "[board]\n"
        "vendor = 0x1234\n"
        "device = 4660\n"
        "subsystem = 0xFFFFFFFF\n"
        "base = 0x0\n"
        "irq = 255\n"
        "serial = Ё1\n"
        "type = ab\n"
        "rid = 0\n"
        "plug = off\n"
        "stuck_k = 0x8000\n"
        "stuck_t = 1\n"
        "faults = vpd-hang, no-flags,sticky-flags , no-irq,spurious-irq\n"
        "lint = 2\n"
        "intcsr = 0x0143\n"
        "bar1 = off\n"
        "bar0_offset = 0x80\n"
        "driver = vfio-pci\n"
        "[board]\n"
        "base = 0x300\n"
        "uio = on\n"
        "[board]\n"
        "base = 0x308\n"
        "faults = none";
    ASSERT_TRUE(sim::parseMachineText(text, "m", m, error)) << error;
    EXPECT_FALSE(m.pcibios);
    EXPECT_EQ(m.clock, sim::ClockKind::Virtual);
    EXPECT_TRUE(m.audit);
    // Only the first '=' separates key from value, so a path may hold another one.
    EXPECT_EQ(m.trace, "/tmp/x=y.log");
    // The suffix M counts in powers of two: 64M is 64 * 1048576 = 67108864 bytes.
    EXPECT_EQ(m.traceLimit, 64u << 20);
    // The config held one board from the parse before. Three and not four shows that a successful
    // parse replaces the boards instead of adding to them.
    ASSERT_EQ(m.boards.size(), 3u);
    const sim::BoardConfig& f = m.boards[0];
    EXPECT_EQ(f.vendor, 0x1234);
    EXPECT_EQ(f.device, 4660);
    EXPECT_EQ(f.subsystem, 0xFFFFFFFFu);
    EXPECT_EQ(f.base, 0);
    EXPECT_EQ(f.irq, 255u);
    // The text is converted from UTF-8 to code page 866, where Ё is the single byte 0xF0, and then
    // padded with spaces to 5 characters: 0xF0, '1' and three spaces. The literal is in two pieces
    // because a hex escape would otherwise take in the digit 1 that follows.
    EXPECT_EQ(f.serial,
              "\xF0"
              "1   ");
    // Padded like the serial, but to 8 characters.
    EXPECT_EQ(f.type, "ab      ");
    EXPECT_EQ(f.rid, 0);
    EXPECT_FALSE(f.plug);
    EXPECT_EQ(f.stuckK, 0x8000);
    EXPECT_EQ(f.stuckT, 1);
    EXPECT_TRUE(f.vpdHang && f.noFlags && f.stickyFlags && f.noIrq && f.spuriousIrq);
    EXPECT_EQ(f.lint, 2u);
    // An intcsr key gives the start value as it stands, even though this board also sets lint.
    EXPECT_EQ(f.startIntcsr(), 0x0143);
    EXPECT_FALSE(f.bar1);
    // Unset: the board's input enabled, active high, the PCI interrupt on.
    EXPECT_EQ(m.boards[1].startIntcsr(), 0x0043);
    EXPECT_TRUE(m.boards[1].bar1);
    EXPECT_TRUE(m.lockdown);
    EXPECT_EQ(f.bar0Offset, 0x80u);
    EXPECT_EQ(f.boundDriver(), "vfio-pci");
    EXPECT_FALSE(f.uio);
    // uio = on: bound to the uio_cif module; by default nothing is bound.
    EXPECT_EQ(m.boards[1].boundDriver(), "hilscher");
    EXPECT_EQ(m.boards[2].boundDriver(), "");
    EXPECT_EQ(m.boards[2].bar0Offset, 0xC00u);
    EXPECT_EQ(m.boards[2].line, 28);
    EXPECT_FALSE(m.boards[2].noFlags);
}

TEST(MachineFile, EveryRefusalNamesFileAndLine) {
    const struct {
        // A std::string and not a char pointer, so that rows with a NUL byte keep their full
        // length. Those rows pass the length by hand, and it must be counted again when the text
        // changes: "co\0our = 1\n" is 11 bytes.
        std::string text;
        const char* error;
    } cases[] = {
        {"colour = red\n", "f.sim:1: unknown key 'colour'"},
        {"\n[board]\ncolour = red\n", "f.sim:3: unknown key 'colour' in [board]"},
        {"[boards]\n", "f.sim:1: unknown section [boards]"},
        {"[board] x\n", "f.sim:1: unknown section [board] x"},
        {"just words\n", "f.sim:1: expected key = value"},
        {" = 5\n", "f.sim:1: expected key = value"},
        {"audit = on\naudit = off\n", "f.sim:2: duplicate key 'audit'"},
        {"[board]\nirq = 3\nirq = 4\n", "f.sim:3: duplicate key 'irq'"},
        {"pcibios = yes\n", "f.sim:1: pcibios must be on or off"},
        {"audit = 1\n", "f.sim:1: audit must be on or off"},
        {"clock = fast\n", "f.sim:1: clock must be real or virtual"},
        {"trace =\n", "f.sim:1: trace needs a file path"},
        {"trace_limit = 0\n", "f.sim:1: bad trace_limit '0' (bytes, or with k, M or G; 1 to 1T)"},
        {"trace_limit = 2000G\n",
         "f.sim:1: bad trace_limit '2000G' (bytes, or with k, M or G; 1 to 1T)"},
        {"trace_limit = 5X\n", "f.sim:1: bad trace_limit '5X' (bytes, or with k, M or G; 1 to 1T)"},
        {"[board]\nplug = maybe\n", "f.sim:2: plug must be on or off"},
        {"[board]\nvendor = 0x10000\n", "f.sim:2: bad number '0x10000' for vendor (0..65535)"},
        // A NUL byte does not end the number early (found by fuzzing).
        {std::string("[board]\nirq = 5\0junk\n", 21),
         "f.sim:2: bad number '5\\x00junk' for irq (0..255)"},
        {"[board]\nbase = -1\n", "f.sim:2: bad number '-1' for base (0..65535)"},
        {"[board]\nbase = 0300\n", "f.sim:2: bad number '0300' for base (0..65535)"},
        {"[board]\nbase = 0x30g\n", "f.sim:2: bad number '0x30g' for base (0..65535)"},
        {"[board]\nbase = 300\n",
         "f.sim:2: base 300 is a decimal number; write the I/O address in hexadecimal, e.g. "
         "base = 0x300"},
        {"[board]\nirq = 256\n", "f.sim:2: bad number '256' for irq (0..255)"},
        {"[board]\nirq =\n", "f.sim:2: bad number '' for irq (0..255)"},
        {"[board]\nsubsystem = 0x100000000\n",
         "f.sim:2: bad number '0x100000000' for subsystem (0..4294967295)"},
        {"[board]\nbase = 0xFFF9\n", "f.sim:2: base leaves no room for 8 ports"},
        {"[board]\nserial = 123456\n", "f.sim:2: text too long (at most 5 characters)"},
        {"[board]\ntype = DKR7-PCI2\n", "f.sim:2: text too long (at most 8 characters)"},
        {"[board]\ntype = DKR€\n", "f.sim:2: text has a character outside code page 866"},
        {"[board]\nfaults = no-flags,melted\n", "f.sim:2: unknown fault 'melted'"},
        {"[board]\nlint = 3\n", "f.sim:2: lint must be 1 or 2"},
        {"[board]\nintcsr = 0x10000\n", "f.sim:2: bad number '0x10000' for intcsr (0..65535)"},
        {"[board]\nbar1 = no\n", "f.sim:2: bar1 must be on or off"},
        {"lockdown = 1\n", "f.sim:1: lockdown must be on or off"},
        {"[board]\nuio = yes\n", "f.sim:2: uio must be on or off"},
        {"[board]\nbar0_offset = 0x1000\n",
         "f.sim:2: bad number '0x1000' for bar0_offset (0..3968)"},
        {"[board]\nbar0_offset = 0xC40\n",
         "f.sim:2: bar0_offset must be a multiple of 0x80 (the registers' 128 bytes are aligned "
         "in their page)"},
        {"[board]\ndriver = ../x\n",
         "f.sim:2: bad driver name '../x' (up to 32 letters, digits, '_', '-' or '.', as a kernel "
         "driver is named)"},
        {"[board]\ndriver =\n",
         "f.sim:2: bad driver name '' (up to 32 letters, digits, '_', '-' or '.', as a kernel "
         "driver is named)"},
        {"[board]\ndriver = vfio-pci\nuio = on\n",
         "f.sim:1: uio = on binds the board to the uio_cif module (driver hilscher), but driver "
         "names vfio-pci"},
        {"[board]\nbase = 0x300\n[board]\nbase = 0x304\n",
         "f.sim:3: board ports overlap the board of line 1"},
        // Of two boards overlapped, the one written first is named.
        {"[board]\nbase = 0x308\n[board]\nbase = 0x300\n[board]\nbase = 0x304\n",
         "f.sim:5: board ports overlap the board of line 1"},
        {"[board]\nbase = 0x300\n[board]\nbase = 0x308\n[board]\nbase = 0x30C\n",
         "f.sim:5: board ports overlap the board of line 3"},
        {"[board]\nbase = 0x20\n", "f.sim:1: board ports overlap the interrupt controller ports"},
        {"[board]\nbase = 0x9C\n", "f.sim:1: board ports overlap the interrupt controller ports"},
        // What the file holds is shown escaped and cut, never raw.
        {std::string("co\0our = 1\n", 11), "f.sim:1: unknown key 'co\\x00our'"},
        {"\x1b[2Jkey = 1\n", "f.sim:1: unknown key '\\x1B[2Jkey'"},
        {"\xEF\xBB\xBFkey = 1\n", "f.sim:1: unknown key '\\xEF\\xBB\\xBFkey'"},
        {"k\xFF\xC3 = 1\n", "f.sim:1: unknown key 'k\\xFF\\xC3'"},
        {"ключ = 1\n", "f.sim:1: unknown key 'ключ'"},
        {"[board]\nirq = \t5\x7f\n", "f.sim:2: bad number '5\\x7F' for irq (0..255)"},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa = 1\n",
         "f.sim:1: unknown key 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa...'"},
        {"# fine\n" + std::string(1025, '#') + "\n",
         "f.sim:2: line too long (more than 1024 bytes)"},
    };
    for (const auto& c : cases) {
        // The rows share the expectations below, so a failure is told apart only by the text
        // printed here.
        SCOPED_TRACE(c.text);
        sim::MachineConfig m;
        // Audit is off by default, so setting it first makes a change visible: a parser that reset
        // the config before finding the error would turn it off again.
        m.audit = true;
        std::string error;
        EXPECT_FALSE(sim::parseMachineText(c.text, "f.sim", m, error));
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(m.audit) << "nothing half-done on a refusal";
    }
}

// Gives each test its own directory, kept in dir, and write() to fill it. Tests need not remove
// what they create there.
class MachineFiles : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/machine-file-XXXXXX";
        // A fatal failure in SetUp keeps the test body from running, so no test builds paths on an
        // empty dir.
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string write(const char* name, const std::string& text) {
        std::string path = dir + "/" + name;
        // The stream is a temporary that closes at the end of this statement, so the whole text is
        // in the file before the caller gets the path. Binary mode keeps the bytes as given.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string dir;
};

TEST_F(MachineFiles, WhatCannotBeAMachineIsRefusedWithTheReason) {
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // no writer: must not block
    // One byte over the bound. The content is also a single line far beyond 1024 bytes, yet the
    // expected error is the file's size, so the size check has to come before any line is looked
    // at.
    const std::string big = write("big", std::string(sim::kMaxMachineFileBytes + 1, '#'));
    const std::string dirPath = dir;
    const struct {
        std::string path, error;
    } cases[] = {
        {dir + "/missing", dir + "/missing: cannot open the file: No such file or directory"},
        {dirPath, dirPath + ": not a regular file"},
        {fifo, fifo + ": not a regular file"},
        {"/dev/zero", "/dev/zero: not a regular file"},
        {big, big + ": file too large (more than 1048576 bytes)"},
    };
    // These messages name the path without a line number, because the refusal comes before any
    // text is parsed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        sim::MachineConfig m;
        std::string error;
        EXPECT_FALSE(sim::parseMachineFile(c.path, m, error));
        EXPECT_EQ(error, c.error);
    }
}

// Passing over the mark is the file reader's work: the same three bytes given to parseMachineText
// become part of the first key and are refused. The second file is exactly at the bound, since
// "audit = on\n" is 11 bytes and newlines fill the other kMaxMachineFileBytes - 11.
TEST_F(MachineFiles, ALeadingByteOrderMarkIsPassedOver) {
    sim::MachineConfig m;
    std::string error;
    // The mark and the text are separate literals because the 'a' of audit is a hex digit and
    // would be read as part of the last escape.
    EXPECT_TRUE(sim::parseMachineFile(write("bom",
                                            "\xEF\xBB\xBF"
                                            "audit = on\n"),
                                      m, error))
        << error;
    EXPECT_TRUE(m.audit);
    // A file at the size bound is still read.
    EXPECT_TRUE(sim::parseMachineFile(
        write("full", "audit = on\n" + std::string(sim::kMaxMachineFileBytes - 11, '\n')), m,
        error))
        << error;
}

}  // namespace
