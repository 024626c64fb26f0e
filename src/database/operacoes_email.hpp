#pragma once
// The operations of the e-mail dispatch and of the correction letters: the three address
// lookups and the letter's ITEM row. Like every operation they never raise on a database
// error: a failed statement is reported (inconsistency, history, log line; ITEM only in
// the log) and the result is empty.
#include <string>

#include "database/banco.hpp"

namespace zeb::bd {

// The customer's (tpnf 1) or the supplier's addresses, joined by ";". Code "E02".
std::string BuscarEmailCliente(Banco& bd, const std::string& arqLog, int tpnf, const std::string& usuario,
                               const std::string& numord);
// The first address of the order's contacts, only for outgoing documents (and not on
// Oracle). Code "E02".
std::string BuscarEmailPedido(Banco& bd, const std::string& arqLog, int tpnf, const std::string& usuario,
                              const std::string& numord);
// The first address of the document's carrier; the company's own branches are left out.
// Code "E08".
std::string BuscarEmailTransportadora(Banco& bd, const std::string& arqLog, const std::string& usuario,
                                      const std::string& numord);

// ATUALIZADOEM of the letter's ITEM row, and CODIGO and OBSERVACAO when not blank (the
// observation cut to the column's 500 characters). Letters with OID up to 7 are not touched.
void AtualizarItemCarta(Banco& bd, const std::string& arqLog, const std::string& oid, const std::string& codigo,
                        const std::string& observacao);

}  // namespace zeb::bd
