/*
 * Turns the outcome of one test run into Prometheus gauge text and swaps it into place on disk.
 * text renders the run with one label set shared by all its samples; replace writes such a string
 * to a temporary file in the target's folder, syncs it and renames it over the target. checkPlace
 * looks at the target beforehand without creating anything, so replace can still fail later and
 * reports that itself. Both return false with a message in error, and no state is kept between
 * calls.
 */
#include "app/metrics.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/text/cp866.h"

namespace metrics {

namespace {

// "dir/x.prom" gives "dir", "/x.prom" gives "/" and a bare "x.prom" gives ".".
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A label value: backslash, double quote and line end escaped as the
// format has them; other control characters, which no label should hold,
// become '?'.
std::string labelValue(const std::string& utf8) {
    std::string out;
    // Goes byte by byte. Without the cast below, the bytes of a multi-byte UTF-8 character would
    // be negative where char is signed and turn into '?'.
    for (char c : utf8) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            out += '?';
        } else {
            out += c;
        }
    }
    return out;
}

// Fifteen significant digits keep decimal values short: 0.1 comes out as "0.1", not
// 0.10000000000000001.
std::string number(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return buf;
}

}  // namespace

bool checkPlace(const std::string& path, std::string& error) {
    const std::string folder = folderOf(path);
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = "cannot write the metrics file '" + path + "': no folder " + folder;
        return false;
    }
    // Creating the temporary file and renaming it change the folder, not the old file, so the
    // folder's rights are what count.
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        error =
            "cannot write the metrics file '" + path + "': " + folder + ": " + std::strerror(errno);
        return false;
    }
    // A missing file is fine. lstat sees a symbolic link itself, and the later rename replaces
    // that link, not the file it points to.
    if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        error = "cannot write the metrics file '" + path + "': not a regular file";
        return false;
    }
    return true;
}

std::string text(const record::Run& run, const std::optional<record::Board>& board) {
    std::string labels = "serial=\"";
    // Without a board or a serial number the label stays, with an empty value.
    if (board && board->serial) labels += labelValue(cp866::toUtf8(*board->serial));
    labels += "\",base=\"";
    if (board) labels += record::hex4(board->base);
    labels += "\",host=\"" + labelValue(record::hostName()) + "\"";

    std::string out;
    auto figure = [&](const char* name, const char* help, const std::string& value) {
        out += std::string("# HELP ") + name + " " + help + "\n";
        out += std::string("# TYPE ") + name + " gauge\n";
        out += std::string(name) + "{" + labels + "} " + value + "\n";
    };
    out +=
        "# HELP dkr7_test_verdict The verdict of the board's last loopback test run: 1 for "
        "the verdict it had, 0 for the others.\n"
        "# TYPE dkr7_test_verdict gauge\n";
    // The strings must match run.verdict letter for letter; a verdict outside these four would
    // give 0 in all the samples.
    for (const char* v : {"pass", "fail", "not run", "stopped"})
        out += "dkr7_test_verdict{" + labels + ",verdict=\"" + v + "\"} " +
               (std::strcmp(v, run.verdict) == 0 ? "1" : "0") + "\n";
    figure("dkr7_test_passes", "Passes carried out by the last run.", std::to_string(run.passes));
    figure("dkr7_test_errors", "Failed checks counted by the last run.",
           std::to_string(run.errors));
    figure("dkr7_test_first_failure_code",
           "Code of the last run's first failed check (0: none failed).",
           std::to_string(run.failed ? run.code : 0));
    figure("dkr7_test_duration_seconds", "Length of the last run on the machine's clock.",
           number(run.durationS));
    figure("dkr7_test_end_time_seconds", "When the last run ended, in seconds since the epoch.",
           std::to_string(static_cast<long long>(run.end)));
    return out;
}

bool replace(const std::string& path, const std::string& content, std::string& error) {
    const std::string folder = folderOf(path);
    const std::size_t slash = path.rfind('/');
    // A name the collector passes over (it reads only *.prom).
    std::string temp =
        folder + "/." + path.substr(slash == std::string::npos ? 0 : slash + 1) + ".XXXXXX";
    // mkostemp overwrites the six X's in place, so it needs a writable buffer with its own
    // terminating zero.
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    int fd = mkostemp(name.data(), O_CLOEXEC);
    // Kept apart from fd, which becomes -1 after the close while the file still has to be removed
    // if the rename fails.
    const bool made = fd >= 0;
    // Whatever fails, nothing is left beside the file.
    auto fail = [&](const char* what) {
        // Saved first, as close and unlink may change errno.
        const int e = errno;
        if (fd >= 0) ::close(fd);
        if (made) unlink(name.data());
        error = "cannot write the metrics file '" + path + "': " + what + ": " + std::strerror(e);
        return false;
    };
    if (fd < 0) return fail("a new file beside it");
    // The collector runs as another user: readable by all, as a umask of
    // 022 would make a new file.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0644 & ~mask);
    const char* p = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of 0 bytes sets no errno, so the message is given a reason here.
            if (n == 0) errno = ENOSPC;
            return fail("writing");
        }
        p += n;
        left -= std::size_t(n);
    }
    // Synced before the rename, so that the final name does not come to stand for data that has
    // not reached the disk.
    if (fsync(fd) != 0) return fail("writing");
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) return fail("writing");
    if (rename(name.data(), path.c_str()) != 0) return fail("renaming");
    return true;
}

}  // namespace metrics
