// The Python exceptions the module raises, as C++ exceptions that may be thrown without the GIL.
#pragma once

#include <pybind11/pybind11.h>

#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "imagelib/image.h"

namespace features {

// Translated to OSError (a file that cannot be opened, read or written).
struct FileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Translated to MemoryError with the command's words.
struct OutOfMemory : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// pybind11::value_error gives ValueError.

void registerErrorTranslators();

// Runs work with the GIL released. The image library's CError becomes ValueError (the command
// prints the same message); running out of memory becomes MemoryError "out of memory while <task>".
template <class Work>
void withoutGil(const std::string& task, Work&& work) {
    try {
        pybind11::gil_scoped_release release;
        work();
    } catch (const CError& error) {
        throw pybind11::value_error(error.message);
    } catch (const std::bad_alloc&) {
        throw OutOfMemory("out of memory while " + task);
    }
}

// Re-raises the exception being handled with the name of the function the user called before its
// message ("detect: ..."), so that no message names an internal function. Only inside a catch.
[[noreturn]] void raiseAs(const std::string& name);

// function, raising its errors under name (raiseAs): what module.def binds.
template <class Result, class... Args>
auto named(const char* name, Result (*function)(Args...)) {
    return [name, function](Args... args) -> Result {
        try {
            return function(std::forward<Args>(args)...);
        } catch (...) {
            raiseAs(name);
        }
    };
}

// Whether a file can be opened for reading: tells OSError from ValueError for a file refused.
bool fileOpens(const std::string& path);
// A file or folder name of the system as Python shows it (os.fsdecode: bytes that are not UTF-8
// kept as surrogates), and as text for a message (those bytes as \xNN).
pybind11::str systemText(const std::string& bytes);
std::string messageText(const std::string& bytes);

// A path argument: str or os.PathLike.
std::string pathArgument(const pybind11::handle& path);

}  // namespace features
