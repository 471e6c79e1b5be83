// Translation of the module's C++ exceptions into Python's, and path arguments.
#include "python/pythonErrors.h"

#include <cstdio>

namespace features {

namespace py = pybind11;

void registerErrorTranslators() {
    py::register_exception_translator([](std::exception_ptr raised) {
        try {
            if (raised) std::rethrow_exception(raised);
        } catch (const FileError& error) {
            PyErr_SetString(PyExc_OSError, error.what());
        } catch (const OutOfMemory& error) {
            PyErr_SetString(PyExc_MemoryError, error.what());
        }
    });
}

void raiseAs(const std::string& name) {
    const std::string prefix = name + ": ";
    try {
        throw;
    } catch (const FileError& error) {
        throw FileError(prefix + error.what());
    } catch (const OutOfMemory& error) {
        throw OutOfMemory(prefix + error.what());
    } catch (const CError& error) {
        throw py::value_error(prefix + error.message);
    } catch (const py::value_error& error) {
        throw py::value_error(prefix + error.what());
    } catch (const py::type_error& error) {
        throw py::type_error(prefix + error.what());
    }
}

bool fileOpens(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    std::fclose(file);
    return true;
}

std::string pathArgument(const py::handle& path) {
    py::object text = py::module_::import("os").attr("fspath")(path);
    if (!py::isinstance<py::str>(text)) throw py::type_error("paths must be str or os.PathLike giving str");
    return text.cast<std::string>();
}

}  // namespace features
