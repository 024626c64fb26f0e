/*
 * Builds the status snapshot and keeps the last cycle's record on disk. HoraDoEmitente chooses the
 * clock: the process's zone, or the state's table when TZAntigo is set. InicioDoDia and
 * DiaDoEmitente derive the issuer's day from that clock. GravarRegistroCiclo and LerRegistroCiclo
 * pass a RegistroCiclo through an ini file beside the configuration. CalcularSituacao fills the
 * queues and the certificate from optional callbacks, turning any exception into that part's error
 * text. LinhasSituacao and ResumoSituacao then render the snapshot as long or short text.
 */
#include "app/situacao.hpp"

#include <filesystem>

#include "base/ini.hpp"
#include "base/texto.hpp"
#include "configuracao/configuracao.hpp"
#include "database/filiais.hpp"
#include "nfe/modelo/data_hora.hpp"
#include "nfe/xml/xml_writer.hpp"

namespace zeb {
namespace fs = std::filesystem;

namespace {

std::string Formatar(const std::tm& t, const char* formato) {
  // The formats used here yield at most 19 characters, which fits the 32-byte buffer.
  char buf[32];
  std::strftime(buf, sizeof buf, formato, &t);
  return buf;
}

std::string TextoDuracao(long long ms) {
  // Under 10 s the duration stays in milliseconds; from there it is whole seconds, truncated. For
  // example, 9999 gives "9999 ms" and 12750 gives "12 s".
  return ms < 10000 ? std::to_string(ms) + " ms" : std::to_string(ms / 1000) + " s";
}

std::string Erro(const std::exception& e) { return UmaLinha(e.what()); }

}  // namespace

std::tm HoraDoEmitente(const Configuracao& cfg, Instante agora) {
  std::time_t s = std::chrono::system_clock::to_time_t(agora);
  std::tm r{};
  // Without TZAntigo the local zone is used through localtime_r; with it, cfg.ufWs selects the
  // zone from nfe::HoraTabelaUF.
  if (!cfg.tzantigo) {
    localtime_r(&s, &r);
    return r;
  }
  return nfe::HoraTabelaUF(cfg.ufWs, s);
}

std::tm InicioDoDia(const Configuracao& cfg, Instante agora) {
  std::tm t = HoraDoEmitente(cfg, agora);
  // Only the clock fields are cleared, so the date stays that of the issuer's zone and the result
  // is its midnight.
  t.tm_hour = t.tm_min = t.tm_sec = 0;
  return t;
}

std::string DiaDoEmitente(const Configuracao& cfg, Instante agora) {
  return Formatar(HoraDoEmitente(cfg, agora), "%d/%m/%Y");
}

std::string ArquivoSituacao(const std::string& arqIni) {
  const fs::path p(arqIni);
  // For example, "/etc/zeb/Monitor.ini" gives "/etc/zeb/MonitorSituacao.ini", because stem drops
  // the extension.
  return (p.parent_path() / (p.stem().string() + "Situacao.ini")).string();
}

void GravarRegistroCiclo(const std::string& arquivo, const RegistroCiclo& r) {
  // The existing file is loaded, so other keys survive. Each Gravar call edits lines in memory,
  // and the single Salvar at the end writes them all at once.
  ArquivoIni ini(arquivo);
  ini.GravarTexto("Ciclo", "Inicio", r.inicio);
  ini.GravarTexto("Ciclo", "DuracaoMs", std::to_string(r.duracaoMs));
  ini.GravarBooleano("Ciclo", "Concluido", r.concluido);
  ini.GravarTexto("Ciclo", "Erro", UmaLinha(r.erro));
  ini.GravarBooleano("SEFAZ", "Registrada", r.temSefaz);
  ini.GravarInteiro("SEFAZ", "cStat", r.sefazStatus);
  ini.GravarTexto("SEFAZ", "xMotivo", UmaLinha(r.sefazMotivo));
  ini.GravarTexto("SEFAZ", "Servico", r.sefazServico);
  ini.GravarTexto("SEFAZ", "Quando", r.sefazQuando);
  ini.Salvar();
}

std::optional<RegistroCiclo> LerRegistroCiclo(const std::string& arquivo) {
  ArquivoIni ini(arquivo);
  // A file without Ciclo/Inicio counts as no record. Any other missing key takes the same default
  // as RegistroCiclo's own fields.
  if (!ini.Existe() || !ini.TemChave("Ciclo", "Inicio")) return std::nullopt;
  RegistroCiclo r;
  r.inicio = ini.LerTexto("Ciclo", "Inicio");
  r.duracaoMs = ini.LerInteiro("Ciclo", "DuracaoMs", 0);
  r.concluido = ini.LerBooleano("Ciclo", "Concluido", true);
  r.erro = ini.LerTexto("Ciclo", "Erro");
  r.temSefaz = ini.LerBooleano("SEFAZ", "Registrada", false);
  r.sefazStatus = ini.LerInteiro("SEFAZ", "cStat", 0);
  r.sefazMotivo = ini.LerTexto("SEFAZ", "xMotivo");
  r.sefazServico = ini.LerTexto("SEFAZ", "Servico");
  r.sefazQuando = ini.LerTexto("SEFAZ", "Quando");
  return r;
}

Situacao CalcularSituacao(const Configuracao& cfg, const FontesSituacao& fontes, Instante agora) {
  Situacao s;
  s.ciclo = fontes.ciclo;
  if (fontes.contarFilas) {
    try {
      // Counting starts at the issuer's midnight, so the "hoje" figures follow the issuer's day.
      s.filas = fontes.contarFilas(InicioDoDia(cfg, agora));
    } catch (const std::exception& e) {
      s.erroFilas = Erro(e);
    }
  }
  if (fontes.vencimentoCertificado) {
    try {
      const Instante venc = fontes.vencimentoCertificado();
      s.vencimentoCertificado = Formatar(HoraDoEmitente(cfg, venc), "%d/%m/%Y %H:%M:%S");
      // floor rounds toward the past. A certificate expiring in 12 hours gives 0, and one that
      // expired an hour ago gives -1.
      s.diasCertificado = std::chrono::floor<std::chrono::days>(venc - agora).count();
    } catch (const std::exception& e) {
      s.erroCertificado = Erro(e);
    }
  }
  return s;
}

bd::ContagemFilas ContarFilasDaInstancia(bd::Banco& banco, const Configuracao& cfg, const std::tm& inicioDoDia) {
  return bd::ContarFilas(banco, Trim(cfg.filial).empty() ? "" : bd::FormatarListaFiliais(cfg.filial), inicioDoDia);
}

std::string AvisoCertificado(const Situacao& s) {
  // An unknown day count, or more than 30 days, yields no warning; exactly 30 days still warns.
  // For example, d == 1 gives "vence em 1 dia (...)".
  if (!s.diasCertificado || *s.diasCertificado > kDiasAvisoCertificado) return {};
  const long long d = *s.diasCertificado;
  if (d < 0) return "Certificado digital vencido em " + s.vencimentoCertificado + ".";
  if (d == 0) return "Certificado digital vence hoje (" + s.vencimentoCertificado + ").";
  return "Certificado digital vence em " + std::to_string(d) + (d == 1 ? " dia" : " dias") + " (" +
         s.vencimentoCertificado + ").";
}

namespace {

std::string LinhaFila(const char* nome, const bd::ContagemFila& f, const char* concluidas) {
  return std::string(nome) + ": aguardando " + std::to_string(f.aguardando) + ", em andamento " +
         std::to_string(f.emAndamento) + ", falhas hoje " + std::to_string(f.falhasHoje) + ", " + concluidas +
         " hoje " + std::to_string(f.concluidasHoje);
}

std::string LinhaCiclo(const Situacao& s) {
  if (!s.ciclo) return "Último ciclo: nenhum registrado";
  const auto& c = *s.ciclo;
  // The error text is shown only for an interrupted cycle.
  return "Último ciclo: " + c.inicio + ", " + TextoDuracao(c.duracaoMs) + ", " +
         (c.concluido ? std::string("concluído") : "interrompido: " + c.erro);
}

std::string LinhaCertificado(const Situacao& s) {
  // An error from the source takes precedence. With no error and no day count, the source was
  // never plugged in.
  if (!s.erroCertificado.empty()) return "Certificado: erro: " + s.erroCertificado;
  if (!s.diasCertificado) return "Certificado: não verificado";
  const std::string aviso = AvisoCertificado(s);
  if (!aviso.empty()) return "Certificado: " + aviso;
  return "Certificado: vence em " + std::to_string(*s.diasCertificado) + " dias (" + s.vencimentoCertificado + ")";
}

std::string LinhaSefaz(const Situacao& s) {
  if (!s.ciclo || !s.ciclo->temSefaz) return "SEFAZ: nenhuma resposta registrada";
  const auto& c = *s.ciclo;
  // cStat 0 means no answer could be read, so the motive that follows explains why.
  return "SEFAZ: " + (c.sefazStatus ? std::to_string(c.sefazStatus) + " - " : std::string("sem resposta: ")) +
         c.sefazMotivo + " (" + c.sefazServico + ", " + c.sefazQuando + ")";
}

}  // namespace

std::vector<std::string> LinhasSituacao(const Situacao& s) {
  std::vector<std::string> l{LinhaCiclo(s)};
  if (s.filas) {
    l.push_back(LinhaFila("Envio", s.filas->envio, "autorizadas"));
    l.push_back(LinhaFila("Cancelamento", s.filas->cancelamento, "canceladas"));
    l.push_back(LinhaFila("Inutilização", s.filas->inutilizacao, "inutilizadas"));
    l.push_back(LinhaFila("Contingência", s.filas->contingencia, "autorizadas"));
  } else {
    // Without counts, the line distinguishes a source that was never plugged in ("não lidas") from
    // one that threw.
    l.push_back("Filas: " + (s.erroFilas.empty() ? std::string("não lidas") : "erro: " + s.erroFilas));
  }
  l.push_back(LinhaCertificado(s));
  l.push_back(LinhaSefaz(s));
  return l;
}

std::string ResumoSituacao(const Situacao& s) {
  std::string r = LinhaCiclo(s);
  if (s.filas) {
    bd::ContagemFila t;
    // The four queues are summed into one line for the tray's tip. Without counts, unlike
    // LinhasSituacao, no queue line appears at all.
    for (const auto* f : {&s.filas->envio, &s.filas->cancelamento, &s.filas->inutilizacao, &s.filas->contingencia}) {
      t.aguardando += f->aguardando;
      t.emAndamento += f->emAndamento;
      t.falhasHoje += f->falhasHoje;
      t.concluidasHoje += f->concluidasHoje;
    }
    r += "\nFilas: " + std::to_string(t.aguardando) + " aguardando, " + std::to_string(t.emAndamento) +
         " em andamento; hoje " + std::to_string(t.falhasHoje) + " falhas, " + std::to_string(t.concluidasHoje) +
         " concluídas";
  }
  r += "\n" + LinhaCertificado(s) + "\n" + LinhaSefaz(s);
  return r;
}

}  // namespace zeb
