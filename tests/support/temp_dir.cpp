// Fresh directories under /tmp, removed at the end of their scope.
#include "support/temp_dir.hpp"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

temp_dir::temp_dir()
{
    char pattern[] = "/tmp/tessaly-test-XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

temp_dir::~temp_dir()
{
    if (std::getenv("TESSALY_KEEP_TEST_DIRS"))
        return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}
