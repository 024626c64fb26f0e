#pragma once
// Status at a glance: the last cycle, the queues, the certificate and the last answer of
// an authorizer. One computation serves the window's status line, the tray's tip and
// zebnfe-cli situacao.
#include <chrono>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "database/operacoes.hpp"

namespace zeb {

struct Configuracao;
using Instante = std::chrono::system_clock::time_point;

// The issuer's local clock time at `agora`, as the documents' date-times are written:
// the computer's zone, or the state's zone with TZAntigo.
std::tm HoraDoEmitente(const Configuracao& cfg, Instante agora);
// Midnight of that day, and the day as "dd/mm/yyyy".
std::tm InicioDoDia(const Configuracao& cfg, Instante agora);
std::string DiaDoEmitente(const Configuracao& cfg, Instante agora);

// The last cycle as the monitor keeps it, and writes beside its logs for zebnfe-cli.
struct RegistroCiclo {
  std::string inicio;  // "dd/mm/yyyy hh:nn:ss", the issuer's time
  long long duracaoMs = 0;
  bool concluido = true;
  std::string erro;
  // The last answer of an authorizer: status 0 when none could be read (sefazMotivo says why).
  bool temSefaz = false;
  int sefazStatus = 0;
  std::string sefazMotivo, sefazServico, sefazQuando;
};
// <folder>/<name>Situacao.ini of the configuration file <folder>/<name>.ini.
std::string ArquivoSituacao(const std::string& arqIni);
void GravarRegistroCiclo(const std::string& arquivo, const RegistroCiclo& r);
std::optional<RegistroCiclo> LerRegistroCiclo(const std::string& arquivo);

struct Situacao {
  std::optional<RegistroCiclo> ciclo;
  std::optional<bd::ContagemFilas> filas;
  std::string erroFilas;
  std::optional<long long> diasCertificado;  // whole days left; negative once expired
  std::string vencimentoCertificado, erroCertificado;
};

// What each part needs; an empty function, or one that throws, leaves that part out
// with the error in its place.
struct FontesSituacao {
  std::optional<RegistroCiclo> ciclo;
  std::function<bd::ContagemFilas(const std::tm& inicioDoDia)> contarFilas;
  std::function<Instante()> vencimentoCertificado;
};
Situacao CalcularSituacao(const Configuracao& cfg, const FontesSituacao& fontes, Instante agora);
// The queues of the instance's branches (all when Filial is empty) on an open connection.
bd::ContagemFilas ContarFilasDaInstancia(bd::Banco& banco, const Configuracao& cfg, const std::tm& inicioDoDia);

// Days that count as "expires soon".
inline constexpr long long kDiasAvisoCertificado = 30;
// The warning line for a certificate that expires within kDiasAvisoCertificado days (or
// has expired); empty otherwise.
std::string AvisoCertificado(const Situacao& s);

// One fact per line, "Nome: valor" (zebnfe-cli situacao, the window's status lines).
std::vector<std::string> LinhasSituacao(const Situacao& s);
// The same in a few short lines, for the tray's tip.
std::string ResumoSituacao(const Situacao& s);

}  // namespace zeb
