#pragma once
// Reader of NF-e XML (NFe, nfeProc, procNFe) into the document model; accepts what
// other issuers' software writes: namespace prefixes, white space between elements,
// decimals with more or fewer places, groups this system never writes.
#include <stdexcept>
#include <string>

#include "nfe/modelo/nfe_classes.hpp"

namespace zeb::nfe {

struct ErroXmlReader : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class TNFeXmlReader {
 public:
  explicit TNFeXmlReader(TNFe* nfe) : nfe_(nfe) {}
  // Raises ErroXmlReader with the reader's message, ErroXml when the text is not
  // well-formed.
  bool LerXml(const std::string& xml);

 private:
  TNFe* nfe_;
};

}  // namespace zeb::nfe
