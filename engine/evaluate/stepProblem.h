// One step of an evaluation whose failure is the unit's problem, not the whole run's.
#pragma once

#include <exception>
#include <new>
#include <string>

#include "imagelib/image.h"

namespace features {

// Runs `step`, turning what it throws into the problem it names. Running out of memory is not
// the unit's problem: it ends the whole run, whatever the thread count, so it goes on.
template <class Step>
void guarded(std::string& problem, Step step) {
    try {
        step();
    } catch (const CError& error) {
        problem = error.message;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        problem = error.what();
    }
}

}  // namespace features
