#pragma once
// Serves the files of one directory over HTTP on 127.0.0.1 like a radio
// station does: "200 OK", no length, the body until the connection closes.
// A path may ask for a station that misbehaves:
//   /silent           accepts the connection, reads the request, never answers
//   /endless/NAME     the file's body over and over, paced at `endless_rate`
//                     bytes per second, until the client leaves
//   /stall/NAME       the first half of the file, then nothing, the
//                     connection held open
// A held connection is let go when the client closes it or the server ends.
// Nothing a client sends makes the server throw: a request it cannot read
// gets "400 Bad Request", a path that names no regular file "404 Not Found".
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class local_http_server {
public:
    explicit local_http_server(std::string root);
    ~local_http_server();
    local_http_server(const local_http_server&) = delete;
    local_http_server& operator=(const local_http_server&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& name) const;
    // Answers clients that ask for ICY metadata (as FFmpeg does) with this
    // "StreamTitle" interleaved into the body, as Shoutcast-style stations do.
    void set_icy_title(const std::string& title);
    // The paths of the requests served so far, in order.
    std::vector<std::string> requests() const;
    // Everything each connection sent before its request ended (or the
    // client left), in order, parsable or not: a request that could not be
    // read was answered "400 Bad Request" and has no path above.
    std::vector<std::string> received() const;
    // Pace of the /endless/ stations, in bytes per second.
    void set_endless_rate(size_t bytes_per_second) { endless_rate_ = bytes_per_second; }

private:
    void accept_loop();
    void serve(int fd);
    void hold(int fd);
    void send_endless(int fd, const std::string& body);
    bool send_all(int fd, const std::string& data);

    std::string root_;
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::vector<std::string> received_;
    std::string icy_title_;
    std::atomic<size_t> endless_rate_{32000};
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};
