// Notices of the PCI layer for the person at the machine (a refused read, a
// failed write): one line each, on standard error unless a program that owns
// the screen installs its own handler.
#pragma once

#include <string>

namespace pcibios {

using NoticeHandler = void (*)(const std::string& line);
// nullptr restores the default (standard error).
void setNoticeHandler(NoticeHandler handler);
void notice(const std::string& line);

// A remark: something worth knowing that needs no action now (how a result
// is to be read).  Standard error unless a handler is installed.
void setRemarkHandler(NoticeHandler handler);
void remark(const std::string& line);

// The default of every such line: written to standard error at once.
void lineOnStderr(const std::string& line);

}  // namespace pcibios
