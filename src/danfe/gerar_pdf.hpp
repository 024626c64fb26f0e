#pragma once
// The monitor's PDF step: renders the DANFE of the document held by the engine once per
// access key and reports in the creation or contingency memo. Never raises.
#include <functional>
#include <string>

#include "base/log.hpp"
#include "danfe/danfe_pdf.hpp"
#include "nfe/xml/notas_fiscais.hpp"

namespace zeb::danfe {

struct ParametrosGerarPDF {
  std::string numord;
  std::string pastaPdf;   // localPdf
  std::string origem;     // "criacao", "dpec" or "contingencia"
  std::string logoDanfe;  // logo of the last document built or mailed; may be empty
  std::string localLogo;  // configured logo
  // The stored DPEC/EPEC receipt of numord ("0" when none); called only for an EPEC
  // document that has neither a protocol text nor a protocol of its own.
  std::function<std::string()> buscarReciboDpec;
};

// Name of the PDF GerarPDF looks for: PDF folder + key + "-nfe.pdf"; with an empty folder,
// the file the component writes (under the executable's folder).
std::string ArquivoPDF(const TNFeDANFEPdf& danfe, const nfe::TNFe& nfe, const std::string& pastaPdf);

// The logo of a rendering: the document's own logo when set and the file exists, otherwise
// the configured one.
std::string EscolherLogo(const std::string& logoDanfe, const std::string& localLogo);

void GerarPDF(nfe::TNotasFiscais& notas, TNFeDANFEPdf& danfe, Memos& memos, const ParametrosGerarPDF& p);

}  // namespace zeb::danfe
