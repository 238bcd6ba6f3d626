/*
 * Keeps one unowned pointer, so setting another watcher replaces the first.
 */
#include "test/watch.h"

namespace {
TestWatcher* gWatcher = nullptr;
}  // namespace

void setTestWatcher(TestWatcher* watcher) {
    gWatcher = watcher;
}

TestWatcher* testWatcher() {
    return gWatcher;
}
