// Saves the test picture to a path with the real writers and prints the message of a failed
// save: lets the save tests run a save as an unprivileged user, through runuser.
//
// Usage: save_as_user [--no-unnamed-files] PATH [FILE_SIZE_LIMIT]
// Exits 0 when saved, 1 with the message on stdout when the save was refused, 2 otherwise.
// A file size limit (in bytes) makes writes past it fail, as a disk can part way through.
// --no-unnamed-files makes every file system refuse unnamed (O_TMPFILE) files, as vfat and
// some network file systems do.
#include <QFile>

#include "OutputTestSupport.h"
#include "SaveError.h"
#include "SaveImage.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <iterator>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// A seccomp filter that fails openat with EOPNOTSUPP whenever it asks for an unnamed file,
// exactly as the kernel does on a file system without them.
bool refuseUnnamedFiles()
{
#if defined(__x86_64__)
    // __O_TMPFILE: O_TMPFILE without the O_DIRECTORY bit it carries.
    constexpr std::uint32_t unnamed = O_TMPFILE & ~O_DIRECTORY;
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 5),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3),
        // The flags, openat's third argument; its low half on a little-endian machine.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
        BPF_STMT(BPF_ALU | BPF_AND | BPF_K, unnamed),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, unnamed, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EOPNOTSUPP & SECCOMP_RET_DATA)),
    };
    const sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) != 0)
        return false;
    // The filter has to hold, or the cases that rely on it would pass for the wrong reason.
    const int probe = ::open(".", O_TMPFILE | O_WRONLY, 0600);
    if (probe >= 0 || errno != EOPNOTSUPP) {
        if (probe >= 0)
            ::close(probe);
        errno = ENOTSUP;
        return false;
    }
    return true;
#else
    errno = ENOSYS;
    return false;
#endif
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--no-unnamed-files") == 0) {
        if (!refuseUnnamedFiles()) {
            std::perror("seccomp");
            return 2;
        }
        --argc;
        ++argv;
    }
    if (argc < 2 || argc > 3) {
        std::fputs("usage: save_as_user [--no-unnamed-files] PATH [FILE_SIZE_LIMIT]\n", stderr);
        return 2;
    }
    // The mode of a new file then does not depend on who started the tests.
    ::umask(022);
    // A save that blocks (opening a named pipe, say) ends here rather than hanging the tests.
    ::alarm(30);
    if (argc == 3) {
        // Otherwise the kernel ends the program at the write past the limit.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlim_t limit = std::strtoull(argv[2], nullptr, 10);
        const rlimit fileSize{limit, limit};
        if (::setrlimit(RLIMIT_FSIZE, &fileSize) != 0) {
            std::perror("setrlimit");
            return 2;
        }
    }
    try {
        saveImage(outputtest::noiseImage(300, 300), 32, QFile::decodeName(argv[1]));
        return 0;
    } catch (const SaveError& error) {
        std::printf("%s\n", error.what());
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    }
}
