// The running player's listening socket: its own user's connections only, a
// stale socket replaced, requests read with a time limit.
#include "app/control_server.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "app/control_socket.hpp"
#include "core/clock.hpp"

namespace {

// A request is one short line: the longest word list anyone types.
constexpr size_t request_limit = 4096;
// How long a client may take to say what it wants; a silent one holds the
// server no longer than this.
constexpr int request_wait_ms = 2000;

void signal_event(int fd)
{
    const uint64_t one = 1;
    while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void clear_event(int fd)
{
    uint64_t count;
    while (::read(fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

// The kernel's word on who is at the other end, not the client's.
bool from_own_user(int fd)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

// The request line without its line end; empty when none came whole in
// time, or when `stop` turned readable meanwhile.
std::string read_request(int fd, int stop)
{
    std::string line;
    const uint32_t start = now_ms();
    while (line.size() < request_limit) {
        const int left = request_wait_ms - int(now_ms() - start);
        if (left <= 0)
            return {};
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
        if (::poll(fds, 2, left) < 0) {
            if (errno == EINTR)
                continue;
            return {};
        }
        if (fds[1].revents)
            return {};
        if (!fds[0].revents)
            continue;
        char buffer[512];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return {};
        line.append(buffer, size_t(n));
        if (const size_t end = line.find('\n'); end != std::string::npos)
            return line.substr(0, end);
    }
    return {};
}

enum class peer { listening, gone, unknown };

// Whether a player listens on the socket at `address`: a socket file that
// refuses connections was left by one that ended without removing it.
peer probe(const sockaddr_un& address)
{
    const owned_fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return peer::unknown;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return peer::listening;
    return errno == ECONNREFUSED ? peer::gone : peer::unknown;
}

}  // namespace

control_server::control_server(std::string path, std::function<std::string()> status)
    : path_(std::move(path)),
      status_(std::move(status)),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      stop_(::eventfd(0, EFD_CLOEXEC))
{
    if (!wake_ || !stop_) {
        failure_ = std::string("no event descriptor: ") + std::strerror(errno);
        return;
    }
    if (!bind_socket())
        return;
    try {
        thread_ = std::thread([this] { serve(); });
    } catch (const std::system_error& e) {
        failure_ = std::string("no thread to serve it: ") + e.what();
        ::unlink(path_.c_str());
    }
}

control_server::~control_server()
{
    if (!thread_.joinable())
        return;
    signal_event(stop_.get());
    thread_.join();
    // Another player may have replaced a socket it took for stale.
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_)
        ::unlink(path_.c_str());
}

bool control_server::bind_socket()
{
    sockaddr_un address;
    if (!control_socket_address(path_, address)) {
        failure_ = path_ + ": too long for a socket";
        return false;
    }
    for (int attempt = 0;; ++attempt) {
        owned_fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!fd) {
            failure_ = std::string("no socket: ") + std::strerror(errno);
            return false;
        }
        // Made with mode 0600 from the start: there is no moment in which
        // another user could connect. Nothing else runs yet that creates
        // files under the process-wide mask.
        const mode_t mask = ::umask(0177);
        const int bound = ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
        const int error = errno;
        ::umask(mask);
        if (bound == 0) {
            struct stat st {};
            if (::listen(fd.get(), 16) != 0 || ::stat(path_.c_str(), &st) != 0) {
                failure_ = path_ + ": " + std::strerror(errno);
                ::unlink(path_.c_str());
                return false;
            }
            device_ = st.st_dev;
            inode_ = st.st_ino;
            socket_ = std::move(fd);
            return true;
        }
        if (error != EADDRINUSE || attempt > 0) {
            failure_ = path_ + ": " + std::strerror(error);
            return false;
        }
        if (!remove_stale_socket(address))
            return false;
    }
}

bool control_server::remove_stale_socket(const sockaddr_un& address)
{
    const peer other = probe(address);
    if (other == peer::listening) {
        failure_ = "another player listens at " + path_;
        return false;
    }
    // Only a socket that refused: a file of another kind, or one this user
    // may not even try, is someone else's.
    struct stat st {};
    if (other == peer::unknown || ::lstat(path_.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) {
        failure_ = path_ + " is in the way";
        return false;
    }
    ::unlink(path_.c_str());
    return true;
}

void control_server::serve()
{
    for (;;) {
        pollfd fds[2] = {{socket_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return;
        if (fds[0].revents & POLLIN) {
            owned_fd client(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (client)
                answer(std::move(client));
        }
    }
}

void control_server::answer(owned_fd client)
{
    if (!from_own_user(client.get())) {
        send_all(client.get(), control_refused_answer);  // nobody to tell if it has gone
        return;
    }
    const std::string request = read_request(client.get(), stop_.get());
    if (request == control_status_request) {
        send_all(client.get(), status_());
        return;
    }
    const std::string send = control_send_request;
    if (request.compare(0, send.size(), send) != 0)
        return;
    std::vector<std::string> words = split_words(request.substr(send.size()));
    if (words.empty())
        return;
    const std::lock_guard<std::mutex> hold(mutex_);
    waiting_.push_back({std::move(client), std::move(words)});
    signal_event(wake_.get());
}

std::optional<sent_request> control_server::take()
{
    const std::lock_guard<std::mutex> hold(mutex_);
    if (waiting_.empty())
        return std::nullopt;
    sent_request request = std::move(waiting_.front());
    waiting_.pop_front();
    if (waiting_.empty())
        clear_event(wake_.get());
    return request;
}
