// The viewer: a web server on 127.0.0.1 that shows one recording in the
// browser. It only reads, serves nothing but the page and the data of the
// file it was started with, and answers only requests that carry the token
// of this launch and name the server's own address in their Host header.
#ifndef QXVIEW_VIEWSERVER_H
#define QXVIEW_VIEWSERVER_H

#include <memory>
#include <string>

namespace qxview {

class ViewServer {
public:
    // Opens the recording (throws the library's exception when it cannot)
    // and binds 127.0.0.1:port, a port the system chooses when port is 0.
    // Throws std::runtime_error when the port cannot be bound.
    explicit ViewServer(const std::string& path, int port = 0);
    ~ViewServer();
    ViewServer(const ViewServer&) = delete;
    ViewServer& operator=(const ViewServer&) = delete;

    int port() const;
    // http://127.0.0.1:PORT/?token=TOKEN, the page's address.
    std::string url() const;
    const std::string& token() const;

    // Serves until Stop() is called from another thread; returns at once
    // when Stop came first.
    void Run();
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Opens `url` in the user's browser: $BROWSER when set, else xdg-open, run
// directly (no shell) with the address as its one argument. Returns false
// when there is no browser to start.
bool OpenBrowser(const std::string& url);

}  // namespace qxview

#endif
