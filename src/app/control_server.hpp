#pragma once
// The running player's end of control from outside (app/control_socket.hpp):
// a thread that accepts connections of the player's own user, answers
// status requests itself and queues sent words for the console loop, which
// takes them through take() when wake_fd() turns readable.
#include <sys/types.h>
#include <sys/un.h>

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/owned_fd.hpp"

// Words sent from outside, waiting for the console loop; the sender is
// told "ok" on `client` once they have run, and learns that they never ran
// when it is closed without.
struct sent_request {
    owned_fd client;
    std::vector<std::string> words;
};

class control_server {
public:
    // Listens at `path`, replacing a socket there that no player answers
    // on; `status` makes the answer to a status request, on the server's
    // thread.
    control_server(std::string path, std::function<std::string()> status);
    // Stops listening and removes the socket (if it is still this one).
    // Requests not taken are closed unanswered.
    ~control_server();
    control_server(const control_server&) = delete;
    control_server& operator=(const control_server&) = delete;

    bool listening() const { return thread_.joinable(); }
    // Why it does not listen.
    const std::string& failure() const { return failure_; }

    // Readable while a request waits to be taken.
    int wake_fd() const { return wake_.get(); }
    std::optional<sent_request> take();

private:
    bool bind_socket();
    // Removes the socket file at the path when no player answers on it (one
    // that ended abnormally left it); false, with the reason, when anything
    // else is there.
    bool remove_stale_socket(const sockaddr_un& address);
    void serve();
    void answer(owned_fd client);

    std::string path_;
    std::function<std::string()> status_;
    std::string failure_;
    owned_fd socket_;
    owned_fd wake_;  // eventfd: nonzero while `waiting_` holds a request
    owned_fd stop_;  // eventfd: the server's thread ends
    dev_t device_ = 0;
    ino_t inode_ = 0;
    std::mutex mutex_;
    std::deque<sent_request> waiting_;
    std::thread thread_;
};
