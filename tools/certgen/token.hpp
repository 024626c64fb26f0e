#pragma once
// A3-like test tokens: SoftHSM2 tokens made at run time in a folder of their own, holding
// a certificate of certgen and its key, as a company's USB token would. Used by the
// tests, the benchmark and the demo; never by the monitor itself.
#include <string>

#include "tools/certgen/certgen.hpp"

namespace zeb::certgen {

// Writes `pasta`/softhsm2.conf (tokens in `pasta`/tokens) and returns its path. SoftHSM
// reads the file named by SOFTHSM2_CONF when a process first uses it, so set that
// variable to this path before the process touches any PKCS#11 module.
std::string PrepararSoftHsm(const std::string& pasta);

struct TokenTeste {
  std::string rotulo;
  std::string serie;  // the token's serial number
  std::string pin;    // random
  std::string pasta;  // its folder inside the SoftHSM token folder
};

// Initializes a free token of the SoftHSM named by SOFTHSM2_CONF and stores `c` (key
// and certificate, CKA_ID 01) in it. `pss` false limits the key to PKCS#1 v1.5
// signatures, as some vendors' tokens do. Throws std::runtime_error.
TokenTeste CriarToken(const std::string& rotulo, const Certificado& c, bool pss = true);

// Pulls the token out: its folder goes, as when the USB token is removed.
void RemoverToken(const TokenTeste& t);

}  // namespace zeb::certgen
