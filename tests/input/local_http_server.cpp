// A station served over HTTP on 127.0.0.1 from a directory, well-behaved or
// not.
#include "local_http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>

local_http_server::local_http_server(std::string root) : root_(std::move(root))
{
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 8) != 0 || ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

local_http_server::~local_http_server()
{
    stop_ = true;
    acceptor_.join();
    for (std::thread& t : workers_)
        t.join();
    ::close(listen_fd_);
}

std::string local_http_server::url(const std::string& name) const
{
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + name;
}

std::vector<std::string> local_http_server::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::vector<std::string> local_http_server::received() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

void local_http_server::set_icy_title(const std::string& title)
{
    std::lock_guard<std::mutex> lock(mutex_);
    icy_title_ = title;
}

namespace {

constexpr size_t icy_interval = 4096;

// After every icy_interval bytes of audio: one length byte (in units of 16)
// and the metadata text padded with zeros to that length.
std::string with_icy_metadata(const std::string& audio, const std::string& title)
{
    std::string meta = "StreamTitle='" + title + "';";
    meta.resize((meta.size() + 15) / 16 * 16, '\0');
    std::string out;
    for (size_t at = 0; at < audio.size(); at += icy_interval) {
        out += audio.substr(at, icy_interval);
        if (at + icy_interval <= audio.size())
            out += char(meta.size() / 16) + meta;
    }
    return out;
}

}  // namespace

void local_http_server::accept_loop()
{
    while (!stop_) {
        pollfd p{listen_fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0)
            workers_.emplace_back([this, fd] { serve(fd); });
    }
}

void local_http_server::hold(int fd)
{
    // Until the client leaves (readable with nothing to read) or the test ends.
    char buffer[256];
    while (!stop_) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0 && ::read(fd, buffer, sizeof buffer) <= 0)
            return;
    }
}

bool local_http_server::send_all(int fd, const std::string& data)
{
    for (size_t sent = 0; sent < data.size();) {
        if (stop_)
            return false;
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += size_t(n);
    }
    return true;
}

void local_http_server::send_endless(int fd, const std::string& body)
{
    // A tenth of a second at a time, held to the pace from the first byte.
    const auto start = std::chrono::steady_clock::now();
    size_t sent = 0;
    for (size_t at = 0; !stop_ && !body.empty();) {
        const size_t chunk = std::max<size_t>(endless_rate_ / 10, 1);
        std::string piece;
        while (piece.size() < chunk) {
            const size_t n = std::min(chunk - piece.size(), body.size() - at);
            piece.append(body, at, n);
            at = (at + n) % body.size();
        }
        if (!send_all(fd, piece))
            return;
        sent += piece.size();
        const auto due = start + std::chrono::microseconds(sent * 1'000'000 / endless_rate_);
        std::this_thread::sleep_until(due);
    }
}

namespace {

// The path of "GET /path HTTP/1.x" at the start of a request, or empty for
// anything else: a request cut short (a client that left before sending it
// whole), another method, or a path that climbs out of the served directory.
std::string request_path(const std::string& request)
{
    const size_t line_end = request.find("\r\n");
    if (line_end == std::string::npos || request.rfind("GET /", 0) != 0)
        return {};
    const std::string line = request.substr(0, line_end);
    const size_t path_end = line.find(' ', 4);
    if (path_end == std::string::npos || line.compare(path_end, 6, " HTTP/") != 0)
        return {};
    std::string path = line.substr(4, path_end - 4);
    if (path.find("..") != std::string::npos)
        return {};
    return path;
}

// The file's bytes, or false when it is not a regular file that can be read.
bool read_regular_file(const std::string& path, std::string& body)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    std::ifstream in(path, std::ios::binary);
    body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return bool(in) || in.eof();
}

}  // namespace

void local_http_server::serve(int fd)
{
    // A client that stops reading must not hold the test up for ever.
    const timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        pollfd p{fd, POLLIN, 0};
        if (stop_ || ::poll(&p, 1, 2000) <= 0)
            break;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        request.append(buffer, size_t(n));
    }
    std::string path = request_path(request);
    std::string icy_title;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.push_back(request);
        if (!path.empty())
            requests_.push_back(path);
        icy_title = icy_title_;
    }
    if (path.empty()) {
        send_all(fd, "HTTP/1.0 400 Bad Request\r\n\r\n");
        ::close(fd);
        return;
    }
    if (path == "/silent") {
        hold(fd);
        ::close(fd);
        return;
    }
    std::string behaviour;
    for (const char* prefix : {"/endless", "/stall"}) {
        if (path.rfind(std::string(prefix) + "/", 0) == 0) {
            behaviour = prefix;
            path.erase(0, behaviour.size());
        }
    }
    std::string body;
    if (!read_regular_file(root_ + path, body) || body.empty()) {
        send_all(fd, "HTTP/1.0 404 Not Found\r\n\r\n");
        ::close(fd);
        return;
    }
    std::string head = "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n";
    if (!icy_title.empty() && request.find("Icy-MetaData: 1") != std::string::npos) {
        head += "icy-metaint: " + std::to_string(icy_interval) + "\r\n";
        body = with_icy_metadata(body, icy_title);
    }
    if (behaviour.empty()) {
        send_all(fd, head + "\r\n" + body);
    } else if (behaviour == "/endless") {
        if (send_all(fd, head + "\r\n"))
            send_endless(fd, body);
    } else if (send_all(fd, head + "\r\n" + body.substr(0, body.size() / 2))) {
        hold(fd);
    }
    ::close(fd);
}
