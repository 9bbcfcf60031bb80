// The viewer's server in the Python package: rec.view() starts the server of
// qxread view on a thread of its own and stops it when asked, when the object
// goes away or when the interpreter exits.
#include <pybind11/pybind11.h>

#include <memory>
#include <string>
#include <thread>

#include "QXDataReader.h"
#include "viewer/ViewServer.h"

namespace py = pybind11;

namespace {

// Owns one server and the thread that runs it. The joinable state of thread_ is the only record of
// whether the server counts as running.
class PyViewServer {
public:
    PyViewServer(const std::string& path, int port) {
        try {
            // The guard sits inside the try block, so unwinding takes the interpreter lock back
            // before the handler below touches Python objects.
            py::gil_scoped_release release;
            server_ = std::make_unique<qxview::ViewServer>(path, port);
        } catch (const DataReaderLibException& e) {
            py::object make = py::module_::import("qxdatareader._errors").attr("make_error");
            py::object exc = make(int(e.status), std::string(e.what()), path);
            PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exc.ptr())), exc.ptr());
            throw py::error_already_set();
        }
        // The thread gets the bare address; server_ stays the owner and must outlive the thread,
        // which the join in Stop() ensures.
        qxview::ViewServer* s = server_.get();
        thread_ = std::thread([s] { s->Run(); });
    }
    ~PyViewServer() { Stop(); }
    PyViewServer(const PyViewServer&) = delete;
    PyViewServer& operator=(const PyViewServer&) = delete;

    std::string Url() const { return server_->url(); }
    int Port() const { return server_->port(); }
    // Stays true until Stop() has joined the thread, even if Run() returned earlier.
    bool Running() const { return thread_.joinable(); }
    void Stop() {
        if (!thread_.joinable()) return;
        // The join may block, so other Python threads get the interpreter lock meanwhile. A second
        // call returns above without releasing it.
        py::gil_scoped_release release;
        server_->Stop();
        thread_.join();
    }

private:
    std::unique_ptr<qxview::ViewServer> server_;
    std::thread thread_;
};

}  // namespace

void RegisterViewer(py::module_& m) {
    py::class_<PyViewServer>(m, "ViewServer")
        .def(py::init<const std::string&, int>(), py::arg("path"), py::arg("port") = 0)
        .def_property_readonly("url", &PyViewServer::Url)
        .def_property_readonly("port", &PyViewServer::Port)
        .def_property_readonly("running", &PyViewServer::Running)
        .def("stop", &PyViewServer::Stop);
    m.def("open_browser", &qxview::OpenBrowser, py::arg("url"),
          "Opens the address in the user's browser ($BROWSER or xdg-open, no shell); False when there is none.");
}
