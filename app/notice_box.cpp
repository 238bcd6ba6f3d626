/*
 * Breaks a notice into lines of at most 60 characters and runs them in a modal dialog on the
 * desktop, one static text per line.
 */
#include "app/notice_box.h"

#include <string>
#include <vector>

#include "board/commands.h"
#include "platform/text/cp866.h"
#include "platform/tv/tv.h"

namespace {

constexpr int kWidth = 60;  // text columns

std::vector<std::string> wrap(const std::string& text) {
    std::vector<std::string> lines;
    std::string line, word;
    auto flushWord = [&] {
        // A word longer than a row is cut into full rows: 130 characters give two rows of 60 and
        // leave 10 to be placed like any other word.
        while (word.size() > std::size_t(kWidth)) {
            if (!line.empty()) lines.push_back(line), line.clear();
            lines.push_back(word.substr(0, kWidth));
            word.erase(0, kWidth);
        }
        if (word.empty()) return;
        // The 1 is the joining space: a line of 50 still takes a word of 9, exactly 60, while a
        // word of 10 starts a new line.
        if (!line.empty() && line.size() + 1 + word.size() > std::size_t(kWidth))
            lines.push_back(line), line.clear();
        line += (line.empty() ? "" : " ") + word;
        word.clear();
    };
    for (char c : text) {
        if (c == ' ')
            flushWord();
        else
            word += c;
    }
    flushWord();
    if (!line.empty()) lines.push_back(line);
    return lines;
}

bool gOpen = false;

}  // namespace

bool NoticeBox(const std::string& text) {
    TDeskTop* desk = TProgram::deskTop;
    if (!desk || gOpen) return false;
    std::vector<std::string> lines = wrap(text);
    const int maxLines = 18;
    // Lines past the 18th are dropped, which keeps the box at 22 rows or fewer.
    if (int(lines.size()) > maxLines) lines.resize(maxLines);
    const int h = int(lines.size()) + 4;
    const int top = std::max(1, (desk->size.y - h) / 2);  // 23 rows, or 22 at 80x24
    TDialog* d = new TDialog(TRect(8, top, 8 + kWidth + 6, top + h), "Внимание"_cp);
    for (int i = 0; i < int(lines.size()); ++i)
        d->insert(
            new TStaticText(TRect(3, 2 + i, 3 + kWidth, 3 + i), lines[std::size_t(i)].c_str()));
    d->helpCtx = hcMessage;
    d->flags = wfMove;
    // execView returns only when the box is closed, so a notice raised meanwhile gets false.
    gOpen = true;
    desk->execView(d);
    gOpen = false;
    TObject::destroy(d);
    return true;
}

std::string SizeNotice(int cols, int rows, int needCols, int needRows) {
    return "Экран "_cp + std::to_string(cols) + "x" + std::to_string(rows) +
           " слишком мал: нужно не менее "_cp + std::to_string(needCols) + "x" +
           std::to_string(needRows);
}
