#include "database/consultas_chave.hpp"

#include <soci/soci.h>

#include <algorithm>
#include <ctime>
#include <vector>

#include "base/log.hpp"
#include "database/comando.hpp"
#include "database/valores.hpp"

namespace zeb::bd {
namespace {

using std::chrono::hours;

std::string TextoConsulta(const std::string& chave) { return "Consulta da situação na SEFAZ. Chave: " + chave; }
std::string TextoBloqueio(const std::string& chave) {
  return "SEFAZ recusou a consulta por consumo indevido (656). Chave: " + chave;
}

// The database keeps local clock times.
std::tm Local(Instante t) {
  std::time_t s = std::chrono::system_clock::to_time_t(t);
  std::tm r{};
  localtime_r(&s, &r);
  return r;
}
Instante DeLocal(std::tm t) {
  t.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

// The database dates the other history rows with its own clock (getdate()): these rows are
// dated by it too, so they sort among them whatever zone each machine runs in (a monitor in
// UTC and a database in Brasília put them three hours ahead, and the stuck-entry recovery,
// which waits for a quiet history, waited those hours too). Our instants, injected clocks
// included, are moved by the difference; whole minutes, the exchange's own time is noise.
std::chrono::seconds DesvioDoBanco(Banco& bd) {
  using namespace std::chrono;
  const auto l = PrimeiraLinha(bd, bd.Sql().AgoraDoServidor());
  const auto d = l ? l->Data("agora") : std::nullopt;
  if (!d) return seconds(0);
  return round<minutes>(DeLocal(*d) - system_clock::now());
}

struct Registros {
  std::vector<Instante> consultas;
  std::vector<Instante> bloqueios;
};

// The key's consultations and 656 answers of the hour before `agora`.
Registros Ler(Banco& bd, const std::string& numord, const std::string& chave, Instante agora,
              std::chrono::seconds desvio) {
  if (!ValorNumerico(numord)) throw std::runtime_error(MensagemValorInvalido("numord", numord));
  Registros r;
  const std::string c = TextoConsulta(chave), b = TextoBloqueio(chave);
  for (const auto& l :
       TodasLinhas(bd, bd.Sql().HistoricoDesde(numord),
                   {{"_texto1", c}, {"_texto2", b}, ParametroDataHora(bd.Sql(), Local(agora - hours(1) + desvio))})) {
    auto d = l.Data("dataprocessamento");
    if (!d) continue;
    (l.Texto("historico") == c ? r.consultas : r.bloqueios).push_back(DeLocal(*d) - desvio);
  }
  return r;
}

PermissaoConsulta Avaliar(const Registros& r, Instante agora) {
  PermissaoConsulta p;
  p.naUltimaHora = static_cast<int>(r.consultas.size());
  p.proxima = agora;
  if (!r.bloqueios.empty()) {
    p.consumoIndevido = true;
    p.proxima = *std::max_element(r.bloqueios.begin(), r.bloqueios.end()) + hours(1);
  }
  if (!r.consultas.empty()) {
    const Instante ultima = *std::max_element(r.consultas.begin(), r.consultas.end());
    p.proxima = std::max(p.proxima, ultima + EsperaAposConsultas(p.naUltimaHora));
    if (p.naUltimaHora >= kConsultasPorHora) {
      // The oldest of the hour must leave it first.
      std::vector<Instante> c = r.consultas;
      std::sort(c.begin(), c.end());
      p.proxima = std::max(p.proxima, c[c.size() - kConsultasPorHora] + hours(1));
    }
  }
  p.permitida = p.proxima <= agora;
  return p;
}

void Registrar(Banco& bd, const std::string& usuario, const std::string& numord, const std::string& texto,
               Instante quando, std::chrono::seconds desvio) {
  Executar(bd, bd.Sql().InserirHistoricoEm(),
           {ParametroDataHora(bd.Sql(), Local(quando + desvio)), {"_numOrd", numord}, {"_descricao", texto},
            {"_usuario", usuario}});
}

PermissaoConsulta Recusada(Instante agora) {
  PermissaoConsulta p;
  p.permitida = false;
  p.proxima = agora;
  return p;
}

}  // namespace

std::chrono::minutes EsperaAposConsultas(int consultasNaHora) {
  return std::chrono::minutes(consultasNaHora <= 0 ? 0 : std::min(consultasNaHora, kConsultasPorHora - 1) + 1);
}

PermissaoConsulta VerificarConsultaChave(Banco& bd, const std::string& arqLog, const std::string& numord,
                                         const std::string& chave, Instante agora) {
  try {
    return Avaliar(Ler(bd, numord, chave, agora, DesvioDoBanco(bd)), agora);
  } catch (const std::exception& e) {
    AnexarArquivoLog(arqLog, "Erro ao verificar as consultas da chave " + chave + ". Erro: " + MensagemErro(e));
    return Recusada(agora);
  }
}

PermissaoConsulta ReservarConsultaChave(Banco& bd, const std::string& arqLog, const std::string& usuario,
                                        const std::string& numord, const std::string& tiponfe,
                                        const std::string& chave, Instante agora) {
  try {
    if (!ValorNumerico(numord)) throw std::runtime_error(MensagemValorInvalido("numord", numord));
    // Declared before the transaction: the writers' turn goes back once it has ended.
    FimDeEscrita fim(bd);
    soci::transaction t(bd.Sessao());
    // A second instance waits here until this one has recorded its consultation.
    Executar(bd, bd.Sql().TravarFilaNFe(numord, tiponfe));
    const auto desvio = DesvioDoBanco(bd);
    PermissaoConsulta p = Avaliar(Ler(bd, numord, chave, agora, desvio), agora);
    if (p.permitida) Registrar(bd, usuario, numord, TextoConsulta(chave), agora, desvio);
    t.commit();
    return p;
  } catch (const std::exception& e) {
    AnexarArquivoLog(arqLog, "Erro ao registrar a consulta da chave " + chave + ". Erro: " + MensagemErro(e));
    return Recusada(agora);
  }
}

void RegistrarConsumoIndevido(Banco& bd, const std::string& arqLog, const std::string& usuario,
                              const std::string& numord, const std::string& chave, Instante agora) {
  try {
    if (!ValorNumerico(numord)) throw std::runtime_error(MensagemValorInvalido("numord", numord));
    Registrar(bd, usuario, numord, TextoBloqueio(chave), agora, DesvioDoBanco(bd));
  } catch (const std::exception& e) {
    AnexarArquivoLog(arqLog, "Erro ao registrar o consumo indevido da chave " + chave + ". Erro: " + MensagemErro(e));
  }
}

std::string MensagemConsultaAdiada(const std::string& chave, const PermissaoConsulta& p) {
  std::tm t = Local(p.proxima);
  std::string m = "Consulta da chave " + chave + " adiada até " + DataHoraTexto(t) + ": ";
  if (p.consumoIndevido) return m + "a SEFAZ respondeu consumo indevido (656) na última hora.";
  return m + std::to_string(p.naUltimaHora) + " consulta(s) na última hora (no máximo " +
         std::to_string(kConsultasPorHora) +
         " por hora; acima disso a SEFAZ bloqueia o emitente por consumo indevido, 656).";
}

}  // namespace zeb::bd
