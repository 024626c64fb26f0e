#pragma once
// How often one access key may be asked about at SEFAZ. SEFAZ answers 656 (consumo
// indevido) and blocks the issuer's CNPJ for about an hour once a key is consulted about
// ten times within an hour, which would stop all issuing of the company. So a key is
// consulted at most kConsultasPorHora times in any hour, with a growing wait between
// consultations, and not at all for an hour after a 656.
//
// The record is the document's history (historiconfe): one row per consultation and one
// per 656, each with its time. Every instance serving the ERP database reads and writes
// the same rows, whatever its cycle interval, and they survive a restart; the ERP's users
// see them among the document's other steps, and the ERP needs no table of ours.
#include <chrono>
#include <string>

#include "database/banco.hpp"

namespace zeb::bd {

using Instante = std::chrono::system_clock::time_point;

inline constexpr int kConsultasPorHora = 10;

// The wait after the n-th consultation of the last hour: 2 minutes after the first, one
// minute more after each further one (10 minutes after the ninth).
std::chrono::minutes EsperaAposConsultas(int consultasNaHora);

struct PermissaoConsulta {
  bool permitida = true;
  int naUltimaHora = 0;      // consultations of the key in the hour before
  bool consumoIndevido = false;  // held back by a 656 of the last hour
  Instante proxima{};        // the earliest time of the next consultation
};

// Whether the key of numord may be consulted at `agora`; nothing is written. A failed
// statement is logged and answers "not now".
PermissaoConsulta VerificarConsultaChave(Banco& bd, const std::string& arqLog, const std::string& numord,
                                         const std::string& chave, Instante agora);

// The same check, and a permitted consultation recorded at once. The document's queue
// row is locked meanwhile, so two instances never both take the last place.
PermissaoConsulta ReservarConsultaChave(Banco& bd, const std::string& arqLog, const std::string& usuario,
                                        const std::string& numord, const std::string& tiponfe,
                                        const std::string& chave, Instante agora);

// SEFAZ answered 656 for the key at `agora`: no consultation for the next hour.
void RegistrarConsumoIndevido(Banco& bd, const std::string& arqLog, const std::string& usuario,
                              const std::string& numord, const std::string& chave, Instante agora);

// "Consulta da chave ... adiada até ...": the line logged when a key is held back.
std::string MensagemConsultaAdiada(const std::string& chave, const PermissaoConsulta& p);

}  // namespace zeb::bd
