#pragma once
// The handlers' failure convention in one place: a step that fails marks the
// handler and counts as skipped, later steps still run, and the handler's
// fixed checkpoints ask whether anything failed and answer for it (error
// page, alert). This replaces a try/catch around each step.
//
//   FailureState state;
//   state.Step([&] { rs.Open(sql, connection); });
//   state.Step([&] { rs.Update(); });
//   if (state.Failed()) { ShowError(Label("2")); return; }
#include <cstdint>
#include <exception>
#include <string>
#include <utility>

#include "platform/automation/error.h"

namespace tolva {

class FailureState {
public:
    // Runs one step. An error it raises marks the state; the first error's
    // number and description are kept for the checkpoint that answers.
    template <class StepFn>
    bool Step(StepFn&& step) noexcept {
        try {
            std::forward<StepFn>(step)();
            return true;
        } catch (const ComError& error) {
            Mark(error.Number(), error.Description());
        } catch (const std::exception& error) {
            Mark(kErrFail, error.what());
        } catch (...) {
            Mark(kErrFail, "unknown failure");
        }
        return false;
    }

    // A step whose failure the code found itself (a row that is missing, a
    // value out of range) marks the state the same way.
    void Mark(int32_t number, std::string description) {
        if (m_blnFailed) return;
        m_blnFailed = true;
        m_lngNumber = number;
        m_strDescription = std::move(description);
    }

    bool Failed() const { return m_blnFailed; }
    int32_t Number() const { return m_lngNumber; }
    const std::string& Description() const { return m_strDescription; }
    // After a checkpoint that answered and goes on (a later phase of a handler).
    void Clear() {
        m_blnFailed = false;
        m_lngNumber = 0;
        m_strDescription.clear();
    }

private:
    bool m_blnFailed = false;
    int32_t m_lngNumber = 0;
    std::string m_strDescription;
};

}  // namespace tolva
