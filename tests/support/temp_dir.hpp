#pragma once
// A fresh directory under /tmp, removed with everything in it at the end of
// its scope (kept when TESSALY_KEEP_TEST_DIRS is set, for post-mortems).
#include <string>

class temp_dir {
public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};
