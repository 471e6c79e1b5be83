// A unit of an evaluation (a sequence, a pair) and its problems: a step whose failure is the
// unit's, not the whole run's, and the units that failed under some source.
#pragma once

#include <cstddef>
#include <exception>
#include <new>
#include <string>
#include <vector>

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

// Which of `units` units failed under any of `sourceCount` sources (run s * units + u is unit u
// under source s), with "LABEL: problem" for each, `label(u)` naming the unit and the first failing
// source's problem given. Such a unit is left out under every source, so that all sources are
// compared on the same pairs.
template <class Run, class Label>
std::vector<bool> failedUnits(const std::vector<Run>& runs, std::size_t units, std::size_t sourceCount, Label label,
                              std::vector<std::string>& problems) {
    std::vector<bool> failed(units, false);
    for (std::size_t u = 0; u < units; ++u) {
        for (std::size_t s = 0; s < sourceCount && !failed[u]; ++s) {
            const Run& run = runs[s * units + u];
            if (run.problem.empty()) continue;
            failed[u] = true;
            problems.push_back(label(u) + ": " + run.problem);
        }
    }
    return failed;
}

}  // namespace features
