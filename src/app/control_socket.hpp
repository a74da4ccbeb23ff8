#pragma once
// Control from outside: where a running player listens, and what is said on
// a connection. A client writes one request line and reads the answer up to
// the end of the connection:
//
//   "status\n"            the state as "key: value" lines
//   "send WORD...\n"      the words, run by the console as if typed; the
//                         answer "ok\n" comes once the last has run
//
// and a connection from another user than the player's gets "refused\n".
#include <sys/un.h>

#include <string>
#include <vector>

constexpr const char* control_socket_name = "tessaly.sock";
constexpr const char* control_status_request = "status";
constexpr const char* control_send_request = "send ";
constexpr const char* control_done_answer = "ok\n";
constexpr const char* control_refused_answer = "refused\n";

// $XDG_RUNTIME_DIR/tessaly.sock, or tessaly.sock in the working directory
// where XDG_RUNTIME_DIR is unset or empty.
std::string control_socket_path();

// The address of the socket at `path`; false when the path does not fit one.
bool control_socket_address(const std::string& path, sockaddr_un& out);

// Writes all of `text` to the connection; false when the other end has gone
// (which never raises SIGPIPE).
bool send_all(int fd, const std::string& text);

// The words of a text as the console reads typed ones: split at white
// space, so no word carries a line end into a request.
std::vector<std::string> split_words(const std::string& text);
