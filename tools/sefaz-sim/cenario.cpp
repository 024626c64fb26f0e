/*
 * Implements the simulator's outage and consultation-limit scenario. Outages live in a text file
 * in the simulator folder that maps authorizer names to 108 or 109; DefinirParalisacao rewrites
 * it, and StatusParalisacao rereads it on each lookup. A request path is tied to an authorizer by
 * the text between the first and last underscore of its first segment after /ws/. Consultations
 * are counted in an SQLite table with one (key, instant) row added per call.
 */
#include "tools/sefaz-sim/cenario.hpp"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "tools/sefaz-sim/sqlite_sim.hpp"

namespace zeb::sim {

namespace fs = std::filesystem;

namespace {

// The authorizer of a path: "SP" of "/ws/NFe_SP_H/NfeAutorizacao", "SVC-AN" of
// "/ws/NFe_SVC-AN_P/...".
std::string AutorizadorDoCaminho(const std::string& caminho) {
  // Example: "/ws/NFe_SVC-AN_P/x" gives the segment "NFe_SVC-AN_P", with underscores at 3 and 10,
  // so the result is "SVC-AN". Paths outside /ws/, or with fewer than two underscores, give an
  // empty string.
  const std::string prefixo = "/ws/";
  if (caminho.compare(0, prefixo.size(), prefixo) != 0) return {};
  std::string secao = caminho.substr(prefixo.size(), caminho.find('/', prefixo.size()) - prefixo.size());
  size_t i = secao.find('_'), f = secao.rfind('_');
  if (i == std::string::npos || f == i) return {};
  return secao.substr(i + 1, f - i - 1);
}

// A missing file gives an empty map. Each line is a name and an optional status: any status but
// 109, including a missing or unreadable one, becomes 108. When a name repeats, the later line
// wins.
std::map<std::string, int> LerParalisacoes(const std::string& pasta) {
  std::map<std::string, int> r;
  std::ifstream in(fs::path(pasta) / kArquivoParalisacao);
  for (std::string linha; std::getline(in, linha);) {
    std::istringstream l(linha);
    std::string aut;
    int cStat = 108;
    if (!(l >> aut)) continue;
    l >> cStat;
    r[aut] = cStat == 109 ? 109 : 108;
  }
  return r;
}

}  // namespace

// Returns the text after the last '/', but only for paths that name an authorizer;
// "/ws/NFe_SP_H/NfeAutorizacao" gives "NfeAutorizacao".
std::string ServicoDoCaminho(const std::string& caminho) {
  if (AutorizadorDoCaminho(caminho).empty()) return {};
  return caminho.substr(caminho.rfind('/') + 1);
}

int StatusParalisacao(const std::string& pasta, const std::string& caminho) {
  const std::string aut = AutorizadorDoCaminho(caminho);
  if (aut.empty()) return 0;
  auto lista = LerParalisacoes(pasta);
  auto it = lista.find(aut);
  return it == lista.end() ? 0 : it->second;
}

// Validation happens before the file is read. Names are limited to letters, digits and '-', so
// each one stays a single whitespace-free token that LerParalisacoes can parse back.
void DefinirParalisacao(const std::string& pasta, const std::string& autorizador, int cStat) {
  if (cStat != 0 && cStat != 108 && cStat != 109)
    throw std::runtime_error("status de paralisação inválido: " + std::to_string(cStat) + " (108 ou 109)");
  if (autorizador.empty()) throw std::runtime_error("autorizador não informado");
  for (char c : autorizador)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-')
      throw std::runtime_error("autorizador inválido: " + autorizador);
  auto lista = LerParalisacoes(pasta);
  if (cStat == 0) lista.erase(autorizador);
  else lista[autorizador] = cStat;
  // Written aside and renamed: the server never reads half a list.
  const fs::path destino = fs::path(pasta) / kArquivoParalisacao, tmp = destino.string() + ".tmp";
  {
    // The stream lives in its own block so it is flushed and closed before the rename.
    std::ofstream out(tmp, std::ios::trunc);
    for (const auto& [aut, st] : lista) out << aut << " " << st << "\n";
    if (!out) throw std::runtime_error("não foi possível gravar " + tmp.string());
  }
  fs::rename(tmp, destino);
}

// The count is taken before this call's row is inserted, and only rows newer than agora minus 3600
// seconds count. With limite 10, the eleventh call within the hour returns true. Every checked
// call inserts a row, even the ones that return true, and rows are never deleted.
bool ConsumoIndevido(sqlite3* db, const std::string& chave, long long agora, int limite) {
  if (limite <= 0 || chave.empty()) return false;
  Exec(db, "CREATE TABLE IF NOT EXISTS consulta_chave(chave TEXT, instante INTEGER);"
           "CREATE INDEX IF NOT EXISTS consulta_chave_chave ON consulta_chave(chave, instante);");
  Sql s(db, "SELECT count(*) FROM consulta_chave WHERE chave = ?1 AND instante > ?2");
  s(1, chave)(2, agora - 3600).Passo();
  const bool excedeu = s.Inteiro(0) >= limite;
  Sql(db, "INSERT INTO consulta_chave(chave, instante) VALUES(?1, ?2)")(1, chave)(2, agora).Passo();
  return excedeu;
}

}  // namespace zeb::sim
