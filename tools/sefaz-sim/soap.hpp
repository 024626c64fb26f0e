#pragma once
// The six NF-e 4.00 services of the simulator: SOAP 1.2 in and out, schema and
// signature checks, and what was authorized kept in a SQLite file.
#include <sqlite3.h>

#include <libxml/xmlschemas.h>

#include <map>
#include <mutex>
#include <string>

#include "tools/sefaz-sim/servidor.hpp"

namespace zeb::sim {

std::string FaultSoap(const std::string& texto);

class ServicosSimulados {
 public:
  explicit ServicosSimulados(const Opcoes& o);
  ~ServicosSimulados();

  struct Resposta {
    int status = 200;
    std::string corpo;
    Falha falha = Falha::nenhuma;  // a transport fault programmed for the request's key
  };
  Resposta Tratar(const std::string& caminho, const std::string& corpo);

 private:
  // Errors of schema validation; empty when valid.
  std::string Validar(xmlDoc* mensagem, const std::string& arquivoXsd);
  void Contar(const std::string& chave, const std::string& servico);
  long long ProximoNumero(const std::string& nome);

  // The answer programmed for a key and service (--programar); empty: the usual one.
  std::string Programado(const std::string& chave, const std::string& servico);

  // paralisado: 108 or 109 when the authorizer is out of service.
  std::string StatusServico(xmlNode* msg, const std::string& erroSchema, int paralisado);
  std::string ConsultaProtocolo(xmlNode* msg, const std::string& erroSchema, const std::string& programado);
  std::string Autorizacao(xmlDoc* doc, xmlNode* msg, const std::string& erroSchema);
  std::string RetAutorizacao(xmlNode* msg, const std::string& erroSchema);
  std::string Evento(xmlDoc* doc, xmlNode* msg, const std::string& erroSchema, const std::string& programado);
  std::string Inutilizacao(xmlDoc* doc, xmlNode* msg, const std::string& erroSchema, const std::string& programado);

  // protNFe of one document of a batch (also stores it when authorized or denied).
  std::string ProcessarNFe(xmlDoc* doc, xmlNode* nfe, const std::string& tpAmbLote);

  const Opcoes& o_;
  std::mutex mutex_;  // the database (schema checks and signatures run outside it)
  sqlite3* db_ = nullptr;
  std::map<std::string, xmlSchemaPtr> schemas_;
};

}  // namespace zeb::sim
