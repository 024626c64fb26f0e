#pragma once
// The engine's documents with their XML texts: serialized, loaded, saved.
#include <memory>
#include <string>
#include <vector>

#include "nfe/modelo/configuracoes.hpp"
#include "nfe/modelo/nfe_classes.hpp"

namespace zeb::nfe {

class TNotasFiscais;

// One document with its XML texts.
class NotaFiscal {
 public:
  explicit NotaFiscal(TNotasFiscais* dono);

  TNFe NFe;
  std::string XMLOriginal;  // text of the last serialization or load
  std::string XMLAssinado;  // signed text; empty until signed
  std::string NomeArq;      // file it was loaded from or saved to
  std::string Alertas;      // alerts of the last serialization, one per line

  // Serializes the document ; fills XMLOriginal and Alertas.
  // XMLAssinado keeps the text when it already holds a signature, else it is emptied.
  // A signed document that was read and not changed since keeps the bytes it was read
  // from: the signature covers them, not their re-serialization.
  std::string GerarXML();
  // Keeps the texts and reads the document from them.
  bool LerXML(const std::string& texto);
  // Digits of Id + "-nfe.xml"; raises "ID Inválido. Impossível Salvar XML" when Id is empty.
  std::string NomeArquivo() const;

  const Configuracoes& Config() const;

 private:
  TNotasFiscais* dono_;
  std::string assinadoLido_;  // the signed text as read
  std::string geradoDoLido_;  // the writer's text of the document just read

};

class TNotasFiscais {
 public:
  // The engine's settings (not owned; must outlive the collection). Null: defaults.
  explicit TNotasFiscais(const Configuracoes* cfg = nullptr);

  void Clear() { itens_.clear(); }
  NotaFiscal& Add();
  NotaFiscal& operator[](size_t i) { return *itens_.at(i); }
  NotaFiscal& Items(size_t i) { return *itens_.at(i); }
  size_t Count() const { return itens_.size(); }

  // Serializes every document.
  void GerarNFe();
  // Loads one or more NF-e (NFe, nfeProc, procNFe) from a file or a text; with
  // `gerar` every added document is serialized again at once.
  bool LoadFromFile(const std::string& arquivo, bool gerar = false);
  bool LoadFromString(const std::string& texto, bool gerar = false);
  // Writes the document's XML (signed if signed) to `arquivo`, or under its standard
  // name in `pasta` when `arquivo` is empty; returns the path written.
  std::string GravarXML(size_t indice, const std::string& arquivo, const std::string& pasta = "");

  const Configuracoes& Config() const { return cfg_ ? *cfg_ : padrao_; }
  void DefinirConfiguracoes(const Configuracoes* cfg) { cfg_ = cfg; }

 private:
  const Configuracoes* cfg_;
  Configuracoes padrao_;
  std::vector<std::unique_ptr<NotaFiscal>> itens_;
};

}  // namespace zeb::nfe
