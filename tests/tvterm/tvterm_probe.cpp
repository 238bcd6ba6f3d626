// Test helper for the terminal backend (not a product binary): opens the
// terminal, draws a frame, Cyrillic text and colours, and reports every
// decoded event on the screen and, one per line, in a log file.
//
//   tvterm_probe LOGFILE [WAIT_MS]
//
// Keys with a meaning: Q ends normally, E calls exit(3) without restoring,
// C writes through a null pointer, A aborts.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/text/cp866.h"
#include "platform/tv/backend/terminal_display.h"

namespace {

struct Screen {
    int cols = 0, rows = 0;
    std::vector<TScreenCell> cells;
    void resize(int c, int r) {
        cols = c;
        rows = r;
        cells.assign(std::size_t(c) * std::size_t(r), TScreenCell{' ', 0x07});
    }
    void put(int x, int y, const std::string& cp866, std::uint8_t attr) {
        for (unsigned char ch : cp866) {
            if (x >= 0 && x < cols && y >= 0 && y < rows)
                cells[std::size_t(y) * std::size_t(cols) + std::size_t(x)] = TScreenCell{ch, attr};
            ++x;
        }
    }
};

void draw(Screen& s, const std::string& last) {
    s.resize(s.cols, s.rows);
    s.put(0, 0, "\xC9\xCD\xCD\xCD\xCD\xBB", 0x1F);  // ╔════╗
    s.put(0, 1, "\xBA", 0x1F);
    s.put(1, 1, "Тест"_cp, 0x1E);
    s.put(5, 1, "\xBA", 0x1F);
    s.put(0, 2, "\xC8\xCD\xCD\xCD\xCD\xBC", 0x1F);  // ╚════╝
    s.put(7, 1, "\xB0\xB1\xB2\xDB \x10\x11\x18\x19", 0x4F);
    s.put(0, 3, "READY " + std::to_string(s.cols) + "x" + std::to_string(s.rows), 0x07);
    s.put(0, 4, last, 0x0A);
    s.put(s.cols - 1, s.rows - 1, "#", 0x07);  // the corner cell, where the cursor cannot go on
}

}  // namespace

// A real fault, reaching the program's own handler also in the sanitizer
// build (whose checks would report the write first).
volatile int* volatile gNowhere = nullptr;
__attribute__((noinline, no_sanitize("address", "undefined"))) void crash() {
    *gNowhere = 1;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tvterm_probe LOGFILE\n");
        return 2;
    }
    const int waitMs = argc > 2 ? std::atoi(argv[2]) : 100;
    std::FILE* log = std::fopen(argv[1], "w");
    if (!log) return 2;
    std::setvbuf(log, nullptr, _IOLBF, 0);

    std::string error;
    std::unique_ptr<TDisplay> display = openTerminalDisplay("tvterm_probe", error);
    if (!display) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    Screen screen;
    screen.resize(display->columns(), display->rows());
    std::string last = "-";
    draw(screen, last);
    display->flush(screen.cells.data(), screen.cols, screen.rows);
    std::fprintf(log, "pid %d\nready %d %d\n", int(getpid()), screen.cols, screen.rows);

    for (;;) {
        TEvent ev;
        bool got = display->getEvent(ev, waitMs);
        if (display->takeResize()) {
            screen.resize(display->columns(), display->rows());
            std::fprintf(log, "resize %d %d\n", screen.cols, screen.rows);
        }
        char line[80];
        if (got && ev.what == evKeyDown) {
            std::snprintf(line, sizeof line, "key %04X %04X", ev.keyDown.keyCode,
                          ev.keyDown.controlKeyState);
            std::fprintf(log, "%s\n", line);
            last = line;
            if (ev.keyDown.keyCode == 0x1051) break;         // Q
            if (ev.keyDown.keyCode == 0x1245) std::exit(3);  // E
            if (ev.keyDown.keyCode == 0x2E43) crash();       // C: a real fault
            if (ev.keyDown.keyCode == 0x1E41) std::abort();  // A
        } else if (got && (ev.what & evMouse)) {
            const char* kind = ev.what == evMouseDown ? "down"
                               : ev.what == evMouseUp ? "up"
                                                      : "move";
            std::snprintf(line, sizeof line, "%s %d %d %d %d", kind, ev.mouse.where.x,
                          ev.mouse.where.y, ev.mouse.buttons, ev.mouse.doubleClick ? 1 : 0);
            std::fprintf(log, "%s\n", line);
            last = line;
        }
        // Drawn and flushed on every pass, changed or not, as the framework
        // does: the cursor first, so that it goes out with the cells.
        draw(screen, last);
        display->setCursor(0, 4, last.size() > 1, false);
        display->flush(screen.cells.data(), screen.cols, screen.rows);
    }
    display->restore();
    std::printf("probe done\n");
    return 0;
}
