/*
 * Wires the engine's web-service objects to its shared transport, document collection and
 * certificate facade, and drives signing, validation, sending and events over the collection. Each
 * public engine operation first pushes the current settings into the certificate facade, so
 * settings changed since the last call take effect.
 */
#include "nfe/motor/motor.hpp"

#include <filesystem>

#include "nfe/xml/validacao.hpp"

namespace zeb::nfe {

// EnvEvento receives Consulta by reference, so Consulta must stay declared before EnvEvento in
// TWebServicesNFe for it to be built first.
TWebServicesNFe::TWebServicesNFe(TMotorNFe& m)
    : StatusServico(m.MotorWS()),
      Consulta(m.MotorWS(), &m.NotasFiscais),
      Enviar(m.MotorWS(), m.NotasFiscais, m.SSL),
      Retorno(m.MotorWS(), m.NotasFiscais),
      EnvEvento(m.MotorWS(), m.NotasFiscais, m.SSL, Consulta),
      Inutilizacao(m.MotorWS(), m.SSL) {}

// Arguments are forwarded unchanged, with the final number before the initial one.
void TWebServicesNFe::Inutiliza(const std::string& CNPJ, const std::string& justificativa, int numeroFinal,
                                int numeroInicial, int serie, int modelo, int ano) {
  Inutilizacao.Inutiliza(CNPJ, justificativa, numeroFinal, numeroInicial, serie, modelo, ano);
}

// Members are built in declaration order; the service set needs the settings, the
// signature and transport facade, the lookup, and the collection, all declared before it.
TMotorNFe::TMotorNFe() : ws_(cfg_, &SSL), NotasFiscais(&cfg_), WebServices(*this) {}

void TMotorNFe::AplicarConfiguracoes() { SSL.AplicarConfiguracoes(cfg_); }

// Documents without XML are generated first. Each document is then signed from XMLOriginal,
// replacing XMLAssinado, and the signature's URI, digest, value and certificate are copied into
// the model.
void TMotorNFe::Assinar() {
  AplicarConfiguracoes();
  for (size_t i = 0; i < NotasFiscais.Count(); ++i) {
    NotaFiscal& n = NotasFiscais[i];
    if (n.XMLOriginal.empty()) n.GerarXML();
    TDadosAssinatura d;
    n.XMLAssinado = AssinarNFe(SSL, n.XMLOriginal, n.NFe.Emit.CNPJCPF, &d);
    n.NFe.Signature = {d.URI, d.DigestValue, d.SignatureValue, d.X509Certificate};
  }
}

void TMotorNFe::Validar(bool exibirErroSchema) {
  AplicarConfiguracoes();
  // The schema file is resolved once from the configured folder and document version and is shared
  // by every document in the loop.
  const std::string pasta = PastaSchemas(cfg_.PathSchemas, "");
  for (size_t i = 0; i < NotasFiscais.Count(); ++i) {
    NotaFiscal& n = NotasFiscais[i];
    if (n.XMLOriginal.empty()) n.GerarXML();
    // Each document's number is passed as its label, and its alerts are collected in its own
    // Alertas.
    ValidarNFe(SSL, n.XMLAssinado, n.XMLOriginal, std::to_string(n.NFe.Ide.nNF), n.Alertas,
               ArquivoSchemaNFe(pasta, cfg_.Geral.VersaoDF), exibirErroSchema);
  }
}

bool TMotorNFe::Enviar(const std::string& lote, bool sincrono) {
  AplicarConfiguracoes();
  WebServices.Enviar.Lote(lote);
  WebServices.Enviar.Sincrono(sincrono);
  bool ok = WebServices.Enviar.Executar();
  // A synchronous send returns its own result, and so does a rejected asynchronous one. Only an
  // accepted asynchronous send passes its receipt to Retorno and returns the result of that poll.
  if (sincrono || !ok) return ok;
  WebServices.Retorno.Recibo(WebServices.Enviar.Recibo());
  return WebServices.Retorno.Executar();
}

bool TMotorNFe::EnviarEvento(int64_t idLote) {
  AplicarConfiguracoes();
  return WebServices.EnvEvento.EnviarEvento(EventoNFe, idLote);
}

}  // namespace zeb::nfe
