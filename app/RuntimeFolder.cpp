#include "RuntimeFolder.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// Set once, before any thread starts; read by the exit handler.
std::string made;

void removeMade()
{
    std::error_code ignored;
    std::filesystem::remove_all(made, ignored);
}

} // namespace

namespace RuntimeFolder {

void provideIfMissing()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if ((runtime && *runtime) || !made.empty())
        return;
    std::error_code error;
    const std::filesystem::path tmp = std::filesystem::temp_directory_path(error);
    if (error)
        return;
    // mkdtemp makes it 0700, as Qt requires of a runtime folder.
    std::string pattern = (tmp / "quillora-runtime-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return;
    made = pattern;
    // exit() runs it, and main's return does too.
    std::atexit(removeMade);
    ::setenv("XDG_RUNTIME_DIR", made.c_str(), 1);
}

} // namespace RuntimeFolder
