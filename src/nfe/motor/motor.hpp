#pragma once
// TMotorNFe: the engine the dispatcher drives. It owns the settings, the document
// collection, the certificate/signature facade, the event batch and one object of each
// web service, all living as long as the engine. Every HTTP exchange of the engine goes
// through one transport, whose lock keeps two exchanges from overlapping.
#include <cstdint>
#include <string>

#include "nfe/modelo/configuracoes.hpp"
#include "nfe/sefaz/consulta.hpp"
#include "nfe/sefaz/envio.hpp"
#include "nfe/sefaz/evento.hpp"
#include "nfe/sefaz/inutilizacao.hpp"
#include "nfe/xml/notas_fiscais.hpp"
#include "nfe/assinatura/ssl.hpp"
#include "nfe/sefaz/status.hpp"
#include "nfe/sefaz/webservice.hpp"

namespace zeb::nfe {

class TMotorNFe;

// The engine's web-service set.
class TWebServicesNFe {
 public:
  explicit TWebServicesNFe(TMotorNFe& motor);

  TNFeStatusServico StatusServico;
  TNFeConsulta Consulta;
  TNFeRecepcao Enviar;
  TNFeRetRecepcao Retorno;
  TNFeEnvEvento EnvEvento;
  TNFeInutilizacao Inutilizacao;

  // Voiding of numbers numeroInicial..numeroFinal of a series (argument order of the
  // dispatcher). Raises on bad input and on any answer other than 102.
  void Inutiliza(const std::string& CNPJ, const std::string& justificativa, int numeroFinal, int numeroInicial,
                 int serie, int modelo, int ano);
};

class TMotorNFe {
  // First: everything below is built on them.
  nfe::Configuracoes cfg_;

 public:
  // Certificate, signature and transport (with the send lock) of this engine.
  TDFeSSL SSL;

 private:
  TMotorWS ws_;

 public:
  TMotorNFe();
  TMotorNFe(const TMotorNFe&) = delete;
  TMotorNFe& operator=(const TMotorNFe&) = delete;

  nfe::Configuracoes& Configuracoes() { return cfg_; }
  const nfe::Configuracoes& Configuracoes() const { return cfg_; }
  // Settings → certificate, signature and transport providers (after every change).
  void AplicarConfiguracoes();

  TMotorWS& MotorWS() { return ws_; }
  TStatusNFe Status() const { return ws_.Status; }

  TNotasFiscais NotasFiscais;
  TEventoNFe EventoNFe;
  TWebServicesNFe WebServices;

  // Signs every document of the collection that is not signed yet.
  void Assinar();
  // Validates every document against nfe_v<versao>.xsd of the schema folder; raises
  // EValidacaoNFe for the first invalid one.
  void Validar(bool exibirErroSchema = true);

  // Sends the collection as batch `lote`; when asynchronous and accepted, polls the
  // receipt. True when some document was authorized.
  bool Enviar(const std::string& lote, bool sincrono);

  // Sends EventoNFe as batch `idLote` (see TNFeEnvEvento::EnviarEvento).
  bool EnviarEvento(int64_t idLote);
};

}  // namespace zeb::nfe
