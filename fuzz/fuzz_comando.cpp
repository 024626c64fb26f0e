// The command parser on any text: a parse error is an exception, never a crash.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "command/nfe_cmd.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
  zeb::cmd::TNFeCmd cmd;
  try {
    cmd.SetComando(std::string(reinterpret_cast<const char*>(dados), tamanho));
    for (size_t i = 0; i <= cmd.ListaParams().size(); ++i) (void)cmd.Params(i);
  } catch (const std::runtime_error&) {
  }
  return 0;
}
