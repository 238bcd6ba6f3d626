// The unattended loopback test (dkr7test --batch): the board chosen as at
// start-up, the two settings applied as their dialogs would, and the test
// of F4 run without the full screen, its lines printed as they come.
#pragma once

#include "app/options.h"

// Runs it on the machine boot::start built; returns the exit status.
int runBatch(const AppOptions& options);
