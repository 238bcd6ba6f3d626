// The help-file loader: any file content loads as at most 500 lines of at
// most 132 characters, never a fault.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "board/defines.h"
#include "textwin/help.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A file in memory: a regular file, as the loader wants.
    static const int fd = memfd_create("help.txt", 0);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size)) return 0;
    if (!loadHelpFile(path)) std::abort();
    if (lineCount < 0 || lineCount > kHelpLines) std::abort();
    for (int i = 0; i < lineCount; ++i)
        if (!lines[i] || std::strlen(lines[i]) > std::size_t(kHelpLineChars)) std::abort();
    deleteFile();
    return 0;
}
