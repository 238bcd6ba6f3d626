/*
 * Sends notices and remarks to two independently installed handlers; a line whose handler is not
 * set goes to standard error instead.
 */
#include "platform/pci/notice.h"

#include <cstdio>

namespace pcibios {

namespace {
NoticeHandler handler = nullptr;
NoticeHandler remarkHandler = nullptr;
}  // namespace

void setRemarkHandler(NoticeHandler h) {
    remarkHandler = h;
}

void remark(const std::string& line) {
    if (remarkHandler) {
        remarkHandler(line);
        return;
    }
    lineOnStderr(line);
}

void setNoticeHandler(NoticeHandler h) {
    handler = h;
}

void notice(const std::string& line) {
    if (handler) {
        handler(line);
        return;
    }
    lineOnStderr(line);
}

void lineOnStderr(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    // Pushes the line out at once, even where standard error has been given a buffer.
    std::fflush(stderr);
}

}  // namespace pcibios
