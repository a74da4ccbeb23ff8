#include "app/control_socket.hpp"

#include <sys/socket.h>

#include <cstdlib>
#include <cstring>

std::string control_socket_path()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime)
        return std::string(runtime) + "/" + control_socket_name;
    // Relative, so a deep working directory never outgrows a socket address.
    return control_socket_name;
}

bool control_socket_address(const std::string& path, sockaddr_un& out)
{
    out = sockaddr_un{};
    out.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof out.sun_path)
        return false;
    std::memcpy(out.sun_path, path.c_str(), path.size() + 1);
    return true;
}
