/*
 * Keeps the EPEC registry in an SQLite table keyed by access key, holding eight fields read from
 * the event that are later compared with the same eight read from the NF-e. AvaliarEpec decides
 * before registration, RegistrarEpec stores afterwards, and ConferirNFeEpec compares an NF-e of
 * tpEmis 4 with the stored row. Both readers drop the time-zone offset from dhEmi and take the
 * recipient document from whichever of CNPJ, CPF or idEstrangeiro is present, so matching data
 * compares equal through the defaulted operator==.
 */
#include "tools/sefaz-sim/epec.hpp"

#include "nfe/sefaz/webservice.hpp"
#include "tools/sefaz-sim/sqlite_sim.hpp"

namespace zeb::sim {

using nfe::FilhoLocal;
using nfe::TextoFilho;

namespace {

// What an EPEC declares and its NF-e must repeat.
struct Dados {
  // Field order matters: Registrado fills the struct by position from its SELECT columns, and both
  // readers list their values in the same order.
  std::string tpNF, dhEmi, IE, UFDest, docDest, vNF, vICMS, vST;
  bool operator==(const Dados&) const = default;
};

// Uses the first of CNPJ, CPF and idEstrangeiro that has text or is present as an element; an
// empty idEstrangeiro gives the same "" as none at all.
std::string Documento(xmlNode* n) {
  for (const char* c : {"CNPJ", "CPF", "idEstrangeiro"}) {
    std::string v = TextoFilho(n, c);
    if (!v.empty() || FilhoLocal(n, c)) return v;
  }
  return {};
}

// The date and time of day as written, without the offset.
std::string SemFuso(const std::string& dh) { return dh.substr(0, 19); }

// In the event, tpNF, dhEmi and IE sit directly under detEvento, while UF, the document and the
// three totals sit under detEvento/dest.
Dados DoEvento(xmlNode* inf) {
  xmlNode* det = FilhoLocal(inf, "detEvento");
  xmlNode* dest = FilhoLocal(det, "dest");
  return {TextoFilho(det, "tpNF"), SemFuso(TextoFilho(det, "dhEmi")), TextoFilho(det, "IE"),
          TextoFilho(dest, "UF"),  Documento(dest),                    TextoFilho(dest, "vNF"),
          TextoFilho(dest, "vICMS"), TextoFilho(dest, "vST")};
}

// In the NF-e the same values come from different places: IE from emit, UF from dest/enderDest,
// and the totals from total/ICMSTot.
Dados DaNFe(xmlNode* inf) {
  xmlNode* ide = FilhoLocal(inf, "ide");
  xmlNode* dest = FilhoLocal(inf, "dest");
  xmlNode* tot = FilhoLocal(FilhoLocal(inf, "total"), "ICMSTot");
  return {TextoFilho(ide, "tpNF"),
          SemFuso(TextoFilho(ide, "dhEmi")),
          TextoFilho(FilhoLocal(inf, "emit"), "IE"),
          TextoFilho(FilhoLocal(dest, "enderDest"), "UF"),
          Documento(dest),
          TextoFilho(tot, "vNF"),
          TextoFilho(tot, "vICMS"),
          TextoFilho(tot, "vST")};
}

// Returns nullopt when the key has no row; otherwise it returns the stored fields in Dados order.
std::optional<Dados> Registrado(sqlite3* db, const std::string& chave) {
  Sql s(db, "SELECT tpnf, dhemi, ie, ufdest, docdest, vnf, vicms, vst FROM epec WHERE chave = ?1");
  if (!s(1, chave).Passo()) return std::nullopt;
  return Dados{s.Texto(0), s.Texto(1), s.Texto(2), s.Texto(3), s.Texto(4), s.Texto(5), s.Texto(6), s.Texto(7)};
}

}  // namespace

// The primary key keeps one row per access key; the index on (cnpj, registro) serves the
// pending-EPEC query in AvaliarEpec.
void CriarTabelasEpec(sqlite3* db) {
  Exec(db,
       "CREATE TABLE IF NOT EXISTS epec(chave TEXT PRIMARY KEY, cnpj TEXT, registro INTEGER, tpnf TEXT, dhemi TEXT,"
       " ie TEXT, ufdest TEXT, docdest TEXT, vnf TEXT, vicms TEXT, vst TEXT);"
       "CREATE INDEX IF NOT EXISTS epec_cnpj ON epec(cnpj, registro);");
}

// Checks run in order: key shape, then an earlier registration of the same key, then other pending
// EPECs of the issuer. The key must have 44 characters, with '4' at index 34, the tpEmis position.
DecisaoEpec AvaliarEpec(sqlite3* db, xmlNode* inf, long long agora, int prazoHoras) {
  DecisaoEpec d;
  const std::string chave = TextoFilho(inf, "chNFe");
  if (chave.size() != 44 || chave[34] != '4') {
    d.cStat = "999";
    d.xMotivo = "Rejeição: Erro não catalogado (tipo de emissão da chave de acesso difere de 4 - EPEC)";
    return d;
  }
  // If the key is already registered, differing data rejects the whole batch, while identical data
  // leaves the decision empty so the duplicate-event check handles it.
  if (auto anterior = Registrado(db, chave)) {
    if (!(*anterior == DoEvento(inf))) {
      d.loteRejeitado = true;
      d.cStat = "999";
      d.xMotivo = "Rejeição: Chave de acesso ja existe no cadastro de EPEC com outros dados";
    }
    return d;  // the same data again: a duplicate event
  }
  // Pending means other keys with the same 14 characters from offset 6 of the key, registered at
  // or before agora minus prazoHoras hours, and with no row in the nfe table. With prazo 168 and
  // agora 1000000, registro must be at most 395200. At most 50 are listed, oldest first.
  Sql s(db,
        "SELECT chave FROM epec WHERE cnpj = ?1 AND chave <> ?2 AND registro <= ?3 AND chave NOT IN "
        "(SELECT chave FROM nfe) ORDER BY registro LIMIT 50");
  s(1, chave.substr(6, 14))(2, chave)(3, agora - 3600LL * prazoHoras);
  while (s.Passo()) d.pendentes.push_back(s.Texto(0));
  if (!d.pendentes.empty()) {
    d.cStat = "142";
    d.xMotivo = "Rejeição: Existe EPEC emitido há mais de " + std::to_string(prazoHoras) +
                " horas sem a emissão da NF-e correspondente";
  }
  return d;
}

// INSERT OR REPLACE overwrites a previous row for the key and resets its registro time to agora.
void RegistrarEpec(sqlite3* db, xmlNode* inf, long long agora) {
  const std::string chave = TextoFilho(inf, "chNFe");
  const Dados e = DoEvento(inf);
  Sql(db,
      "INSERT OR REPLACE INTO epec(chave, cnpj, registro, tpnf, dhemi, ie, ufdest, docdest, vnf, vicms, vst) "
      "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)")(1, chave)(2, chave.substr(6, 14))(3, agora)(4, e.tpNF)(
      5, e.dhEmi)(6, e.IE)(7, e.UFDest)(8, e.docDest)(9, e.vNF)(10, e.vICMS)(11, e.vST)
      .Passo();
}

// A missing registration and differing data both give 467, told apart only by xMotivo.
std::optional<RejeicaoNFe> ConferirNFeEpec(sqlite3* db, xmlNode* infNFe, const std::string& chave) {
  auto epec = Registrado(db, chave);
  if (!epec) return RejeicaoNFe{"467", "Rejeição: Dados da NF-e divergentes do EPEC (EPEC não registrado)"};
  if (!(*epec == DaNFe(infNFe))) return RejeicaoNFe{"467", "Rejeição: Dados da NF-e divergentes do EPEC"};
  return std::nullopt;
}

}  // namespace zeb::sim
