#include "viewer/ViewServer.h"

#include <spawn.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <thread>
#include <vector>

#include <httplib.h>

#include "viewer/PageAssets.h"
#include "viewer/Token.h"
#include "viewer/ViewData.h"

extern char** environ;

namespace qxview {

namespace {

const char* const kLoopback = "127.0.0.1";

// What every answer carries: nothing is cached (the token is in the
// address), nothing is sniffed, no address leaves the page as a referrer.
httplib::Headers CommonHeaders() {
    return {{"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}, {"Referrer-Policy", "no-referrer"}};
}

void Refuse(httplib::Response& res, int status, const std::string& message) {
    res.status = status;
    res.set_content(message + "\n", "text/plain; charset=utf-8");
}

Params QueryParams(const httplib::Request& req) {
    Params p;
    for (const auto& kv : req.params) p.emplace(kv.first, kv.second);
    return p;
}

}  // namespace

struct ViewServer::Impl {
    ViewData data;
    httplib::Server http;
    std::string token;
    std::string nonce;
    std::string page;
    int port = 0;
    // Stop may come before Run has started listening, from another thread.
    std::atomic<bool> stopped{false}, inRun{false};

    explicit Impl(const std::string& path) : data(path), token(RandomHex(16)), nonce(RandomHex(16)) {}

    // Refuses what is not for this server: a Host other than its own
    // address (a rebound name would carry its own), a missing or wrong
    // token, and anything but reading.
    httplib::Server::HandlerResponse Guard(const httplib::Request& req, httplib::Response& res) {
        const std::string host = req.get_header_value("Host");
        if (host != std::string(kLoopback) + ":" + std::to_string(port)) {
            Refuse(res, 403, "forbidden: this server answers requests for " + std::string(kLoopback) + ":" +
                                 std::to_string(port) + " only");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (req.get_param_value_count("token") != 1 || !SameSecret(req.get_param_value("token"), token)) {
            Refuse(res, 403, "forbidden: the address lacks this launch's token");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (req.method != "GET" && req.method != "HEAD") {
            res.set_header("Allow", "GET, HEAD");
            Refuse(res, 405, "method not allowed: the viewer only reads");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    }

    void Routes() {
        // Address reuse for a quick restart, but not port sharing (the HTTP
        // library's default on Linux), under which a second server on the
        // same port would take a share of this one's connections. No
        // coalescing of small writes (accepted sockets inherit it): an
        // answer's last segment would otherwise wait for the browser's
        // delayed acknowledgement of the one before, some 40 ms.
        http.set_tcp_nodelay(true);
        http.set_socket_options([](socket_t sock) {
            const int yes = 1;
            setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
            setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        });
        http.set_default_headers(CommonHeaders());
        http.set_pre_routing_handler(
            [this](const httplib::Request& req, httplib::Response& res) { return Guard(req, res); });
        http.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
            try {
                std::rethrow_exception(ep);
            } catch (const BadRequest& e) {
                Refuse(res, 400, std::string("bad request: ") + e.what());
            } catch (const DataReaderLibException& e) {
                // A channel or range the file cannot give is the request's
                // fault; anything else (a damaged file) the server's.
                const bool asked = e.status == qxInvalidIndex || e.status == qxCANIsNotSupported;
                Refuse(res, asked ? 400 : 500, "status " + std::to_string(int(e.status)) + ": " + e.what());
            } catch (const std::exception& e) {
                Refuse(res, 500, e.what());
            } catch (...) {
                Refuse(res, 500, "unknown failure");
            }
        });
        http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
            if (res.body.empty()) Refuse(res, res.status, res.status == 404 ? "not found" : "refused");
        });

        http.Get("/", [this](const httplib::Request&, httplib::Response& res) {
            // The page's own scripts and styles carry this launch's nonce;
            // nothing else may run, load or connect anywhere but here.
            res.set_header("Content-Security-Policy",
                           "default-src 'none'; script-src 'nonce-" + nonce + "'; style-src 'nonce-" + nonce +
                               "'; connect-src 'self'; img-src 'self' data:; base-uri 'none'; form-action 'none'");
            res.set_content(page, "text/html; charset=utf-8");
        });
        const auto json = [](httplib::Response& res, const std::string& body) {
            res.set_content(body, "application/json");
        };
        http.Get("/api/info", [this, json](const httplib::Request&, httplib::Response& res) { json(res, data.InfoJson()); });
        http.Get("/api/channels",
                 [this, json](const httplib::Request&, httplib::Response& res) { json(res, data.ChannelsJson()); });
        http.Get("/api/events",
                 [this, json](const httplib::Request&, httplib::Response& res) { json(res, data.EventsJson()); });
        http.Get("/api/periods",
                 [this, json](const httplib::Request&, httplib::Response& res) { json(res, data.PeriodsJson()); });
        const auto binary = [](httplib::Response& res, BinaryBody body) {
            for (const auto& h : body.headers) res.set_header(h.first.c_str(), h.second);
            res.set_content(std::move(body.bytes), "application/octet-stream");
        };
        http.Get("/api/envelope", [this, binary](const httplib::Request& req, httplib::Response& res) {
            binary(res, data.Envelope(QueryParams(req)));
        });
        http.Get("/api/envelopes", [this, binary](const httplib::Request& req, httplib::Response& res) {
            binary(res, data.Envelopes(QueryParams(req)));
        });
        http.Get("/api/samples", [this, binary](const httplib::Request& req, httplib::Response& res) {
            binary(res, data.Samples(QueryParams(req)));
        });
    }
};

ViewServer::ViewServer(const std::string& path, int port) : impl_(new Impl(path)) {
    if (port < 0 || port > 65535) throw std::runtime_error("port " + std::to_string(port) + " is outside 0 to 65535");
    impl_->page = PageHtml();
    for (std::string::size_type at; (at = impl_->page.find("__QX_NONCE__")) != std::string::npos;)
        impl_->page.replace(at, 12, impl_->nonce);
    // The listings travel with the page, so that its first requests are
    // already for data. Inside a script element no "<" may appear: in JSON
    // it stands only in strings, where \u003c means the same.
    const ViewData& d = impl_->data;
    std::string listings = "{\"info\":" + d.InfoJson() + ",\"channels\":" + d.ChannelsJson() +
                           ",\"events\":" + d.EventsJson() + ",\"periods\":" + d.PeriodsJson() + "}";
    for (std::string::size_type at = 0; (at = listings.find('<', at)) != std::string::npos;)
        listings.replace(at, 1, "\\u003c");
    const std::string marker = "__QX_LISTINGS__";
    impl_->page.replace(impl_->page.find(marker), marker.size(), listings);
    impl_->Routes();
    if (port == 0) {
        impl_->port = impl_->http.bind_to_any_port(kLoopback);
        if (impl_->port <= 0) throw std::runtime_error("cannot bind a port on 127.0.0.1");
    } else {
        if (!impl_->http.bind_to_port(kLoopback, port))
            throw std::runtime_error("cannot bind 127.0.0.1:" + std::to_string(port));
        impl_->port = port;
    }
}

ViewServer::~ViewServer() { Stop(); }

int ViewServer::port() const { return impl_->port; }

std::string ViewServer::url() const {
    return "http://" + std::string(kLoopback) + ":" + std::to_string(impl_->port) + "/?token=" + impl_->token;
}

const std::string& ViewServer::token() const { return impl_->token; }

void ViewServer::Run() {
    impl_->inRun = true;
    if (!impl_->stopped) impl_->http.listen_after_bind();
    impl_->inRun = false;
}

void ViewServer::Stop() {
    impl_->stopped = true;
    // The HTTP server's stop only reaches a server that listens: wait until
    // a Run that has begun listens (or has given up).
    while (impl_->inRun && !impl_->http.is_running()) std::this_thread::yield();
    impl_->http.stop();
}

bool OpenBrowser(const std::string& url) {
    std::string program;
    if (const char* b = std::getenv("BROWSER"); b && *b) {
        // $BROWSER may list several programs; the first is taken, as a
        // program name and never as shell text.
        program = b;
        program = program.substr(0, program.find(':'));
    } else {
        const char* display = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        if (!(display && *display) && !(wayland && *wayland)) return false;
        program = "xdg-open";
    }
    if (program.empty()) return false;
    std::vector<char> prog(program.begin(), program.end()), arg(url.begin(), url.end());
    prog.push_back('\0');
    arg.push_back('\0');
    char* argv[] = {prog.data(), arg.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, prog.data(), nullptr, nullptr, argv, environ) != 0) return false;
    // The browser may outlive the viewer; its exit is collected aside.
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return true;
}

}  // namespace qxview
