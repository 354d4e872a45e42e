/*
 * Closes a message with a full stop; the unsigned comparison sorts bytes above 127 after it.
 */
#include "platform/ErrorText.h"

namespace platform {

std::string WithFullStop(std::string message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') message += '.';
    return message;
}

}  // namespace platform
