#pragma once
// A command that Reelmate declines before anything runs, because running it
// would lose or garble a file.

#include "platform/UserError.h"

namespace convert {

class CommandRefused : public platform::UserError {
public:
    using platform::UserError::UserError;
};

}  // namespace convert
