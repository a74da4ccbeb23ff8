// `tessaly --send` and `tessaly --status`: one request to the running player
// and its answer.
#include "app/control_client.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/control_socket.hpp"
#include "core/owned_fd.hpp"

namespace {

// A connection to the running player, or none with the reason said.
owned_fd connect_to_player()
{
    const std::string path = control_socket_path();
    sockaddr_un address;
    // A path too long for a socket is one no player could listen at.
    if (!control_socket_address(path, address)) {
        std::fputs("No player is running\n", stderr);
        return owned_fd();
    }
    owned_fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd && ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (errno == ENOENT || errno == ECONNREFUSED || errno == ENOTDIR)
        std::fputs("No player is running\n", stderr);
    else
        std::fprintf(stderr, "Cannot reach the player at %s: %s\n", path.c_str(), std::strerror(errno));
    return owned_fd();
}

// Writes the request and reads the answer to the end of the connection;
// the answer is empty when the player closed without one. A player that
// refuses the connection says so at once and closes, maybe before the
// request is written: its answer is read all the same.
std::string exchange(int fd, const std::string& request)
{
    send_all(fd, request);
    std::string answer;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return answer;
        answer.append(buffer, size_t(n));
    }
}

bool refused(const std::string& answer)
{
    if (answer != control_refused_answer)
        return false;
    std::fputs("The player refused: it runs as another user\n", stderr);
    return true;
}

}  // namespace

int send_words(const std::vector<std::string>& words)
{
    const owned_fd fd = connect_to_player();
    if (!fd)
        return 1;
    std::string request = control_send_request;
    for (const std::string& word : words)
        request += word + " ";
    request.back() = '\n';
    const std::string answer = exchange(fd.get(), request);
    if (answer == control_done_answer)
        return 0;
    if (!refused(answer))
        std::fputs("The player ended before it ran the words\n", stderr);
    return 1;
}

int print_status()
{
    const owned_fd fd = connect_to_player();
    if (!fd)
        return 1;
    const std::string answer = exchange(fd.get(), std::string(control_status_request) + "\n");
    if (refused(answer))
        return 1;
    if (answer.empty()) {
        std::fputs("The player gave no status\n", stderr);
        return 1;
    }
    std::fputs(answer.c_str(), stdout);
    return 0;
}
