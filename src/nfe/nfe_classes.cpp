/*
 * Builds the document model from the settings, derives each document's file name from its Id, and
 * lets the collection own its documents and write one to disk. Each document keeps a pointer back
 * to its collection to read the settings, so the collection must outlive the documents it hands
 * out.
 */
#include "nfe/nfe_classes.hpp"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace zeb::nfe {

// Settings that do not parse fall back to model 55 and version 4.00. For example, an empty
// ModeloDF makes stoi throw, and modelo becomes 55.
TNFe::TNFe(const Configuracoes& cfg) {
  try {
    Ide.modelo = std::stoi(cfg.Geral.ModeloDF);
  } catch (...) {
    Ide.modelo = 55;
  }
  try {
    infNFe.versao = std::stod(cfg.Geral.VersaoDF);
  } catch (...) {
    infNFe.versao = 4.00;
  }
  Ide.tpAmb = cfg.WebServices.Ambiente;
}

// Without an owner, the default-constructed TNFe is used instead of one built from the settings.
NotaFiscal::NotaFiscal(TNotasFiscais* dono) : NFe(dono ? TNFe(dono->Config()) : TNFe()), dono_(dono) {}

const Configuracoes& NotaFiscal::Config() const {
  // A function-local default lets a document without an owner still return a reference to
  // settings.
  static const Configuracoes padrao;
  return dono_ ? dono_->Config() : padrao;
}

// Only the digits of the Id are kept, e.g. an Id "NFe123" gives "123-nfe.xml". An Id with no
// digits throws.
std::string NotaFiscal::NomeArquivo() const {
  std::string digitos;
  for (char c : NFe.infNFe.Id)
    if (c >= '0' && c <= '9') digitos += c;
  if (digitos.empty()) throw std::runtime_error("ID Inválido. Impossível Salvar XML");
  return digitos + "-nfe.xml";
}

TNotasFiscais::TNotasFiscais(const Configuracoes* cfg) : cfg_(cfg) {}

NotaFiscal& TNotasFiscais::Add() {
  // unique_ptr keeps each document at a fixed address while the vector grows, so returned
  // references stay valid.
  itens_.push_back(std::make_unique<NotaFiscal>(this));
  return *itens_.back();
}

void TNotasFiscais::GerarNFe() {
  for (auto& n : itens_) n->GerarXML();
}

std::string TNotasFiscais::GravarXML(size_t indice, const std::string& arquivo, const std::string& pasta) {
  NotaFiscal& n = Items(indice);
  // An explicit file name takes precedence. The Id-derived name is used only when arquivo is
  // empty, so NomeArquivo can throw before anything is written.
  std::filesystem::path destino = arquivo.empty() ? std::filesystem::path(pasta) / n.NomeArquivo() : std::filesystem::path(arquivo);
  if (n.XMLOriginal.empty()) n.GerarXML();
  // Signed XML is written when present, otherwise the unsigned XML.
  const std::string& texto = n.XMLAssinado.empty() ? n.XMLOriginal : n.XMLAssinado;
  if (destino.has_parent_path()) std::filesystem::create_directories(destino.parent_path());
  // Written beside and renamed, so a failure never leaves half a document under the name.
  std::filesystem::path tmp = destino;
  tmp += ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    if (!f) throw std::runtime_error("Não foi possível criar o arquivo " + tmp.string());
    f.write(texto.data(), static_cast<std::streamsize>(texto.size()));
    f.flush();
    if (!f) throw std::runtime_error("Erro ao gravar o arquivo " + tmp.string());
  }
  std::filesystem::rename(tmp, destino);
  // NomeArq records where the document was last written and is also the return value.
  n.NomeArq = destino.string();
  return n.NomeArq;
}

}  // namespace zeb::nfe
