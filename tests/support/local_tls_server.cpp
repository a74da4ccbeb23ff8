// A station served over TLS on 127.0.0.1.
#include "support/local_tls_server.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <stdexcept>
#include <thread>

#include "support/files.hpp"

namespace {

// Python's threading HTTP server behind TLS, answering like a station: no
// length, the body until the connection closes. A player opens a station's
// stream and, while it holds that, a second connection for its title, so a
// server of one connection at a time (openssl s_server) would keep the
// second waiting. Handshakes a client refuses are dropped quietly.
constexpr const char* server_script = R"(
import http.server, os, ssl, sys
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    def do_GET(self):
        path = os.path.basename(self.path)
        if not os.path.isfile(path):
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.end_headers()
        with open(path, "rb") as f:
            self.wfile.write(f.read())
    def log_message(self, *args):
        pass
class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    def handle_error(self, request, address):
        pass
server = Server(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
server.socket = context.wrap_socket(server.socket, server_side=True)
print("ACCEPT 127.0.0.1:%d" % server.server_address[1], flush=True)
server.serve_forever()
)";

}  // namespace

std::string make_test_certificate(const std::string& dir, const std::string& name, const std::string& san)
{
    const std::string cert = dir + "/" + name + ".pem";
    const std::string key = dir + "/" + name + ".key";
    // An EC key: made in milliseconds where RSA takes a noticeable time.
    const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                                " -subj /CN=tessaly-test -addext " + shell_quote("subjectAltName=" + san) +
                                " -keyout " + shell_quote(key) + " -out " + shell_quote(cert) + " 2>/dev/null";
    if (run_command(command) != 0)
        throw std::runtime_error("openssl could not make a certificate");
    return cert;
}

local_tls_server::local_tls_server(const std::string& root, const std::string& certificate, const std::string& key)
{
    // Port 0: the system chooses; the server prints "ACCEPT 127.0.0.1:PORT".
    const std::string log = "/tmp/tessaly-https-server." + std::to_string(::getpid()) + "." +
                            std::to_string(reinterpret_cast<uintptr_t>(this)) + ".log";
    pid_ = ::fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null_fd = ::open("/dev/null", O_RDWR);
        if (out < 0 || null_fd < 0 || ::chdir(root.c_str()) != 0)
            ::_exit(126);
        ::dup2(null_fd, 0);
        ::dup2(out, 1);
        ::dup2(null_fd, 2);
        ::execlp("python3", "python3", "-c", server_script, certificate.c_str(), key.c_str(),
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        const std::string text = read_text(log);
        const size_t at = text.find("ACCEPT 127.0.0.1:");
        if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
            port_ = std::stoi(text.substr(at + 17));
            std::remove(log.c_str());
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    throw std::runtime_error("the HTTPS server did not start");
}

local_tls_server::~local_tls_server()
{
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

std::string local_tls_server::url(const std::string& name) const
{
    return "https://127.0.0.1:" + std::to_string(port_) + "/" + name;
}
