// The readers of SEFAZ answers on any text (the first byte picks the reader): what an
// authorizer or a man in the middle sends never crashes the monitor.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "nfe/sefaz/consulta.hpp"
#include "nfe/sefaz/envio.hpp"
#include "nfe/sefaz/evento.hpp"
#include "nfe/sefaz/inutilizacao.hpp"
#include "nfe/sefaz/status.hpp"

using namespace zeb::nfe;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
  if (tamanho == 0) return 0;
  const std::string xml(reinterpret_cast<const char*>(dados) + 1, tamanho - 1);
  try {
    switch (dados[0] % 7) {
      case 0: TRetConsReciDFe().LerXml(xml); break;
      case 1: TRetEnvNFe().LerXml(xml); break;
      case 2: TRetConsSitNFe().LerXml(xml); break;
      case 3: TRetEventoNFe().LerXml(xml); break;
      case 4: TRetInutNFe().LerXml(xml); break;
      case 5: TRetConsStatServ().LerXml(xml); break;
      default: (void)DecodificarRetorno(xml); break;
    }
  } catch (const std::exception&) {
  }
  return 0;
}
