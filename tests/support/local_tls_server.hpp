#pragma once
// An HTTPS server on 127.0.0.1 for the station tests: Python's HTTP server
// answering "GET /NAME" with the file NAME of one directory, under a
// certificate the test made with the openssl tool. The system's certificate
// store is never touched: the player is pointed at the test's own authority
// instead.
#include <string>
#include <sys/types.h>

// A self-signed certificate and its key (`name`.pem, `name`.key in `dir`)
// for the subject alternative name `san` ("IP:127.0.0.1", "DNS:x.example").
// Being self-signed, the certificate is also the authority a client may
// trust it by. Returns the certificate's path.
std::string make_test_certificate(const std::string& dir, const std::string& name, const std::string& san);

class local_tls_server {
public:
    // Serves `root` with the certificate and key of make_test_certificate.
    local_tls_server(const std::string& root, const std::string& certificate, const std::string& key);
    ~local_tls_server();
    local_tls_server(const local_tls_server&) = delete;
    local_tls_server& operator=(const local_tls_server&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& name) const;

private:
    pid_t pid_ = -1;
    int port_ = 0;
};
