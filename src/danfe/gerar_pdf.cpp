/*
 * Runs the monitor's PDF step for the first document of the list. It maps that document to a file
 * name, renders the list with the chosen logo only when the file is not there yet, and writes the
 * outcome as a log line. The shared component's Protocolo is saved first and put back after the
 * attempt.
 */
#include "danfe/gerar_pdf.hpp"

#include <filesystem>

#include "base/texto.hpp"

namespace fs = std::filesystem;

namespace zeb::danfe {

std::string ArquivoPDF(const TNFeDANFEPdf& danfe, const nfe::TNFe& nfe, const std::string& pastaPdf) {
  if (pastaPdf.empty()) return danfe.NomeArquivoPDF(nfe);
  std::string id = nfe.infNFe.Id;
  // The key is the last 44 characters of Id, so a leading "NFe" drops out; a shorter Id is used
  // whole.
  std::string chave = id.size() > 44 ? id.substr(id.size() - 44) : id;
  std::string pasta = pastaPdf;
  if (pasta.back() != '/' && pasta.back() != '\\') pasta += '/';
  return pasta + chave + "-nfe.pdf";
}

std::string EscolherLogo(const std::string& logoDanfe, const std::string& localLogo) {
  const std::string logo = Trim(logoDanfe);
  std::error_code ec;
  // The error_code form turns a failed check into false rather than an exception, so localLogo is
  // used.
  return (!logo.empty() && fs::is_regular_file(logo, ec)) ? logo : localLogo;
}

void GerarPDF(nfe::TNotasFiscais& notas, TNFeDANFEPdf& danfe, Memos& memos, const ParametrosGerarPDF& p) {
  if (notas.Count() == 0) return;
  // Any other origin reports in the contingency memo.
  Memo& memo = (p.origem == "criacao" || p.origem == "dpec") ? memos.mCriacao : memos.mContingencia;
  std::string arquivo;
  // The receipt belongs to this document only: the next one must not print it.
  const std::string protocoloAnterior = danfe.Protocolo;
  try {
    const nfe::TNFe& nfe = notas[0].NFe;
    // The registered receipt stands in for a protocol the document does not have yet; an
    // authorized document shows its own.
    if (danfe.Protocolo.empty() && nfe.Ide.tpEmis == nfe::TTipoEmissao::teDPEC && nfe.procNFe.cStat < 1 &&
        p.buscarReciboDpec)
      danfe.Protocolo = p.buscarReciboDpec();
    // Named before rendering so error lines can show it; it is still empty if the receipt lookup
    // throws.
    arquivo = ArquivoPDF(danfe, nfe, p.pastaPdf);
    std::error_code ec;
    // An existing file is not rendered again and still reports success; only the first document's
    // name is checked.
    if (!fs::exists(arquivo, ec)) {
      danfe.Configuracao.Logo = EscolherLogo(p.logoDanfe, p.localLogo);
      danfe.ImprimirDANFEPDF(notas);
    }
    memo.Adicionar(LinhaLog("OK", "Numord: " + p.numord + ". Arquivo gerado com sucesso: " + arquivo));
  } catch (const std::exception& e) {
    memo.Adicionar(
        LinhaLog("OK", "Numord: " + p.numord + ". Erro ao gerar arquivo : " + arquivo + ". Erro: " + e.what()));
  } catch (...) {
    memo.Adicionar(LinhaLog("OK", "Numord: " + p.numord + ". Erro ao gerar arquivo : " + arquivo + ". Erro: "));
  }
  danfe.Protocolo = protocoloAnterior;
}

}  // namespace zeb::danfe
