/*
 * Holds ComError's out-of-line destructor and the helpers that throw it with fixed numbers.
 */
#include "platform/automation/error.h"

namespace tolva {

ComError::~ComError() = default;

void RaiseTypeMismatch(const std::string& what) { throw ComError(kErrTypeMismatch, what); }

void RaiseOverflow(const std::string& what) { throw ComError(kErrOverflow, what); }

}  // namespace tolva
