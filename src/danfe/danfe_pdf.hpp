#pragma once
// The DANFE component: renders NF-e documents to PDF on A4, portrait or landscape.
#include <string>
#include <vector>

#include "danfe/configuracao_danfe.hpp"
#include "nfe/xml/notas_fiscais.hpp"

namespace zeb::danfe {

// What the protocol box and the state marks show for one document.
struct EstadoDANFE {
  std::string legendaProtocolo;  // empty: the protocol box is hidden
  std::string valorProtocolo;
  std::string textoStatus;       // shown in place of the hidden protocol box
  std::vector<std::string> marcas;  // large marks across the page body
  std::vector<std::string> contingencia;  // lines at the head of the additional information
};

// protocolo: the component's protocol text (an EPEC receipt, say), which takes the place
// of the document's own protocol when not empty.
EstadoDANFE AvaliarEstado(const nfe::TNFe& nfe, bool cancelada, const std::string& protocolo);

class TNFeDANFEPdf {
 public:
  ConfiguracaoDANFE Configuracao;
  std::string Protocolo;     // protocol text shown in the protocol box (EPEC receipt)
  bool NFeCancelada = false; // prints the document as cancelled
  std::string Usuario;       // after the print time in the footer
  // Folder of relative file names and of the default "pdf" folder; empty means the
  // folder of the running executable.
  std::string PastaBase;

  // Renders every document to PathPDF + key + "-nfe.pdf" and returns the files written.
  std::vector<std::string> ImprimirDANFEPDF(nfe::TNotasFiscais& notas);
  // Renders one document to `arquivo`. Raises std::runtime_error with the messages
  // "Erro ao gerar PDF. Arquivo não informado" and "Erro ao gerar PDF. Diretório: ... não
  // pode ser criado"; a missing folder is created.
  void ImprimirDANFEPDF(const nfe::TNFe& nfe, const std::string& arquivo);
  // Renders to memory (the PDF bytes); returns the page count in *paginas.
  std::string GerarPDFEmMemoria(const nfe::TNFe& nfe, int* paginas = nullptr);

  // Full name of the PDF of a document: PathPDF (or PastaBase/pdf) + key + "-nfe.pdf".
  std::string NomeArquivoPDF(const nfe::TNFe& nfe) const;
  // Folder the component writes into.
  std::string PastaPDF() const;
  // Problems that did not stop the rendering (an unreadable logo, say), one per line.
  std::vector<std::string> Avisos;
};

}  // namespace zeb::danfe
