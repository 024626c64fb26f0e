#pragma once
// Failures of the NF-e engine. A SEFAZ rejection is no exception: it is a status code.
#include <stdexcept>
#include <string>

namespace zeb::nfe {

struct EDFeException : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// A communication time-out; the command layer tells it from a rejection.
struct EDFeExceptionTimeOut : EDFeException {
  using EDFeException::EDFeException;
};
// An answer that could not be read: nothing is known of what the authorizer did, so the
// command layer treats it as a communication failure, not as a rejection.
struct EDFeExceptionRespostaInvalida : EDFeException {
  using EDFeException::EDFeException;
};
struct ENFeException : EDFeException {
  using EDFeException::EDFeException;
};

}  // namespace zeb::nfe
