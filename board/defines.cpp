/*
 * Gives the program-wide variables their storage and puts them all back to their start values in
 * one call. The board tables share one index, so the entry boardEntry finds in nPort also selects
 * the IRQ and the FoundBoard record. A variable added here needs a line in resetProgramState too,
 * or its value outlives the reset.
 */
#include "board/defines.h"

#include <cstring>

#include "board/discr.h"
#include "board/pci.h"

signed char EditFlag = 0;
signed char HelpFlag = 0;
signed char HotKeysFlag = 0;
signed char TestFlag = 0;

std::uint16_t RDOK = 0, RDOT = 0, RDIK = 0, RDIT = 0, RMOD = 0, RM = 0, RINT = 0;

std::int16_t errors = 0;
std::int16_t lineCount = 0;
std::int16_t count = 0;
std::int16_t co = 0;

std::uint16_t nPort[kBoardTableSize];
std::uint16_t nIRQ[kBoardTableSize];
FoundBoard nFound[kBoardTableSize];

// If two entries hold the same base, the lower one wins.
int boardEntry(std::uint16_t base) {
    if (base == 0) return -1;
    for (int i = 0; i < kBoardTableSize; ++i)
        if (nPort[i] == base) return i;
    return -1;
}

adapter Device;
std::uint16_t BAddress;
std::uint8_t kIRQ;
bool DeviceIdentified;

volatile std::uint8_t pre;
std::uint8_t msk2;
pc::InterruptRoutine oldfunc_int;
std::uint8_t hookedIrq;
std::uint16_t err;

char* lines[kHelpLines];
char strings[kStoreLines][kStoreLineBytes];
char mod[kStoreLines];

RegWindow* RW_first;
RegWindowP* RW_last;
ScrollWindow* SW;

void resetProgramState() {
    EditFlag = HelpFlag = HotKeysFlag = TestFlag = 0;
    RDOK = RDOT = RDIK = RDIT = RMOD = RM = RINT = 0;
    errors = lineCount = count = co = 0;
    std::memset(nPort, 0, sizeof nPort);
    std::memset(nIRQ, 0, sizeof nIRQ);
    for (auto& f : nFound)
        f = FoundBoard{};
    Device = adapter{};
    BAddress = 0;
    kIRQ = 0;
    DeviceIdentified = false;
    pre = 0;
    msk2 = 0;
    oldfunc_int = nullptr;
    // Only the record is cleared, not the vector or the mask: a hookup still in place must be
    // released first, since releaseHookup does nothing once this is 0.
    hookedIrq = 0;
    err = 0;
    for (auto& l : lines)
        l = nullptr;
    std::memset(strings, 0, sizeof strings);
    std::memset(mod, 0, sizeof mod);
    RW_first = nullptr;
    RW_last = nullptr;
    SW = nullptr;
    resetPciState();
    resetDiscoveryState();
}
