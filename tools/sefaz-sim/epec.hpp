#pragma once
// EPEC in the simulator: the national environment (AN) keeps a registry of the EPEC
// events it received, refuses a new one while the issuer has keys registered long ago and
// still without their NF-e (142), and the authorizer accepts an NF-e issued in EPEC form
// (tpEmis 4) only when it matches its registration.
#include <libxml/tree.h>
#include <sqlite3.h>

#include <optional>
#include <string>
#include <vector>

namespace zeb::sim {

void CriarTabelasEpec(sqlite3* db);

struct DecisaoEpec {
  bool loteRejeitado = false;  // the batch itself is refused with cStat/xMotivo
  std::string cStat, xMotivo;  // empty: registered as any other event
  std::vector<std::string> pendentes;  // keys of a 142
};

// The checks before registering an EPEC (infEvento of the request). A second EPEC of a key
// with the same data is left to the duplicate-event check (573). `agora` in seconds;
// `prazoHoras`: how long an EPEC may wait for its NF-e.
DecisaoEpec AvaliarEpec(sqlite3* db, xmlNode* infEvento, long long agora, int prazoHoras);
// Keeps the data of a registered EPEC for the NF-e that will follow.
void RegistrarEpec(sqlite3* db, xmlNode* infEvento, long long agora);

struct RejeicaoNFe {
  std::string cStat, xMotivo;
};
// The check of an NF-e of tpEmis 4 (its infNFe): nullopt when its EPEC is registered with
// the same data.
std::optional<RejeicaoNFe> ConferirNFeEpec(sqlite3* db, xmlNode* infNFe, const std::string& chave);

}  // namespace zeb::sim
