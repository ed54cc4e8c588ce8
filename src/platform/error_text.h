#pragma once

// The system's text for an error number, safe to call from any thread
// (std::strerror may share one buffer between threads).

#include <string>

namespace stelvoran {

std::string ErrorText(int errorNumber);

}
