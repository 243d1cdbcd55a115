// Saves the test picture to a path with the real writers and prints the message of a failed
// save: lets the save tests run a save as an unprivileged user, through runuser.
//
// Usage: save_as_user PATH [FILE_SIZE_LIMIT]
// Exits 0 when saved, 1 with the message on stdout when the save was refused, 2 otherwise.
// A file size limit (in bytes) makes writes past it fail, as a disk can part way through.
#include <QFile>

#include "OutputTestSupport.h"
#include "SaveError.h"
#include "SaveImage.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fputs("usage: save_as_user PATH [FILE_SIZE_LIMIT]\n", stderr);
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
