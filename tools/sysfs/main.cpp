// dkr7-sysfs: the simulated boards of a machine description served through
// FUSE as a tree like /sys/bus/pci, so that the programs' real-hardware path
// (--hw=MOUNTPOINT) runs end to end against the board model.  A test tool:
// it runs in the foreground until SIGTERM or SIGINT, then unmounts.
//
// With a uio device, several threads serve requests: a read of it waits for
// the board's interrupt while the port accesses that raise it go on.
#define FUSE_USE_VERSION 312
#include <fcntl.h>
#include <fuse.h>
#include <fuse_lowlevel.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/sim/machine_file.h"
#include "tools/sysfs/tree.h"

namespace {

sysfs::Tree* gTree = nullptr;
fuse_session* gSession = nullptr;

bool privileged() {
    const fuse_context* c = fuse_get_context();
    return c && c->uid == 0;
}

sysfs::Caller caller(const fuse_file_info* fi) {
    sysfs::Caller who;
    who.privileged = privileged();
    if (fi) {
        who.handle = fi->fh;
        who.nonblocking = (fi->flags & O_NONBLOCK) != 0;
    }
    // The kernel waits for the answer even to a killed caller: a waiting
    // read gives up when the caller is interrupted or the tool ends.
    who.interrupted = [] { return fuse_interrupted() || fuse_session_exited(gSession); };
    return who;
}

void* onInit(fuse_conn_info*, fuse_config* cfg) {
    // Every access reaches the models, at its own offset and size.
    cfg->direct_io = 1;
    cfg->kernel_cache = 0;
    cfg->entry_timeout = 60;
    cfg->attr_timeout = 60;
    cfg->negative_timeout = 0;
    cfg->use_ino = 0;
    return nullptr;
}

int onGetattr(const char* path, struct stat* st, fuse_file_info*) {
    sysfs::Entry e;
    if (!gTree->lookup(path, e)) return -ENOENT;
    std::memset(st, 0, sizeof *st);
    st->st_uid = 0;
    st->st_gid = 0;
    if (e.kind == sysfs::Kind::Dir) {
        st->st_mode = S_IFDIR | e.mode;
        st->st_nlink = 2;
    } else if (e.kind == sysfs::Kind::Link) {
        st->st_mode = S_IFLNK | e.mode;
        st->st_nlink = 1;
        st->st_size = off_t(e.size);
    } else {
        st->st_mode = S_IFREG | e.mode;
        st->st_nlink = 1;
        st->st_size = off_t(e.size);
    }
    return 0;
}

int onReaddir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info*,
              fuse_readdir_flags) {
    std::vector<std::string> names;
    if (!gTree->list(path, names)) return -ENOENT;
    fill(buf, ".", nullptr, 0, fuse_fill_dir_flags(0));
    fill(buf, "..", nullptr, 0, fuse_fill_dir_flags(0));
    for (const auto& n : names)
        fill(buf, n.c_str(), nullptr, 0, fuse_fill_dir_flags(0));
    return 0;
}

int onReadlink(const char* path, char* buf, size_t size) {
    sysfs::Entry e;
    if (!gTree->lookup(path, e)) return -ENOENT;
    if (e.kind != sysfs::Kind::Link) return -EINVAL;
    if (size == 0) return -EINVAL;
    std::size_t n = std::min(size - 1, e.text.size());
    std::memcpy(buf, e.text.data(), n);
    buf[n] = '\0';
    return 0;
}

int onOpen(const char* path, fuse_file_info* fi) {
    sysfs::Entry e;
    if (!gTree->lookup(path, e)) return -ENOENT;
    if (e.kind == sysfs::Kind::Dir) return -EISDIR;
    // bind and unbind have nothing to show: the kernel refuses them for reading.
    bool writeOnly = (fi->flags & O_ACCMODE) == O_WRONLY;
    if ((e.kind == sysfs::Kind::Bind || e.kind == sysfs::Kind::Unbind) && !writeOnly)
        return -EACCES;
    // Every access reaches the models, at its own offset and size.
    fi->direct_io = 1;
    fi->nonseekable = e.kind == sysfs::Kind::Uio;
    fi->fh = gTree->open(e);
    return 0;
}

int onRelease(const char*, fuse_file_info* fi) {
    if (fi->fh) gTree->release(fi->fh);
    return 0;
}

int onRead(const char* path, char* buf, size_t size, off_t off, fuse_file_info* fi) {
    sysfs::Entry e;
    if (!gTree->lookup(path, e)) return -ENOENT;
    return int(gTree->read(e, buf, size, off, caller(fi)));
}

int onWrite(const char* path, const char* buf, size_t size, off_t off, fuse_file_info* fi) {
    sysfs::Entry e;
    if (!gTree->lookup(path, e)) return -ENOENT;
    return int(gTree->write(e, buf, size, off, caller(fi)));
}

// poll() and select() on a uio device: readable once an event is there.
int onPoll(const char*, fuse_file_info* fi, fuse_pollhandle* ph, unsigned* revents) {
    if (!fi->fh) {
        if (ph) fuse_pollhandle_destroy(ph);
        *revents = POLLIN | POLLRDNORM | POLLOUT | POLLWRNORM;
        return 0;
    }
    sysfs::Tree::Wake wake;
    if (ph)
        wake = [ph](bool event) {
            if (event) fuse_notify_poll(ph);
            fuse_pollhandle_destroy(ph);
        };
    int ready = gTree->poll(fi->fh, std::move(wake));
    if (ready < 0) return ready;
    *revents = ready ? POLLIN | POLLRDNORM : 0;
    return 0;
}

// `echo 1 > enable` truncates first; the files keep their size.
int onTruncate(const char* path, off_t, fuse_file_info*) {
    sysfs::Entry e;
    return gTree->lookup(path, e) ? 0 : -ENOENT;
}

int usage(const char* why) {
    if (why) std::fprintf(stderr, "dkr7-sysfs: %s\n", why);
    std::fprintf(stderr,
                 "Usage: dkr7-sysfs --sim=FILE MOUNTPOINT\n"
                 "Serves the boards of the machine description FILE as a tree like\n"
                 "/sys/bus/pci at MOUNTPOINT (then: pciscan --hw=MOUNTPOINT ...) until\n"
                 "SIGTERM or SIGINT.  Needs /dev/fuse (and root for other users' access).\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string file, mountpoint;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help") return usage(nullptr), 0;
        if (a.rfind("--sim=", 0) == 0)
            file = a.substr(6);
        else if (!a.empty() && a[0] != '-' && mountpoint.empty())
            mountpoint = a;
        else
            return usage(("unexpected argument '" + a + "'").c_str());
    }
    if (file.empty() || mountpoint.empty()) return usage("--sim=FILE and MOUNTPOINT are needed");
    sim::MachineConfig config;
    std::string error;
    if (!sim::parseMachineFile(file, config, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    sysfs::Tree tree(config);
    gTree = &tree;

    fuse_operations ops{};
    ops.init = onInit;
    ops.getattr = onGetattr;
    ops.readdir = onReaddir;
    ops.readlink = onReadlink;
    ops.open = onOpen;
    ops.release = onRelease;
    ops.read = onRead;
    ops.write = onWrite;
    ops.poll = onPoll;
    ops.truncate = onTruncate;

    // Other users may look (as on a real sysfs), under the file modes.
    std::vector<std::string> args = {"dkr7-sysfs",        "-o", "default_permissions", "-o",
                                     "fsname=dkr7-sysfs", "-o", "subtype=dkr7"};
    if (geteuid() == 0) args.insert(args.end(), {"-o", "allow_other"});
    std::vector<char*> av;
    for (auto& s : args)
        av.push_back(s.data());
    fuse_args fargs = FUSE_ARGS_INIT(int(av.size()), av.data());
    fuse* f = fuse_new(&fargs, &ops, sizeof ops, nullptr);
    if (!f) {
        std::fprintf(stderr, "dkr7-sysfs: cannot set up FUSE\n");
        return 1;
    }
    if (fuse_mount(f, mountpoint.c_str()) != 0) {
        std::fprintf(stderr, "dkr7-sysfs: cannot mount at %s (is /dev/fuse there?)\n",
                     mountpoint.c_str());
        fuse_destroy(f);
        return 1;
    }
    fuse_session* se = fuse_get_session(f);
    gSession = se;
    fuse_set_signal_handlers(se);
    // A driver bound or unbound: the kernel forgets what it held of the
    // entries that came or went.
    tree.onChange = [f](const std::string& p) { fuse_invalidate_path(f, p.c_str()); };
    std::printf("dkr7-sysfs: %zu board(s) at %s\n", tree.boards(), mountpoint.c_str());
    std::fflush(stdout);
    // A read of a uio device waits while the accesses that raise its
    // interrupt go on: several threads then.  Without one, a single thread
    // (on one processor, handing requests between threads costs about 2 us
    // an access).
    int rc = 0;
    if (tree.mayWait()) {
        fuse_loop_config* loop = fuse_loop_cfg_create();
        fuse_loop_cfg_set_max_threads(loop, 16);
        rc = fuse_loop_mt(f, loop);
        fuse_loop_cfg_destroy(loop);
    } else {
        rc = fuse_loop(f);
    }
    fuse_remove_signal_handlers(se);
    fuse_unmount(f);
    fuse_destroy(f);
    fuse_opt_free_args(&fargs);
    // A stop by SIGTERM, SIGINT or SIGHUP is the normal end.
    return rc == 0 || rc == SIGTERM || rc == SIGINT || rc == SIGHUP ? 0 : 1;
}
