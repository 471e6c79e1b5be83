// Translation of the module's C++ exceptions into Python's, and path arguments.
#include "python/pythonErrors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace features {

namespace py = pybind11;

namespace {

// Bytes that are not UTF-8 (a file name's) as \xNN, so that no message is lost in decoding.
py::str readableText(const std::string& bytes) {
    PyObject* text = PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "backslashreplace");
    if (text == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(text);
}

void setError(PyObject* type, const char* message) {
    try {
        PyErr_SetObject(type, readableText(message).ptr());
    } catch (py::error_already_set& error) {
        error.restore();  // the decoding's own error stands
    }
}

}  // namespace

void registerErrorTranslators() {
    py::register_exception_translator([](std::exception_ptr raised) {
        try {
            if (raised) std::rethrow_exception(raised);
        } catch (const FileError& error) {
            setError(PyExc_OSError, error.what());
        } catch (const OutOfMemory& error) {
            setError(PyExc_MemoryError, error.what());
        }
    });
}

void raiseAs(const std::string& name) {
    const std::string prefix = name + ": ";
    try {
        throw;
    } catch (const FileError& error) {
        throw FileError(messageText(prefix + error.what()));
    } catch (const OutOfMemory& error) {
        throw OutOfMemory(messageText(prefix + error.what()));
    } catch (const CError& error) {
        throw py::value_error(messageText(prefix + error.message));
    } catch (const py::value_error& error) {
        throw py::value_error(messageText(prefix + error.what()));
    } catch (const py::type_error& error) {
        throw py::type_error(messageText(prefix + error.what()));
    } catch (const py::error_already_set& error) {
        // numpy's arrays and Python's objects that could not be made.
        if (error.matches(PyExc_MemoryError)) throw OutOfMemory(prefix + "out of memory");
        throw;
    }
}

bool fileOpens(const std::string& path) {
    // Without waiting for a writer, as opening a named pipe would.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    close(fd);
    return true;
}

std::string pathArgument(const py::handle& path) {
    // The bytes the system takes, as os.fsencode gives them: names that are not UTF-8 too.
    py::module_ os = py::module_::import("os");
    py::object text = os.attr("fspath")(path);
    if (!py::isinstance<py::str>(text) && !py::isinstance<py::bytes>(text))
        throw py::type_error("paths must be str, bytes or os.PathLike");
    const std::string bytes = os.attr("fsencode")(text).cast<py::bytes>();
    // A NUL would end the name early and name another file.
    if (bytes.find('\0') != std::string::npos) throw py::value_error("a path holds a NUL byte");
    return bytes;
}

py::str systemText(const std::string& bytes) {
    PyObject* text = PyUnicode_DecodeFSDefaultAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size()));
    if (text == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(text);
}

std::string messageText(const std::string& bytes) {
    return readableText(bytes).attr("encode")("utf-8").cast<py::bytes>();
}

}  // namespace features
