#pragma once

#include <stdexcept>
#include <string>

namespace kestro {

// Base of every exception the program raises itself; carries the message text only.
class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace kestro
