// The NF-e reader on any text: bad XML is an exception, never a crash.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "nfe/xml/xml_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
  zeb::nfe::TNFe nfe;
  zeb::nfe::TNFeXmlReader leitor(&nfe);
  try {
    leitor.LerXml(std::string(reinterpret_cast<const char*>(dados), tamanho));
  } catch (const std::exception&) {
  }
  return 0;
}
