#pragma once
// A loopback HTTPS server for the fetch tests, with certificates made at test time: a test CA
// and a leaf for the weather service's host name, so the client's real TLS checks pass only
// through the test CA. Each connection gets one raw response chosen by the test, then closes.
//
// The test programs link libcrypto but not libssl; libssl is in the process already (the HTTP
// client uses it) and its few server calls are looked up at run time.

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "unit/base/request_log.h"

namespace tls_test {

// A key and a certificate, freed with the object.
struct Identity {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    Identity() = default;
    Identity(Identity&& o) noexcept : key(o.key), cert(o.cert) { o.key = nullptr; o.cert = nullptr; }
    Identity(Identity const&) = delete;
    ~Identity() {
        EVP_PKEY_free(key);
        X509_free(cert);
    }
};

inline void add_ext(X509* cert, X509* issuer, int nid, char const* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) throw std::runtime_error("certificate extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// Issues a certificate for `cn`; self-signed when `issuer` is null.
inline Identity issue(char const* cn, Identity const* issuer, bool ca, char const* san, long serial) {
    Identity id;
    id.key = EVP_EC_gen("P-256");
    id.cert = X509_new();
    if (!id.key || !id.cert) throw std::runtime_error("key generation");
    X509_set_version(id.cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(id.cert), serial);
    X509_gmtime_adj(X509_getm_notBefore(id.cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(id.cert), 86400);
    X509_set_pubkey(id.cert, id.key);
    X509_NAME* name = X509_get_subject_name(id.cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<unsigned char const*>(cn), -1, -1, 0);
    X509* issuer_cert = issuer ? issuer->cert : id.cert;
    X509_set_issuer_name(id.cert, X509_get_subject_name(issuer_cert));
    add_ext(id.cert, issuer_cert, NID_basic_constraints, ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
    add_ext(id.cert, issuer_cert, NID_key_usage, ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
    add_ext(id.cert, issuer_cert, NID_subject_key_identifier, "hash");
    if (!ca) add_ext(id.cert, issuer_cert, NID_ext_key_usage, "serverAuth");
    if (san) add_ext(id.cert, issuer_cert, NID_subject_alt_name, san);
    if (!X509_sign(id.cert, issuer ? issuer->key : id.key, EVP_sha256())) throw std::runtime_error("signing");
    return id;
}

inline void write_pem(X509* cert, std::filesystem::path const& file) {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + file.string());
    PEM_write_X509(f, cert);
    std::fclose(f);
}

// The server's libssl calls, found at run time.
struct Ssl {
    decltype(&::TLS_server_method) server_method;
    decltype(&::SSL_CTX_new) ctx_new;
    decltype(&::SSL_CTX_free) ctx_free;
    decltype(&::SSL_CTX_use_certificate) use_certificate;
    decltype(&::SSL_CTX_use_PrivateKey) use_private_key;
    decltype(&::SSL_new) ssl_new;
    decltype(&::SSL_free) ssl_free;
    decltype(&::SSL_set_fd) set_fd;
    decltype(&::SSL_accept) accept;
    decltype(&::SSL_read) read;
    decltype(&::SSL_write) write;
    decltype(&::SSL_shutdown) shutdown;

    static Ssl const& get() {
        static Ssl const ssl = [] {
            void* lib = ::dlopen("libssl.so.3", RTLD_NOW | RTLD_GLOBAL);
            if (!lib) throw std::runtime_error("libssl.so.3 not found");
            auto sym = [&](char const* name) {
                void* p = ::dlsym(lib, name);
                if (!p) throw std::runtime_error(std::string("libssl lacks ") + name);
                return p;
            };
            Ssl s;
            s.server_method = reinterpret_cast<decltype(s.server_method)>(sym("TLS_server_method"));
            s.ctx_new = reinterpret_cast<decltype(s.ctx_new)>(sym("SSL_CTX_new"));
            s.ctx_free = reinterpret_cast<decltype(s.ctx_free)>(sym("SSL_CTX_free"));
            s.use_certificate = reinterpret_cast<decltype(s.use_certificate)>(sym("SSL_CTX_use_certificate"));
            s.use_private_key = reinterpret_cast<decltype(s.use_private_key)>(sym("SSL_CTX_use_PrivateKey"));
            s.ssl_new = reinterpret_cast<decltype(s.ssl_new)>(sym("SSL_new"));
            s.ssl_free = reinterpret_cast<decltype(s.ssl_free)>(sym("SSL_free"));
            s.set_fd = reinterpret_cast<decltype(s.set_fd)>(sym("SSL_set_fd"));
            s.accept = reinterpret_cast<decltype(s.accept)>(sym("SSL_accept"));
            s.read = reinterpret_cast<decltype(s.read)>(sym("SSL_read"));
            s.write = reinterpret_cast<decltype(s.write)>(sym("SSL_write"));
            s.shutdown = reinterpret_cast<decltype(s.shutdown)>(sym("SSL_shutdown"));
            return s;
        }();
        return ssl;
    }
};

// The test CA (written to ca.pem in `dir`) and the leaf it signed for `host`.
struct Certificates {
    Identity ca;
    Identity leaf;
    std::filesystem::path ca_file;

    Certificates(std::filesystem::path const& dir, char const* host)
        : ca(issue("Finwhirl Test CA", nullptr, true, nullptr, 1)),
          leaf(issue(host, &ca, false, (std::string("DNS:") + host).c_str(), 2)),
          ca_file(dir / "ca.pem") {
        write_pem(ca.cert, ca_file);
    }
};

// Listens on 127.0.0.1 at a free port. In Mode::Tls each connection is served one response:
// `respond` gets the request head and returns the raw bytes to send. Mode::AcceptThenClose
// closes every connection at once, before any TLS.
class Server : public http_test::RequestLog {
public:
    enum class Mode { Tls, AcceptThenClose };
    using Respond = std::function<std::string(std::string const& head)>;

    Server(Certificates const& certs, Mode mode, Respond respond) : m_mode(mode), m_respond(std::move(respond)) {
        auto const& ssl = Ssl::get();
        m_ctx = ssl.ctx_new(ssl.server_method());
        if (!m_ctx || ssl.use_certificate(m_ctx, certs.leaf.cert) != 1 || ssl.use_private_key(m_ctx, certs.leaf.key) != 1)
            throw std::runtime_error("server TLS set-up");
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_listen, 16) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("listen");
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~Server() {
        ::shutdown(m_listen, SHUT_RDWR);  // wakes the blocked accept
        m_thread.join();
        ::close(m_listen);
        Ssl::get().ctx_free(m_ctx);
    }
    Server(Server const&) = delete;
    Server& operator=(Server const&) = delete;

    int port() const { return m_port; }

private:
    void serve() {
        auto const& ssl = Ssl::get();
        for (;;) {
            int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            connected();
            if (m_mode == Mode::AcceptThenClose) {
                ::close(fd);
                continue;
            }
            SSL* s = ssl.ssl_new(m_ctx);
            ssl.set_fd(s, fd);
            if (ssl.accept(s) == 1) {
                std::string head;
                char buf[4096];
                while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
                    int n = ssl.read(s, buf, sizeof buf);
                    if (n <= 0) break;
                    head.append(buf, static_cast<std::size_t>(n));
                }
                add_head(head);
                std::string const out = m_respond(head);
                std::size_t done = 0;
                while (done < out.size()) {
                    int n = ssl.write(s, out.data() + done, static_cast<int>(out.size() - done));
                    if (n <= 0) break;
                    done += static_cast<std::size_t>(n);
                }
                ssl.shutdown(s);
            }
            ssl.ssl_free(s);
            ::close(fd);
        }
    }

    Mode m_mode;
    Respond m_respond;
    SSL_CTX* m_ctx = nullptr;
    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;  // last: joined before the members it uses go
};

// A loopback port nothing listens on (bound once, then released).
inline int closed_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

}  // namespace tls_test
